#include "live2d_stage/painter/live2d_canvas_view.h"

#include "core/failures.h"
#include "failure.h"
#include "live2d_stage/live2d_stage_logging.h"
#include "live2d_stage/painter/live2d_painter.h"
#include "live2d_stage/stage/shown_frame_counter.h"

#include <QElapsedTimer>
#include <QPainter>

namespace live2d_stage {

Live2DCanvasView::Live2DCanvasView(QWidget *parent) : QWidget(parent)
{
}

void Live2DCanvasView::setPainter(Live2DPainter *painter)
{
    disconnect(m_repaint);
    m_painter = painter;
    if (painter)
        m_repaint = connect(painter, &Live2DPainter::repaintRequested, this, &Live2DCanvasView::frameChanged);
    m_shownRect.reset();
    update();
}

void Live2DCanvasView::setFrameTransform(const QTransform &transform)
{
    if (transform == m_transform)
        return;
    m_transform = transform;
    frameChanged();
}

std::optional<QRect> Live2DCanvasView::frameRect() const
{
    const std::optional<QRectF> area = m_painter ? m_painter->frameArea(QSizeF(size())) : QRectF();
    if (!area)
        return std::nullopt;
    if (area->isEmpty())
        return QRect();
    // Filtering reaches a pixel past the frame's own.
    return m_transform.mapRect(*area).toAlignedRect().adjusted(-kFilterMargin, -kFilterMargin, kFilterMargin, kFilterMargin)
           & rect();
}

void Live2DCanvasView::frameChanged()
{
    // Only what the old frame covered and what the new one covers: the rest of the view is
    // transparent, and whatever lies under or over it need not paint again.
    const std::optional<QRect> next = frameRect();
    if (!next || !m_shownRect) {
        update();
    } else {
        const QRect dirty = *m_shownRect | *next;
        if (!dirty.isEmpty())
            update(dirty);
    }
    m_shownRect = next;
}

void Live2DCanvasView::paintEvent(QPaintEvent *)
{
    if (!m_painter)
        return;
    QElapsedTimer stopwatch;
    stopwatch.start();
    QPainter painter(this);
    m_shownRect = frameRect();
    painter.setTransform(m_transform);
    try {
        m_painter->paint(painter, QSizeF(size()));
        if (m_painter->frameSerial() != m_shownSerial) {
            m_shownSerial = m_painter->frameSerial();
            ShownFrameCounter::countFrame();
        }
    } catch (...) {
        // The frame stays empty; the next repaint tries again.
        core::logFailure(lcLive2DStage(), QtDebugMsg, "painting the character failed", std::current_exception());
    }
    emit painted(stopwatch.nsecsElapsed() / 1000);
}

} // namespace live2d_stage

#include "moc_live2d_canvas_view.cpp"
