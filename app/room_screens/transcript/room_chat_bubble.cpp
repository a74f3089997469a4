/*
 * Lays out and paints one chat message: a text box with an optional name row, avatar or badge, and
 * controls beneath. The constructor decides from the config which children exist, and the rest of
 * the code tests their pointers. geometryAt computes all positions for a width without changing
 * anything; heightForWidth and sizeHint use it to answer the parent's layout, and place applies it
 * to the children. place also stores the box and badge rectangles, which paintEvent then draws.
 * Measuring and placing share that one calculation, so the reported height matches what is placed.
 */
#include "room_screens/transcript/room_chat_bubble.h"

#include "articles/native_rich_text.h"
#include "core/appearance/character_avatar.h"
#include "core/appearance/palette_change.h"
#include "core/appearance/room_style.h"
#include "core/appearance/site_text.h"
#include "core/appearance/site_theme.h"
#include "core/site/site_client.h"
#include "room_engine/room_controller.h"
#include "room_screens/transcript/room_bubble_box.h"
#include "room_screens/transcript/room_plain_text.h"
#include "room_screens/transcript/room_reply_controls.h"
#include "room_screens/transcript/room_text_halo.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>

#include <cmath>

namespace room_screens {

namespace {

// Pixel sizes shared by the measuring code and the avatar. The two shares limit how much of the
// row's width the side column and the box may take together.
constexpr int kSide = 20;
constexpr int kSideGap = 8;
constexpr int kNameHeight = 20;
constexpr int kNameGap = 4;
constexpr int kControlsGap = 2;
constexpr double kUserShare = 0.82;
constexpr double kCompanionShare = 0.93;

QMargins boxPadding(bool mobile)
{
    return mobile ? QMargins(2, 2, 2, 2) : QMargins(14, 9, 14, 9);
}

} // namespace

RoomChatBubble::RoomChatBubble(Config config, QWidget *parent) : QWidget(parent), m_config(std::move(config))
{
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Without this flag the parent's layout would not ask heightForWidth, and wrapped text would
    // not get the height it needs.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);

    const core::RoomStyle style(this);
    // A continued message gets no avatar or name, but geometryAt still reserves the side column,
    // so its box lines up with the one above.
    if (!m_config.user && !m_config.mobile && !m_config.continued)
        m_avatar = new core::CharacterAvatar(kSide, 10, this);

    if (!m_config.user && !m_config.continued) {
        m_name = new QWidget(this);
        m_name->setObjectName(QStringLiteral("roomBubbleName"));
        auto *row = new QHBoxLayout(m_name);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        auto *name = new core::SiteText(QStringLiteral("绮沙罗"), m_name);
        QFont font = name->font();
        font.setPixelSize(12);
        font.setWeight(QFont::DemiBold);
        name->setFont(font);
        row->addWidget(name);
        if (!m_config.mobile) {
            m_aiTag = new core::SiteText(QStringLiteral("AI"), m_name);
            QFont tagFont = m_aiTag->font();
            tagFont.setPixelSize(10);
            tagFont.setWeight(QFont::DemiBold);
            m_aiTag->setFont(tagFont);
            m_aiTag->setContentsMargins(5, 0, 5, 0);
            m_aiTag->setAutoFillBackground(true);
            row->addWidget(m_aiTag);
        }
        row->addStretch(1);
    }

    if (m_config.rich) {
        articles::NativeRichTextConfig rich;
        rich.source = m_config.text;
        rich.format = m_config.format;
        rich.anchor = QString();
        rich.showOutline = false;
        if (m_config.controller) {
            rich.siteUrl = m_config.controller->settings().siteUrl;
            // The view sends these only to the site's own origin.
            if (const std::optional<QString> cookie = m_config.controller->siteClient().cookie(); cookie && !cookie->isEmpty())
                rich.headers = QMap<QString, QString>{{QStringLiteral("Cookie"), *cookie}};
        }
        // Holds its own copy of the callback, so a link click does not depend on the bubble's
        // config.
        rich.onLink = [onWebsite = m_config.onWebsite](const QString &link) {
            if (onWebsite)
                onWebsite(link);
        };
        m_rich = new articles::NativeRichText(std::move(rich), this);
    } else {
        m_plain = new RoomPlainText(m_config.text, m_config.mobile ? 14 : 13, textColour(), this);
    }
    // The touch layout's lines have no box under them and lie on the stage, whose backdrop is
    // bright by day and dark by night whatever the theme: a glow keeps them legible.
    if (m_config.mobile) {
        // The casts bring the three types to one pointer type. m_name is null for user and
        // continued messages, and one of the two text widgets is null as well, hence the test.
        for (QWidget *text : {m_name, static_cast<QWidget *>(m_plain), static_cast<QWidget *>(m_rich)}) {
            if (text)
                text->setGraphicsEffect(new RoomTextHalo(text));
        }
    }

    // The controls belong under the last bubble, once its text is no longer streaming.
    if (!m_config.streaming && m_config.last) {
        RoomReplyControls::Config controls;
        controls.controller = m_config.controller;
        controls.mobile = m_config.mobile;
        controls.user = m_config.user;
        // The controls get the separate reply text when there is one, otherwise this bubble's own
        // text.
        controls.text = m_config.reply.value_or(m_config.text);
        controls.createdAt = m_config.createdAt;
        controls.onNotice = m_config.onNotice;
        m_controls = new RoomReplyControls(std::move(controls), this);
    }
    // Runs last because it colours children that must exist first; event calls it again when the
    // palette changes.
    applyColours();
}

QColor RoomChatBubble::textColour() const
{
    const core::RoomStyle style(this);
    return m_config.user ? style.accent() : style.ink();
}

void RoomChatBubble::applyColours()
{
    const core::RoomStyle style(this);
    if (m_plain)
        m_plain->setColor(textColour());
    if (m_name) {
        for (core::SiteText *text : m_name->findChildren<core::SiteText *>()) {
            QPalette palette = text->palette();
            // m_aiTag is null in the touch layout, so there each label counts as a name and gets
            // the ink colour.
            const bool tag = text == m_aiTag;
            palette.setColor(QPalette::WindowText, tag ? style.accent() : style.ink());
            // Given to all labels, but it matters for the tag, which had its background fill
            // switched on in the constructor.
            palette.setColor(QPalette::Window, core::withOpacity(style.accent(), 0.12));
            text->setPalette(palette);
            // Also as a sheet: on the room page's touch card a sheet of the page's overrides the
            // palette alone.
            if (m_config.mobile)
                text->setStyleSheet(QStringLiteral("color: %1;").arg(style.ink().name(QColor::HexArgb)));
        }
    }
}

// Works in whole pixels from the top down, with y as the running bottom edge. Rectangles for
// absent parts stay at their defaults. It measures the children as they are now, so the result
// changes when their content does.
RoomChatBubble::Geometry RoomChatBubble::geometryAt(int width) const
{
    Geometry g;
    const bool side = !m_config.mobile;
    const int sideWidth = side ? kSide + kSideGap : 0;
    const double share = m_config.user ? kUserShare : kCompanionShare;
    // A user message at width 510 on the desktop layout: 82% is 418.2, cut to 418, less 28 for the
    // side column gives 390, and 28 of padding leaves 362 for the text. The lower limits of 40 and
    // 1 keep very narrow widths from producing zero or negative sizes.
    const int columnMax = std::max(40, int(std::floor(width * share)) - sideWidth);
    const QMargins padding = boxPadding(m_config.mobile);
    const int contentMax = std::max(1, columnMax - padding.left() - padding.right());

    int contentWidth = contentMax;
    int contentHeight = 0;
    if (m_plain) {
        // Plain text shrinks the box to its natural width, while rich text keeps the full
        // contentMax.
        contentWidth = m_plain->naturalWidth(contentMax);
        contentHeight = m_plain->heightForWidth(contentWidth);
    } else if (m_rich) {
        contentHeight = m_rich->heightForWidth(contentWidth);
    }
    const int boxWidth = contentWidth + padding.left() + padding.right();
    const int boxHeight = contentHeight + padding.top() + padding.bottom();

    int y = 0;
    // User boxes are set against the right side column. At width 510 with 100 pixels of text the
    // box is 128 wide and starts at 354, so it ends 8 pixels before the badge at 490.
    const int columnLeft = m_config.user ? width - sideWidth - boxWidth : sideWidth;
    if (m_name) {
        g.name = QRect(columnLeft, 0, std::max(boxWidth, m_name->sizeHint().width()), kNameHeight);
        y = kNameHeight + kNameGap;
    }
    // Moved onto half pixels, as paintRoomBubbleOutline expects. A box of 128 pixels at 354
    // becomes 354.5 to 481.5, and its outline falls on pixel columns 354 and 481, inside the box.
    g.box = QRectF(columnLeft + 0.5, y + 0.5, boxWidth - 1, boxHeight - 1);
    g.content = QRect(columnLeft + padding.left(), y + padding.top(), contentWidth, contentHeight);
    if (side && !m_config.user)
        g.avatar = QRect(0, y, kSide, kSide);
    if (side && m_config.user)
        g.badge = QRect(width - kSide, y, kSide, kSide);
    y += boxHeight;
    if (m_controls) {
        const int controlsHeight = m_controls->sizeHint().height();
        const int controlsWidth = std::max(m_controls->sizeHint().width(), 1);
        // Lines up with the box's outer edge: right for the user, left otherwise.
        const int left = m_config.user ? columnLeft + boxWidth - controlsWidth : columnLeft;
        g.controls = QRect(left, y + kControlsGap, controlsWidth, controlsHeight);
        y += kControlsGap + controlsHeight;
    }
    // A box lower than the avatar must not cut it off. Under a name row the box starts at 24, so
    // the height is at least 44; int drops the half pixel added above.
    g.height = std::max(y, side ? int(g.box.top()) + kSide : 0);
    return g;
}

int RoomChatBubble::heightForWidth(int width) const
{
    return geometryAt(width).height;
}

// The width of 480 is a nominal one; the real height follows from heightForWidth once the layout
// has set the width.
QSize RoomChatBubble::sizeHint() const
{
    return {480, heightForWidth(480)};
}

bool RoomChatBubble::event(QEvent *event)
{
    // A child's size changed: the article laid itself out again (its pictures and formulas
    // arrive later), the controls' time appeared.
    if (event->type() == QEvent::LayoutRequest) {
        // The bubble has no layout of its own, so it has to move its children here and then tell
        // its parent that the height may have changed.
        place();
        updateGeometry();
        return true;
    }
    if (core::isPaletteChange(event))
        applyColours();
    return QWidget::event(event);
}

void RoomChatBubble::resizeEvent(QResizeEvent *)
{
    place();
}

// Must run after each change of size or content, since paintEvent relies on the m_box and m_badge
// stored here.
void RoomChatBubble::place()
{
    const Geometry g = geometryAt(width());
    m_box = g.box;
    m_badge = g.badge;
    if (m_avatar)
        m_avatar->setGeometry(g.avatar);
    if (m_name)
        m_name->setGeometry(g.name);
    if (m_plain)
        m_plain->setGeometry(g.content);
    if (m_rich)
        m_rich->setGeometry(g.content);
    if (m_controls)
        m_controls->setGeometry(g.controls);
    // Asks the parent for a new layout only when the height given differs from the one needed; a
    // matching height ends the exchange.
    if (g.height != height())
        updateGeometry();
}

void RoomChatBubble::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const core::RoomStyle style(this);
    // The rectangles are empty until place has first run, so nothing is drawn at a wrong position
    // before that.
    if (hasFrame() && !m_box.isEmpty()) {
        const QColor fill = m_config.user ? core::composite(core::withOpacity(style.accent(), 0.12), style.surface()) : style.soft();
        painter.fillPath(roomBubblePath(m_box, m_config.user), fill);
        // Drawn after the fill so that it lies on top. The colour is translucent, so a pixel
        // painted twice would show darker.
        paintRoomBubbleOutline(painter, m_box, m_config.user, core::withOpacity(style.line(), 0.65));
    }
    if (hasBadge() && !m_badge.isEmpty()) {
        // The disc is filled without an edge; the pen is set again below because the text needs
        // it.
        painter.setPen(Qt::NoPen);
        painter.setBrush(core::composite(core::withOpacity(style.accent(), 0.16), style.surface()));
        painter.drawEllipse(m_badge);
        QFont font = this->font();
        font.setPixelSize(11);
        font.setWeight(QFont::DemiBold);
        painter.setFont(font);
        painter.setPen(style.accent());
        painter.drawText(m_badge, Qt::AlignCenter, QStringLiteral("你"));
    }
}

} // namespace room_screens

#include "moc_room_chat_bubble.cpp"
