/*
 * Draws one chat exchange as a rounded card that serves both as a live preview and as the source
 * of a PNG. The constructor builds the child widgets from the turn, and place() is the single
 * layout routine: it measures for heightForWidth() and sizeHint() and sets geometry on a resize.
 * paintEvent() fills only the background, the children draw themselves on top, and renderPng()
 * captures both at the card's current size.
 */
#include "room_screens/actions/room_share_card.h"

#include "core/appearance/character_avatar.h"
#include "core/failures.h"
#include "room_screens/transcript/room_plain_text.h"

#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace room_screens {

namespace {

const QColor kBackground(0xF2, 0xED, 0xF9);
const QColor kText(0x39, 0x30, 0x47);
const QColor kFaint(0x76, 0x69, 0x87);
constexpr int kMargin = 24;
constexpr int kAvatar = 48;
constexpr double kTextLineHeight = 1.7;

// Sets the colour through the label's own palette, which keeps it independent of the application's
// palette.
QLabel *cardLabel(const QString &text, int pixelSize, const QColor &colour, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

RoomPlainText *cardText(const QString &text, int maxLines, QWidget *parent)
{
    auto *view = new RoomPlainText(text, 14, kText, parent);
    view->setLineHeight(kTextLineHeight);
    view->setMaxLines(maxLines);
    return view;
}

} // namespace

QString RoomShareCard::footer(const core::DateTimeValue &createdAt)
{
    // The conversion can move the day as well as the hour: 23:30 UTC reads 07:30 on the next day
    // at UTC+8.
    const QDateTime local = createdAt.toQDateTime().toLocalTime();
    return local.toString(QStringLiteral("yyyy-MM-dd HH:mm")) + QStringLiteral(" · ORVESSA VIZID");
}

RoomShareCard::RoomShareCard(const core::ChatTurn &turn, QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    // No member holds the avatar; the card owns it as parent, and place() finds it again by its
    // type.
    new core::CharacterAvatar(kAvatar, 14, this);
    m_site = cardLabel(QStringLiteral("汐珀空间"), 16, kText, this);
    m_title = cardLabel(QString(), 16, kText, this);
    m_question = cardText(QStringLiteral("你：") + turn.user(), 8, this);
    m_reply = cardText(QStringLiteral("绮沙罗：") + turn.assistant(), 18, this);
    m_time = cardLabel(footer(turn.createdAt()), 10, kFaint, this);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Layouts ask for heightForWidth() only when the size policy says so, and the wrapped texts
    // make the height depend on the width.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setMaximumWidth(kMaxWidth);
    resize(sizeHint());
    // A hidden widget gets its resize event only when it is about to be shown, so the parts are
    // placed here at once.
    place(width(), true);
}

void RoomShareCard::setTitle(const QString &title)
{
    // The title row has a fixed height in place(), so a new title needs a repaint but no new
    // layout.
    m_title->setText(title.trimmed());
    update();
}

QString RoomShareCard::title() const
{
    return m_title->text();
}

QString RoomShareCard::questionText() const
{
    return m_question->shownText();
}

QString RoomShareCard::replyText() const
{
    return m_reply->shownText();
}

QString RoomShareCard::timeText() const
{
    return m_time->text();
}

// Walks down the card with y as the running top edge. With apply false nothing moves and only the
// height is computed, so measuring and placing cannot drift apart. At width 512 the texts get 464
// pixels, and the height is 138 plus the heights of question, reply and time.
int RoomShareCard::place(int width, bool apply) const
{
    // The floor keeps the text width positive on a very narrow card: a width of 60 would leave 12,
    // so 40 is used.
    const int inner = std::max(40, width - 2 * kMargin);
    const auto put = [apply](QWidget *part, const QRect &rect) {
        if (apply)
            part->setGeometry(rect);
    };
    int y = kMargin;
    put(findChild<core::CharacterAvatar *>(), QRect(kMargin, y, kAvatar, kAvatar));
    const int textLeft = kMargin + kAvatar + 12;
    // The site label sets the height of both header rows, so the header keeps its size while the
    // title is still blank.
    const int lineHeight = m_site->sizeHint().height();
    // Centres the two rows and their 2 pixel gap beside the avatar. With rows of 20 pixels the
    // offset is (48 - 40 - 2) / 2 = 3.
    const int headerTop = y + (kAvatar - 2 * lineHeight - 2) / 2;
    put(m_site, QRect(textLeft, headerTop, width - kMargin - textLeft, lineHeight));
    put(m_title, QRect(textLeft, headerTop + lineHeight + 2, width - kMargin - textLeft, lineHeight));
    y += kAvatar + 18;
    const int questionHeight = m_question->heightForWidth(inner);
    put(m_question, QRect(kMargin, y, inner, questionHeight));
    y += questionHeight + 10;
    const int replyHeight = m_reply->heightForWidth(inner);
    put(m_reply, QRect(kMargin, y, inner, replyHeight));
    y += replyHeight + 14;
    const int timeHeight = m_time->sizeHint().height();
    put(m_time, QRect(kMargin, y, inner, timeHeight));
    return y + timeHeight + kMargin;
}

int RoomShareCard::heightForWidth(int width) const
{
    return place(width, false);
}

QSize RoomShareCard::sizeHint() const
{
    // The height must come from the same width that is returned here, or the wrapped texts would
    // not fit.
    return {kMaxWidth, heightForWidth(kMaxWidth)};
}

void RoomShareCard::resizeEvent(QResizeEvent *)
{
    place(width(), true);
}

void RoomShareCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    // The area outside the rounded corners is left unpainted, so it stays transparent on screen
    // and in the PNG.
    box.addRoundedRect(QRectF(rect()), 20, 20);
    painter.fillPath(box, kBackground);
}

QByteArray RoomShareCard::renderPng()
{
    // The image is allocated in device pixels: a card of 512 by 600 gives 1024 by 1200. It is null
    // when the size is empty or the memory cannot be had.
    QImage image(size() * kPixelRatio, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        throw core::ApiFailure(QStringLiteral("分享失败，请重试"));
    // Must come before render(), so that the painter works in the card's logical coordinates and
    // fills the whole image.
    image.setDevicePixelRatio(kPixelRatio);
    image.fill(Qt::transparent);
    // Passing DrawChildren alone leaves out the window background, which would otherwise fill the
    // transparent corners.
    render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        throw core::ApiFailure(QStringLiteral("分享失败，请重试"));
    return bytes;
}

} // namespace room_screens

#include "moc_room_share_card.cpp"
