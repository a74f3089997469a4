/*
 * Builds a row with a message's time and, for replies, copy and speech buttons, and keeps it in
 * step with the voice and the theme. The controller's changed signal leads to controllerChanged(),
 * which compares the voice's state with m_playing and redraws the speech button when they differ.
 * A click on that button only starts or stops speech; the icon follows through the signal. Icons
 * are painted pixmaps with the colour baked in, so a palette or style change has to draw them
 * again. The time label and the buttons can each be absent, and the methods check for that.
 */
#include "room_screens/transcript/room_reply_controls.h"

#include "core/appearance/locale_controller.h"
#include "core/appearance/room_style.h"
#include "core/appearance/site_text.h"
#include "core/appearance/site_theme.h"
#include "core/appearance/widget_sheet.h"
#include "providers/speech/audio_voice.h"
#include "room_engine/room_controller.h"
#include "room_screens/base/room_screens_common.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

namespace room_screens {

namespace {

enum class Glyph { Copy, Stop, Speaker };

// Small line icons drawn in the control colour, so they follow the theme without icon files.
QIcon glyphIcon(Glyph glyph, const QColor &color)
{
    // Drawn at twice the 16 pixel icon size the buttons use, so shapes and pen are halved at
    // normal density: the 2.4 stroke shows as 1.2. Coordinates below are in this 32 pixel square.
    QPixmap pixmap(QSize(32, 32));
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    switch (glyph) {
    case Glyph::Copy:
        painter.drawRoundedRect(QRectF(10, 10, 14, 16), 3, 3);
        painter.drawPolyline(QPolygonF({QPointF(7, 21), QPointF(7, 8), QPointF(9, 6), QPointF(19, 6)}));
        break;
    case Glyph::Stop:
        painter.setBrush(color);
        painter.drawRoundedRect(QRectF(9, 9, 14, 14), 2.5, 2.5);
        break;
    case Glyph::Speaker: {
        QPainterPath body;
        body.moveTo(5, 12);
        body.lineTo(10, 12);
        body.lineTo(16, 6);
        body.lineTo(16, 26);
        body.lineTo(10, 20);
        body.lineTo(5, 20);
        body.closeSubpath();
        painter.drawPath(body);
        // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock.
        // Starting at -60 and spanning 120 degrees gives a curve open to the left, like a wave
        // leaving the speaker.
        painter.drawArc(QRectF(14, 10, 8, 12), -60 * 16, 120 * 16);
        painter.drawArc(QRectF(15, 6, 12, 20), -60 * 16, 120 * 16);
        break;
    }
    }
    return QIcon(pixmap);
}

QColor controlColour(const QWidget *widget, bool mobile)
{
    return mobile ? QColor(Qt::white) : core::RoomStyle(widget).palette().muted();
}

} // namespace

QString RoomReplyControls::timeText(const core::DateTimeValue &createdAt)
{
    // Two digits on a 24-hour clock: five past seven in the evening reads 19:05.
    return createdAt.toLocal().toQDateTime().toLocalTime().toString(QStringLiteral("HH:mm"));
}

// The parameter has been moved from once the body runs, so everything below reads m_config. The
// children must exist before setController() and applyColours(), which fill in the speech icon,
// the copy icon and the time's colours.
RoomReplyControls::RoomReplyControls(Config config, QWidget *parent) : QWidget(parent), m_config(std::move(config))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    if (m_config.createdAt) {
        m_time = new QLabel(timeText(*m_config.createdAt), this);
        m_time->setObjectName(QStringLiteral("roomReplyTime"));
        QFont font = m_time->font();
        font.setPixelSize(11);
        m_time->setFont(font);
        // Centred beside the taller touch buttons, so that its ground stays a pill.
        row->addWidget(m_time, 0, Qt::AlignVCenter);
    }
    // For the user's own messages m_copy and m_speech stay null.
    if (!m_config.user) {
        const int height = m_config.mobile ? 36 : 26;
        // Adds the button to the row as well, so the order of the calls is the order on screen.
        // The lambda captures locals by reference and must not outlive the constructor.
        const auto makeButton = [&](const char *name) {
            auto *button = new QToolButton(this);
            button->setObjectName(QString::fromLatin1(name));
            button->setAutoRaise(true);
            button->setMinimumSize(32, height);
            button->setFixedHeight(height);
            button->setIconSize(QSize(16, 16));
            button->setCursor(Qt::PointingHandCursor);
            row->addWidget(button);
            return button;
        };
        m_copy = makeButton("roomReplyCopy");
        m_copy->setToolTip(core::siteTranslate(this, QStringLiteral("复制回复")));
        connect(m_copy, &QToolButton::clicked, this, &RoomReplyControls::copy);
        m_speech = makeButton("roomReplySpeech");
        connect(m_speech, &QToolButton::clicked, this, &RoomReplyControls::toggleSpeech);
    }
    // Takes up the spare width, which keeps the time and the buttons together at the leading edge.
    row->addStretch(1);
    setController(m_config.controller);
    applyColours();
}

void RoomReplyControls::setController(room_engine::RoomController *controller)
{
    // Without this the previous controller would go on calling controllerChanged(). On the first
    // call the connection is still empty, and disconnecting it does nothing.
    disconnect(m_subscription);
    m_config.controller = controller;
    if (controller)
        m_subscription = connect(controller, &room_engine::RoomController::changed, this, &RoomReplyControls::controllerChanged);
    // Read here because the new controller may already be playing and need not signal that.
    // Without a controller the flag is false, so the button shows the speaker.
    m_playing = controller && controller->voice().isPlaying();
    refreshSpeech();
}

void RoomReplyControls::controllerChanged()
{
    const bool playing = m_config.controller && m_config.controller->voice().isPlaying();
    // A signal that leaves the playing state as it was ends here, which saves repainting the icon.
    if (playing == m_playing)
        return;
    m_playing = playing;
    refreshSpeech();
}

void RoomReplyControls::refreshSpeech()
{
    if (!m_speech)
        return;
    // Both tooltips are shown as they are in every interface language.
    m_speech->setToolTip(m_playing ? QStringLiteral("停止语音") : QStringLiteral("朗读回复"));
    m_speech->setIcon(glyphIcon(m_playing ? Glyph::Stop : Glyph::Speaker, controlColour(this, m_config.mobile)));
}

// Runs at construction and after theme changes. On touch the label gets a style sheet for its
// rounded ground; otherwise only its text colour changes, through the palette.
void RoomReplyControls::applyColours()
{
    const QColor colour = controlColour(this, m_config.mobile);
    if (m_time && m_config.mobile) {
        // Translucent white over the stage's picture faded into it by day: on the glass the
        // turn's actions also stand on, the muted ink reads in either theme.
        const core::RoomStyle look(this);
        // HexArgb writes the ground's alpha into the sheet; the plain name() used for the ink
        // would drop it.
        const QString sheet = QStringLiteral("QLabel { background: %1; color: %2; border-radius: 9px; padding: 1px 8px; }")
                                  .arg(look.glass().name(QColor::HexArgb), look.palette().muted().name());
        core::setStyleSheetIfChanged(m_time, sheet);
    } else if (m_time) {
        QPalette palette = m_time->palette();
        palette.setColor(QPalette::WindowText, colour);
        m_time->setPalette(palette);
    }
    if (m_copy)
        m_copy->setIcon(glyphIcon(Glyph::Copy, colour));
    // Repaints the speech icon in the new colour even though the playing state has not changed.
    refreshSpeech();
}

void RoomReplyControls::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        applyColours();
    // Only the copy tooltip goes through translation, so it is the one to look up again. m_copy is
    // null on the user's messages.
    if (event->type() == QEvent::LanguageChange && m_copy)
        m_copy->setToolTip(core::siteTranslate(this, QStringLiteral("复制回复")));
}

void RoomReplyControls::copy()
{
    QApplication::clipboard()->setText(m_config.text);
    // Calling an empty std::function throws, so the notice is sent only when a handler was given.
    if (m_config.onNotice)
        m_config.onNotice(QStringLiteral("已复制回复"));
}

void RoomReplyControls::toggleSpeech()
{
    // The QPointer yields null once the controller has been destroyed, and the click then does
    // nothing.
    room_engine::RoomController *controller = m_config.controller;
    if (!controller)
        return;
    // Whatever plays stops, also when it is another message's speech.
    if (controller->voice().isPlaying()) {
        controller->voice().stop();
        return;
    }
    // replay() gives a task that runs on after this method returns. m_playing is left alone here,
    // and controllerChanged() updates it when the voice's state really changes.
    runFromView(controller->replay(m_config.text));
}

// With a parent, the line belongs to it; without one, the caller owns the line. The font size and
// colour are set once here, the colour by the same rule as the controls: white on touch, otherwise
// the muted ink.
QWidget *newRoomPendingStatus(bool mobile, QWidget *parent)
{
    auto *line = new core::SiteText(QStringLiteral("已保存在本机 · 等待同步"), parent);
    line->setObjectName(QStringLiteral("roomPendingStatus"));
    QFont font = line->font();
    font.setPixelSize(10);
    line->setFont(font);
    QPalette palette = line->palette();
    palette.setColor(QPalette::WindowText, controlColour(parent, mobile));
    line->setPalette(palette);
    return line;
}

} // namespace room_screens

#include "moc_room_reply_controls.cpp"
