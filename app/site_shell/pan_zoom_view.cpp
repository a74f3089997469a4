/*
 * Draws an image fitted to the widget and lets the wheel and the left button change the view. The
 * state is a scale relative to the fitted size and an offset of the picture's centre from the
 * widget's centre; the input handlers change these, and painting derives the target rectangle from
 * them.
 */
#include "site_shell/pan_zoom_view.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace site_shell {

PanZoomView::PanZoomView(Limits limits, QColor backdrop, QWidget *parent)
    : QWidget(parent), m_limits(limits), m_backdrop(std::move(backdrop)), m_scale(std::clamp(1.0, limits.minScale, limits.maxScale))
{
}

void PanZoomView::setImage(QImage image)
{
    m_image = std::move(image);
    update();
}

void PanZoomView::resetView()
{
    m_scale = std::clamp(1.0, m_limits.minScale, m_limits.maxScale);
    m_offset = {};
    update();
}

void PanZoomView::setBackdrop(const QColor &backdrop)
{
    m_backdrop = backdrop;
    update();
}

void PanZoomView::setFit(Qt::AspectRatioMode fit)
{
    m_fit = fit;
    update();
}

void PanZoomView::zoomBy(double factor, QPointF around)
{
    const double next = std::clamp(m_scale * factor, m_limits.minScale, m_limits.maxScale);
    const QPointF centre = QPointF(width(), height()) / 2 + m_offset;
    // Keeps the picture point under around where it is. With the centre at 100, around at 150 and
    // the scale going from 1 to 2, the offset moves by 50 * (1 - 2) = -50; the point is now 100
    // from a centre at 50, so still at 150. This needs the old m_scale, so it comes before the
    // assignment.
    m_offset += (around - centre) * (1 - next / m_scale);
    m_scale = next;
    update();
}

void PanZoomView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), m_backdrop);
    if (m_image.isNull())
        return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setClipRect(rect());
    const QSizeF fitted = QSizeF(m_image.size()).scaled(QSizeF(size()), m_fit) * m_scale;
    const QPointF centre = QPointF(width(), height()) / 2 + m_offset;
    painter.drawImage(QRectF(centre - QPointF(fitted.width(), fitted.height()) / 2, fitted), m_image);
}

void PanZoomView::wheelEvent(QWheelEvent *event)
{
    if (!zoomable())
        return QWidget::wheelEvent(event);
    // A common wheel notch is 120 units, a factor of about 1.2; as a power, an equal turn back
    // cancels it.
    zoomBy(std::pow(1.0015, event->angleDelta().y()), event->position());
}

void PanZoomView::mousePressEvent(QMouseEvent *event)
{
    m_dragFrom = event->position();
    if (!zoomable())
        QWidget::mousePressEvent(event);
}

void PanZoomView::mouseMoveEvent(QMouseEvent *event)
{
    if (!zoomable() || !(event->buttons() & Qt::LeftButton))
        return QWidget::mouseMoveEvent(event);
    m_offset += event->position() - m_dragFrom;
    m_dragFrom = event->position();
    update();
}

} // namespace site_shell

#include "moc_pan_zoom_view.cpp"
