#include "live2d_stage/painter/live2d_canvas_view.h"

#include "core/failures.h"
#include "failure.h"
#include "live2d_stage/live2d_stage_logging.h"
#include "live2d_stage/painter/live2d_painter.h"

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
        m_repaint = connect(painter, &Live2DPainter::repaintRequested, this, qOverload<>(&QWidget::update));
    update();
}

void Live2DCanvasView::setFrameTransform(const QTransform &transform)
{
    if (transform == m_transform)
        return;
    m_transform = transform;
    update();
}

void Live2DCanvasView::paintEvent(QPaintEvent *)
{
    if (!m_painter)
        return;
    QElapsedTimer stopwatch;
    stopwatch.start();
    QPainter painter(this);
    painter.setTransform(m_transform);
    try {
        m_painter->paint(painter, QSizeF(size()));
    } catch (...) {
        // The frame stays empty; the next repaint tries again.
        core::logFailure(lcLive2DStage(), QtDebugMsg, "painting the character failed", std::current_exception());
    }
    emit painted(stopwatch.nsecsElapsed() / 1000);
}

} // namespace live2d_stage

#include "moc_live2d_canvas_view.cpp"
