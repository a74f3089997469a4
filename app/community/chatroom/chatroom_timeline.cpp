/*
 * Turns a chatroom session's stored messages into list rows, then measures, paints and handles
 * clicks on those rows. The model keeps its own sorted ids, local days and revisions; sync()
 * reconciles them with the session and must run after the store changes, because message texts are
 * read live from the session while rows are not. The delegate computes one geometry per message in
 * layout(), which sizing, painting, hit testing and the selectable text overlay share, so these
 * agree on where the body lies. Members' pictures load on demand while painting and are announced
 * by a signal when they arrive.
 */
#include "community/chatroom/chatroom_timeline.h"

#include "community/chatroom/chatroom_message_rules.h"
#include "community/chatroom/chatroom_session.h"
#include "core/appearance/site_catalogue.h"
#include "core/bundle_assets.h"
#include "core/endpoints.h"
#include "core/failures.h"
#include "site_shell/elided_lines.h"
#include "site_shell/site_avatar.h"

#include <QDateTime>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPainter>
#include <QPainterPath>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace community {

using core::Json;

namespace {

constexpr int kAvatar = 36;
constexpr int kPadding = 10;
constexpr int kGap = 10;
constexpr int kDateLine = 24;
constexpr int kActions = 24;

// Integers alone count as an instant here: a fractional number, a string or a missing member gives
// nullopt, and the message then gets no day and no date line.
std::optional<qint64> createdAt(const Json &message)
{
    const Json &value = core::jsonMember(message, "createdAt");
    if (value.is_number_integer())
        return value.get<qint64>();
    return std::nullopt;
}

// The companion's picture decoded once at the avatar's size for the screen's pixel ratio.
const QPixmap &companionPortrait(qreal ratio)
{
    // A cache of one entry, keyed by pixel ratio. The initial 0 matches no real ratio, so the
    // first call decodes. A picture that fails to load stays null for that ratio, and paint() then
    // falls back to the lettered disc.
    static QPixmap portrait;
    static qreal decodedRatio = 0;
    if (decodedRatio != ratio) {
        decodedRatio = ratio;
        // Rounded up so that a fractional ratio never leaves too few pixels: at 1.25 the side is
        // 45, at 1.5 it is 54. KeepAspectRatioByExpanding makes the shorter side reach it, and
        // drawCircular() cuts the rest.
        const int side = int(std::ceil(kAvatar * ratio));
        portrait = QPixmap(core::bundleAssetPath(QStringLiteral("assets/images/sakura/venloe-portrait.webp")))
                       .scaled(side, side, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        portrait.setDevicePixelRatio(ratio);
    }
    return portrait;
}

// Cuts at a grapheme boundary rather than after one QChar, so an emoji stored as a surrogate pair
// or a letter with a combining mark stays whole. With no boundary to move to, as in empty text,
// left(1) still yields an empty string.
QString firstGrapheme(const QString &text)
{
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    const qsizetype end = graphemes.toNextBoundary();
    return text.left(end > 0 ? end : 1);
}

// Draws picture to cover the circle in square, the longer side cut evenly.
template<typename Picture>
void drawCircular(QPainter *painter, const QRect &square, const Picture &picture)
{
    QPainterPath circle;
    circle.addEllipse(square);
    painter->save();
    painter->setClipPath(circle);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    const QSizeF size = picture.deviceIndependentSize();
    // The larger ratio makes both sides cover the square. A 72 by 48 picture in a 36 square gets
    // max(0.5, 0.75) = 0.75 and is drawn 54 by 36, the clip hiding the surplus width. The picture
    // must not be null, since its size is a divisor.
    const qreal scale = std::max(square.width() / size.width(), square.height() / size.height());
    const QSizeF shown = size * scale;
    const QRectF target(QPointF(square.center()) + QPointF(0.5, 0.5) - QPointF(shown.width() / 2, shown.height() / 2), shown);
    // QPainter takes a QRectF target alone for images but not for pixmaps, hence the two branches.
    // The empty source rectangle stands for the whole pixmap.
    if constexpr (std::is_same_v<Picture, QPixmap>)
        painter->drawPixmap(target, picture, QRectF());
    else
        painter->drawImage(target, picture);
    painter->restore();
}

// Languages other than "en" and "ja" fall back to Chinese as used in China.
QLocale pageLocale(const QString &language)
{
    if (language == u"en")
        return QLocale(QLocale::English, QLocale::UnitedStates);
    if (language == u"ja")
        return QLocale(QLocale::Japanese, QLocale::Japan);
    return QLocale(QLocale::Chinese, QLocale::China);
}

} // namespace

// Holds the session by reference, so the session must outlive the model. There are no rows until
// the first sync().
ChatroomTimelineModel::ChatroomTimelineModel(const ChatroomSession &session, QObject *parent)
    : QAbstractListModel(parent)
    , m_session(session)
{
}

int ChatroomTimelineModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_ids.size());
}

Qt::ItemFlags ChatroomTimelineModel::flags(const QModelIndex &index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsEditable : Qt::NoItemFlags;
}

QVariant ChatroomTimelineModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const qint64 id = m_ids[size_t(index.row())];
    if (role == IdRole)
        return id;
    if (role == RevisionRole)
        return m_revisions.value(id);
    if (role == Qt::DisplayRole)
        return core::jsonText(message(index.row()), "content");
    return {};
}

const Json &ChatroomTimelineModel::message(int row) const
{
    // Between a session change (another account, another channel) and the next sync() a view may
    // still lay out rows whose messages are gone; they read as empty until sync() removes them.
    static const Json gone = Json::object();
    const auto &messages = m_session.messages();
    const auto found = messages.find(m_ids[size_t(row)]);
    return found != messages.end() ? found->second.message : gone;
}

// Relies on m_ids being ascending. With ids 3, 5 and 9, looking for 5 gives row 1, while looking
// for 6 lands on 9, which differs, and gives -1.
int ChatroomTimelineModel::rowOf(qint64 id) const
{
    const auto it = std::lower_bound(m_ids.begin(), m_ids.end(), id);
    return it != m_ids.end() && *it == id ? int(it - m_ids.begin()) : -1;
}

// Compares stored days instead of converting instants, so it is cheap to call for each row. For
// days A, A, none, A the date line appears on rows 0 and 3. The row must exist.
bool ChatroomTimelineModel::showsDateLine(int row) const
{
    const qint64 day = m_days[size_t(row)];
    return day != LocalDays::kNone && (row == 0 || m_days[size_t(row - 1)] != day);
}

// Answers from the remembered half-open range [m_start, m_end) when it can. In UTC, 90,000,000 ms
// falls on 2 January 1970 and stores the range 86,400,000 to 172,800,000, so a following
// 100,000,000 ms needs no conversion.
qint64 ChatroomTimelineModel::LocalDays::dayOf(const Json &message)
{
    const std::optional<qint64> at = createdAt(message);
    if (!at)
        return kNone;
    if (*at >= m_start && *at < m_end)
        return m_day;
    const QDate date = QDateTime::fromMSecsSinceEpoch(*at).date();
    // Out of QDate's range: one answer for all such instants, as their null dates compare equal.
    m_day = date.isValid() ? date.toJulianDay() : kNone + 1;
    // Both bounds come from the calendar rather than from adding 24 hours, because a day with a
    // clock change lasts 23 or 25 hours.
    const QDateTime start = date.startOfDay();
    const QDateTime end = date.addDays(1).startOfDay();
    // An empty range matches nothing, so it stays in place unless the bounds are valid and really
    // enclose the instant. Otherwise a later call could be given a day that is not its own.
    m_start = m_end = 0;
    if (start.isValid() && end.isValid() && start.toMSecsSinceEpoch() <= *at && *at < end.toMSecsSinceEpoch()) {
        m_start = start.toMSecsSinceEpoch();
        m_end = end.toMSecsSinceEpoch();
    }
    return m_day;
}

// Removes stale rows, inserts new ones, then refreshes changed ones, in that order: the insertion
// pass needs the remaining rows to be a subsequence of the target. The session's ids must be
// ascending and without duplicates, for the binary searches here and in rowOf(), and each must
// have an entry in messages(), since at() throws otherwise.
void ChatroomTimelineModel::sync()
{
    const std::vector<qint64> &target = m_session.messageIds();
    // Removals, back to front, in runs.
    for (int end = int(m_ids.size()) - 1; end >= 0;) {
        if (std::binary_search(target.begin(), target.end(), m_ids[size_t(end)])) {
            --end;
            continue;
        }
        // Widens the run upwards so that neighbouring stale rows go in one removal. With rows 1,
        // 2, 3, 7 and target 3, 7, the run is rows 0 to 1. Working from the back keeps the indexes
        // still to be visited valid.
        int start = end;
        while (start > 0 && !std::binary_search(target.begin(), target.end(), m_ids[size_t(start - 1)]))
            --start;
        beginRemoveRows({}, start, end);
        // The revisions go first, while m_ids still holds the ids that name them.
        for (int row = start; row <= end; ++row)
            m_revisions.remove(m_ids[size_t(row)]);
        m_ids.erase(m_ids.begin() + start, m_ids.begin() + end + 1);
        m_days.erase(m_days.begin() + start, m_days.begin() + end + 1);
        endRemoveRows();
        // The row that moved up has a new neighbour above, so it may gain or lose its date line,
        // and with it some height, though its own revision is unchanged.
        if (start < int(m_ids.size()))
            emit dataChanged(index(start), index(start));
        end = start - 1;
    }
    // Insertions: what is left is a subsequence of target.
    size_t row = 0;
    for (size_t next = 0; next < target.size();) {
        if (row < m_ids.size() && m_ids[row] == target[next]) {
            ++row;
            ++next;
            continue;
        }
        // Collects target ids up to the next one already shown. With rows 3, 5 and target 3, 4, 5,
        // 10, the first run is 4 alone, inserted at row 1; once the rows are used up, the second
        // run takes everything left, here 10 at row 3.
        size_t last = next;
        while (last + 1 < target.size() && (row >= m_ids.size() || target[last + 1] != m_ids[row]))
            ++last;
        beginInsertRows({}, int(row), int(row + last - next));
        m_ids.insert(m_ids.begin() + qsizetype(row), target.begin() + qsizetype(next), target.begin() + qsizetype(last + 1));
        // Placeholders keep m_days as long as m_ids. The loop below fills in the real days before
        // endInsertRows() lets views ask about the new rows.
        m_days.insert(m_days.begin() + qsizetype(row), last - next + 1, LocalDays::kNone);
        for (size_t i = next; i <= last; ++i) {
            const ChatroomEntry &stored = m_session.messages().at(target[i]);
            m_revisions.insert(target[i], stored.revision);
            m_days[row + i - next] = m_localDays.dayOf(stored.message);
        }
        endInsertRows();
        row += last - next + 1;
        next = last + 1;
        // As after a removal, the row below the run has a new neighbour, so its date line may
        // change.
        if (row < m_ids.size())
            emit dataChanged(index(int(row)), index(int(row)));
    }
    // Rows inserted above have just recorded their current revision and pass through untouched.
    // The others are compared by revision, not by content, and their day is worked out again
    // because "createdAt" may differ too.
    for (size_t i = 0; i < m_ids.size(); ++i) {
        const ChatroomEntry &stored = m_session.messages().at(m_ids[i]);
        auto known = m_revisions.find(m_ids[i]);
        if (*known != stored.revision) {
            *known = stored.revision;
            m_days[i] = m_localDays.dayOf(stored.message);
            emit dataChanged(index(int(i)), index(int(i)));
        }
    }
}

// The geometry and texts of one message. Heights and the rectangle include the date line's space
// when the row has one.
struct ChatroomMessageDelegate::Layout
{
    // At most two lines, the second cut with an ellipsis.
    QStringList quote;
    QString body;
    QString status;
    // Relative to the row's top left corner; callers translate it by the row's position before
    // drawing or hit testing.
    QRect bodyRect;
    int height = 0;
};

ChatroomMessageDelegate::ChatroomMessageDelegate(Look look, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_look(std::move(look))
{
}

void ChatroomMessageDelegate::setLook(Look look)
{
    m_look = std::move(look);
    // The removal notice and companion status are in the look's language, so a new look can change
    // heights without any message revision changing.
    m_heights.clear();
}

// Uses local time: the same afternoon minute reads as 3:05 PM in English and 15:05 in the other
// languages.
QString ChatroomMessageDelegate::timeText(const QString &language, qint64 milliseconds)
{
    const QTime time = QDateTime::fromMSecsSinceEpoch(milliseconds).time();
    if (language == u"en")
        return pageLocale(language).toString(time, QLocale::ShortFormat);
    return time.toString(QStringLiteral("HH:mm"));
}

QString ChatroomMessageDelegate::dateText(const QString &language, qint64 milliseconds)
{
    return pageLocale(language).toString(QDateTime::fromMSecsSinceEpoch(milliseconds).date(), QLocale::ShortFormat);
}

// Painting and hit testing both call this, so the button is clickable exactly where it is drawn.
// For a row at 0, 0 that is 600 wide, the left edge is 599 - 10 - 24 = 565, and the top is 10, or
// 34 below a date line.
QRect ChatroomMessageDelegate::actionsRect(const QRect &rect, bool dateLine)
{
    const int top = rect.top() + kPadding + (dateLine ? kDateLine : 0);
    return QRect(rect.right() - kPadding - kActions, top, kActions, kActions);
}

// The vertical steps here must match those in paint(), which advances its own y for the header and
// quote but takes the body's rectangle from this result. A step changed on one side alone makes
// texts overlap or leave the row.
ChatroomMessageDelegate::Layout ChatroomMessageDelegate::layout(const Json &message, bool dateLine, int width,
                                                                const QFont &font) const
{
    Layout result;
    const QString &language = m_look.language;
    const bool removed = core::isTrue(core::jsonMember(message, "removed"));
    result.body = removed ? core::siteMessage(language, QStringLiteral("chatroom.removed")) : core::jsonText(message, "content");
    const Json &aiStatus = core::jsonMember(message, "aiStatus");
    if (core::isText(aiStatus, "pending"))
        result.status = core::siteMessage(language, QStringLiteral("chatroom.waiting"));
    else if (core::isText(aiStatus, "failed"))
        result.status = core::siteMessage(language, QStringLiteral("chatroom.failed"));

    const QFontMetrics metrics(font);
    const int textLeft = kPadding + kAvatar + kGap;
    // A 600 wide row gives 600 - 56 - 10 - 24 - 10 = 500, which keeps the text clear of the
    // actions button. The floor of 40 keeps the wrapping width positive in very narrow views.
    const int textWidth = std::max(40, width - textLeft - kPadding - kActions - kGap);
    int y = kPadding + (dateLine ? kDateLine : 0);
    y += metrics.height() + 4; // header
    if (!removed && core::jsonMember(message, "quote").is_string())
        result.quote = site_shell::elidedLines(QStringLiteral("↳ ") + core::jsonText(message, "quote"), font, textWidth, 2);
    if (!result.quote.isEmpty())
        y += int(result.quote.size()) * metrics.height() + 4;
    // The huge height leaves wrapping bounded by width alone. An empty body still gets one line's
    // height below, so its rectangle is never flat.
    const QRect body = metrics.boundingRect(QRect(0, 0, textWidth, 100000), Qt::TextWordWrap, result.body);
    result.bodyRect = QRect(textLeft, y, textWidth, std::max(body.height(), metrics.height()));
    y += result.bodyRect.height();
    if (!result.status.isEmpty())
        y += metrics.height() + 4;
    // A row is never shorter than its avatar. With a line height of 14 and a one-line body, y
    // reaches 10 + 18 + 14 = 42, so the avatar's 46 wins and the row is 56 high; a status line
    // lifts y to 60 and the row to 70.
    result.height = std::max(y, kPadding + (dateLine ? kDateLine : 0) + kAvatar) + kPadding;
    return result;
}

QSize ChatroomMessageDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto *model = qobject_cast<const ChatroomTimelineModel *>(index.model());
    if (!model)
        return QStyledItemDelegate::sizeHint(option, index);
    const qint64 id = model->idAt(index.row());
    const quint64 revision = index.data(ChatroomTimelineModel::RevisionRole).toULongLong();
    const bool dateLine = model->showsDateLine(index.row());
    // A view may ask before the option carries a width; 600 then stands in, and the width check
    // below drops that height once a different real width is known.
    const int width = option.rect.width() > 0 ? option.rect.width() : 600;
    // One height is kept per message id and replaced when anything compared here differs. The date
    // line is part of the comparison because it depends on the row above, which can change while
    // this message's revision does not.
    const auto cached = m_heights.constFind(id);
    if (cached != m_heights.cend() && cached->revision == revision && cached->width == width && cached->dateLine == dateLine)
        return QSize(width, cached->height);
    const int height = layout(model->message(index.row()), dateLine, width, option.font).height;
    m_heights.insert(id, Cached{revision, width, dateLine, height});
    return QSize(width, height);
}

void ChatroomMessageDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto *model = qobject_cast<const ChatroomTimelineModel *>(index.model());
    if (!model)
        return;
    const Json &message = model->message(index.row());
    const bool dateLine = model->showsDateLine(index.row());
    const QRect rect = option.rect;
    const Layout look = layout(message, dateLine, rect.width(), option.font);
    // The header's texts only paint needs: sizes never depend on them, and the time is a
    // time-zone conversion.
    const QString speaker = chatroomSpeaker(m_look.language, message);
    QString meta = QStringLiteral("AI");
    if (!isCompanionMessage(message)) {
        const Json &level = core::jsonMember(message, "level");
        // A member without a level is shown as level 1.
        meta = QStringLiteral("Lv.") + (level.is_null() ? QStringLiteral("1") : core::jsonScalarText(level));
    }
    if (const Json &at = core::jsonMember(message, "createdAt"); at.is_number()) {
        if (const QString time = timeText(m_look.language, at.get<qint64>()); !time.isEmpty())
            meta += QStringLiteral("  ") + time;
    }
    const QPalette &palette = option.palette;
    const QFontMetrics metrics(option.font);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    int y = rect.top() + kPadding;
    if (dateLine) {
        QFont small = option.font;
        small.setPointSizeF(option.font.pointSizeF() * 0.85);
        painter->setFont(small);
        painter->setPen(palette.color(QPalette::PlaceholderText));
        painter->drawText(QRect(rect.left(), y, rect.width(), kDateLine), Qt::AlignCenter,
                          dateText(m_look.language, core::jsonMember(message, "createdAt").get<qint64>()));
        y += kDateLine;
    }
    // Avatar: the companion's portrait; anyone else their picture, a tinted disc with the first
    // letter while it has none or it is still on its way.
    const QRect avatar(rect.left() + kPadding, y, kAvatar, kAvatar);
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const bool companion = isCompanionMessage(message);
    const QPixmap &portrait = companionPortrait(ratio);
    // The companion gets an empty address, so no picture is looked up or downloaded for it.
    const QString avatarAddress = companion ? QString() : core::jsonText(message, "avatar");
    const QImage picture = avatarAddress.isEmpty() ? QImage() : avatarFor(avatarAddress, ratio);
    // If the companion's portrait could not be loaded, its picture is null as well, so it ends at
    // the disc with its own tint.
    if (companion && !portrait.isNull()) {
        drawCircular(painter, avatar, portrait);
    } else if (!picture.isNull()) {
        drawCircular(painter, avatar, picture);
    } else {
        painter->setPen(Qt::NoPen);
        painter->setBrush(companion ? QColor(0xFF7C6CD6) : QColor(0xFF5A8FB8));
        painter->drawEllipse(avatar);
        painter->setPen(Qt::white);
        painter->setFont(option.font);
        painter->drawText(avatar, Qt::AlignCenter, speaker.isEmpty() ? QString() : firstGrapheme(speaker));
    }

    const int left = rect.left() + kPadding + kAvatar + kGap;
    QFont bold = option.font;
    bold.setBold(true);
    painter->setFont(bold);
    painter->setPen(palette.color(QPalette::Text));
    // Measured in the bold font the name is drawn in; the regular font's width would let the text
    // after it run into the name.
    const int speakerWidth = QFontMetrics(bold).horizontalAdvance(speaker);
    // drawText() at a point takes the baseline, so the ascent is added to the top of the line here
    // and for the other single-line texts.
    painter->drawText(QPoint(left, y + metrics.ascent()), speaker);
    painter->setFont(option.font);
    painter->setPen(palette.color(QPalette::PlaceholderText));
    painter->drawText(QPoint(left + speakerWidth + 8, y + metrics.ascent()), meta);
    y += metrics.height() + 4;
    if (!look.quote.isEmpty()) {
        for (const QString &line : look.quote) {
            painter->drawText(QPoint(left, y + metrics.ascent()), line);
            y += metrics.height();
        }
        y += 4;
    }
    painter->setPen(palette.color(QPalette::Text));
    const QRect body = look.bodyRect.translated(rect.left(), rect.top());
    painter->drawText(body, Qt::TextWordWrap, look.body);
    if (!look.status.isEmpty()) {
        painter->setPen(palette.color(QPalette::PlaceholderText));
        painter->drawText(QPoint(left, body.bottom() + 4 + metrics.ascent()), look.status);
    }
    // The function may be unset, and calling an empty std::function throws, so it is tested first.
    // editorEvent() applies the same test, so a row without the button does not react there.
    if (m_look.actionKinds && !m_look.actionKinds(message).isEmpty()) {
        painter->setPen(palette.color(QPalette::PlaceholderText));
        painter->drawText(actionsRect(rect, dateLine), Qt::AlignCenter, QStringLiteral("⋯"));
    }
    painter->restore();
}

void ChatroomMessageDelegate::setAvatarSource(const QString &siteUrl, const site_shell::HeaderList &headers)
{
    if (siteUrl == m_siteUrl && headers == m_headers)
        return;
    m_siteUrl = siteUrl;
    m_headers = headers;
    m_avatars.clear();
    // Downloads still running remember the old number and discard their result, so a picture
    // fetched for the previous site or headers cannot enter the emptied cache.
    ++m_avatarGeneration;
}

QImage ChatroomMessageDelegate::avatarFor(const QString &address, qreal ratio) const
{
    const auto held = m_avatars.constFind(address);
    if (held != m_avatars.cend())
        return *held;
    // The null entry goes in before any work starts. Repaints during a download find it and do not
    // start another, and after a failure it remains, so painting does not retry.
    m_avatars.insert(address, QImage());
    const int edge = std::clamp(int(std::ceil(kAvatar * ratio)), 1, site_shell::SiteAvatar::kMaxDecodeEdge);
    const QSize bound(edge, edge);
    static const QString dataPrefix = QStringLiteral("data:image/");
    static const QString base64Marker = QStringLiteral(";base64,");
    // Pictures embedded in the address are decoded on the spot, without the network. A missing
    // marker or malformed base64 leaves a null picture.
    if (address.startsWith(dataPrefix)) {
        const qsizetype marker = address.indexOf(base64Marker);
        if (marker < 0)
            return {};
        const QByteArray::FromBase64Result decoded = QByteArray::fromBase64Encoding(
            address.mid(marker + base64Marker.size()).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        QImage picture = decoded ? site_shell::SiteImageLoader::decode(*decoded, bound) : QImage();
        picture.setDevicePixelRatio(ratio);
        m_avatars.insert(address, picture);
        return picture;
    }
    try {
        const QUrl site = core::endpointUri(m_siteUrl);
        // A relative address takes the site's scheme and host, while an absolute one keeps its
        // own. Addresses that end up with a scheme other than http or https are not fetched.
        const QUrl url = site.resolved(QUrl(address));
        if (url.scheme() == u"https" || url.scheme() == u"http")
            const_cast<ChatroomMessageDelegate *>(this)->downloadAvatar(address, url, core::originOf(site), bound, ratio);
    } catch (const core::FormatError &) {
        // A site address the settings refuse: the letter stays.
    }
    return {};
}

// Address, URL and origin are taken by value because the coroutine can outlive the paint call that
// started it; references would dangle after the first suspension.
QCoro::Task<void> ChatroomMessageDelegate::downloadAvatar(QString address, QUrl url, QString siteOrigin, QSize bound,
                                                           qreal ratio)
{
    const core::AliveToken alive = m_alive.token();
    const int generation = m_avatarGeneration;
    site_shell::SiteImageLoader &loader = m_loader ? *m_loader : site_shell::SiteImageLoader::shared();
    const site_shell::HeaderList headers = m_headers;
    QImage picture = co_await loader.load(url, siteOrigin, headers, bound);
    // The delegate may have been destroyed during the wait, so the token is tested before any
    // member is read; the order of these conditions matters.
    if (!alive || generation != m_avatarGeneration || picture.isNull())
        co_return;
    picture.setDevicePixelRatio(ratio);
    m_avatars.insert(address, picture);
    emit avatarArrived();
}

// Acts on a left press in the body and a left release on the actions button, and leaves other
// events to the base class. Returning true marks the event as handled.
bool ChatroomMessageDelegate::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                          const QModelIndex &index)
{
    const auto *timeline = qobject_cast<const ChatroomTimelineModel *>(model);
    const bool press = event->type() == QEvent::MouseButtonPress;
    if (!timeline || (event->type() != QEvent::MouseButtonRelease && !press))
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    auto *mouse = static_cast<QMouseEvent *>(event);
    const bool dateLine = timeline->showsDateLine(index.row());
    const Json &message = timeline->message(index.row());
    if (press) {
        const QRect body = layout(message, dateLine, option.rect.width(), option.font).bodyRect.translated(option.rect.topLeft());
        if (mouse->button() == Qt::LeftButton && body.contains(mouse->position().toPoint())) {
            emit bodyPressed(index);
            return true;
        }
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    }
    if (mouse->button() == Qt::LeftButton && actionsRect(option.rect, dateLine).contains(mouse->position().toPoint())
        && m_look.actionKinds && !m_look.actionKinds(message).isEmpty()) {
        emit actionsRequested(timeline->idAt(index.row()), mouse->globalPosition().toPoint());
        return true;
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

QWidget *ChatroomMessageDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const
{
    auto *text = new QPlainTextEdit(parent);
    text->setObjectName(QStringLiteral("chatroomSelectableBody"));
    text->setReadOnly(true);
    text->setFrameShape(QFrame::NoFrame);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The default margin would shift the text away from the painted body it covers.
    text->document()->setDocumentMargin(0);
    return text;
}

// Chooses the text by the same rule as layout(), so the selectable text matches what is painted,
// including the notice for a removed message.
void ChatroomMessageDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    const auto *model = qobject_cast<const ChatroomTimelineModel *>(index.model());
    auto *text = qobject_cast<QPlainTextEdit *>(editor);
    if (!model || !text)
        return;
    const Json &message = model->message(index.row());
    text->setPlainText(core::isTrue(core::jsonMember(message, "removed"))
                           ? core::siteMessage(m_look.language, QStringLiteral("chatroom.removed"))
                           : core::jsonText(message, "content"));
}

void ChatroomMessageDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                                   const QModelIndex &index) const
{
    const auto *model = qobject_cast<const ChatroomTimelineModel *>(index.model());
    if (!model)
        return;
    const Layout look = layout(model->message(index.row()), model->showsDateLine(index.row()), option.rect.width(), option.font);
    editor->setGeometry(look.bodyRect.translated(option.rect.topLeft()).adjusted(0, 0, 0, 2));
}

} // namespace community

#include "moc_chatroom_timeline.cpp"
