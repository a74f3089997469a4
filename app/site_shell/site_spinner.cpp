/*
 * Draws a three-quarter arc whose start angle a timer advances. Show and hide events start and
 * stop the timer, so a hidden spinner causes no repaints.
 */
#include "site_shell/site_spinner.h"

#include "core/appearance/site_palette.h"
#include "core/appearance/theme_transition.h"

#include <QPainter>

namespace site_shell {

SiteSpinner::SiteSpinner(int size, QWidget *parent) : QWidget(parent)
{
    setFixedSize(size, size);
    m_timer.setInterval(60);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // Twelve steps of 30 degrees at 60 ms make a full turn in 720 ms.
        m_angle = (m_angle + 30) % 360;
        update();
    });
}

void SiteSpinner::setColor(const QColor &color)
{
    m_color = color;
    update();
}

void SiteSpinner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Size 16 gets the minimum of 2, size 40 gets 4.
    const qreal stroke = std::max(2.0, width() / 10.0);
    const QColor color = m_color.isValid() ? m_color : core::SitePalette::of(this).accent();
    painter.setPen(QPen(color, stroke, Qt::SolidLine, Qt::RoundCap));
    const qreal inset = stroke;
    // Qt counts sixteenths of a degree anticlockwise, so the negative start turns the arc
    // clockwise.
    painter.drawArc(QRectF(rect()).adjusted(inset, inset, -inset, -inset), -m_angle * 16, 270 * 16);
}

void SiteSpinner::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!core::prefersReducedMotion())
        m_timer.start();
}

void SiteSpinner::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_timer.stop();
}

} // namespace site_shell

#include "moc_site_spinner.cpp"
