/*
 * Draws the round play button, which shows a turning arc while loading and otherwise the glyph for
 * what a press would do. setState() stores the two flags and starts or stops the endless
 * animation, whose value paintEvent() reads as the arc's angle.
 */
#include "room_screens/music/music_play_button.h"

#include "core/appearance/site_palette.h"
#include "core/appearance/site_theme.h"
#include "core/appearance/theme_transition.h"
#include "room_screens/music/music_glyphs.h"

#include <QPainter>
#include <QVariantAnimation>

namespace room_screens {

MusicPlayButton::MusicPlayButton(QWidget *parent) : QAbstractButton(parent), m_spin(new QVariantAnimation(this))
{
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
    m_spin->setStartValue(0.0);
    m_spin->setEndValue(360.0);
    m_spin->setDuration(900);
    m_spin->setLoopCount(-1);
    connect(m_spin, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
}

void MusicPlayButton::setState(bool playing, bool loading)
{
    m_playing = playing;
    m_loading = loading;
    // start() does nothing on a running animation, so repeated loading states do not make the arc
    // jump. With reduced motion the arc is drawn but stands still.
    if (loading && !core::prefersReducedMotion())
        m_spin->start();
    else
        m_spin->stop();
    update();
}

void MusicPlayButton::paintEvent(QPaintEvent *)
{
    const core::SitePalette palette = core::SitePalette::of(this);
    const core::SiteColorScheme scheme = core::siteTheme(palette).colorScheme;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = QRectF(rect()).adjusted(2, 2, -2, -2);
    painter.setPen(Qt::NoPen);
    painter.setBrush(underMouse() ? palette.primaryHover() : palette.primary());
    painter.drawEllipse(area);
    if (m_loading) {
        // 20 points across, as the loading circle of the other room controls.
        const QRectF circle(area.center() - QPointF(10, 10), QSizeF(20, 20));
        painter.setPen(QPen(scheme.onPrimary, 2.5, Qt::SolidLine, Qt::RoundCap));
        painter.setBrush(Qt::NoBrush);
        // Qt counts arcs in sixteenths of a degree, counterclockwise, so the minus sign turns it
        // clockwise. After 225 of 900 ms the value is 90 and start 1440.
        const int start = int(m_spin->currentValue().toDouble() * 16);
        painter.drawArc(circle, -start, 270 * 16);
        return;
    }
    const QRectF glyph(area.center() - QPointF(11, 11), QSizeF(22, 22));
    paintMusicGlyph(painter, m_playing ? MusicGlyph::Pause : MusicGlyph::Play, glyph, scheme.onPrimary);
}

} // namespace room_screens

#include "moc_music_play_button.cpp"
