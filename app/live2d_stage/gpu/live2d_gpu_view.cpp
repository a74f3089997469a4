/*
 * Paints the frames of a hidden texture view under a transform and limits repaints to the area
 * that changed. A registry signal leads to frameChanged(), which joins the area shown before with
 * the new one and asks for an update; paintEvent() then draws and records the area again. In the
 * other direction, a resize, a show or a new quality sends the view's size to the model. The model
 * is held weakly, so it may go first.
 */
#include "live2d_stage/gpu/live2d_gpu_view.h"

#include "live2d_stage/gpu/gpu_live2d_model.h"
#include "live2d_stage/gpu/strip_blit.h"
#include "live2d_stage/stage/shown_frame_counter.h"

#include "embedding/texture_registry.h"
#include "embedding/texture_view.h"

#include <QElapsedTimer>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace live2d_stage {

Live2DGpuView::Live2DGpuView(GpuLive2DModel *model, QString quality, QWidget *parent)
    : QWidget(parent), m_model(model), m_quality(std::move(quality))
{
    if (platform::TextureRegistry *registry = model ? model->textureRegistry() : nullptr) {
        m_texture = new platform::TextureView(*registry, model->textureId(), this);
        m_texture->hide();
        // Queued after the texture view's own handler, which takes the frame first.
        connect(registry, &platform::TextureRegistry::frameAvailable, this, [this](qint64 id) {
            if (m_model && id == m_model->textureId())
                frameChanged();
        });
        // The signal's arguments are ignored: for another texture's removal, forgetting the area
        // costs no more than one full repaint.
        connect(registry, &platform::TextureRegistry::textureUnregistered, this, [this] {
            m_shownRect.reset();
            update();
        });
    }
}

const QImage &Live2DGpuView::frame() const
{
    // Gives the returned reference something lasting to point at when there is no texture view.
    static const QImage none;
    return m_texture ? m_texture->frame() : none;
}

QRect Live2DGpuView::frameRect() const
{
    const QImage &shown = frame();
    const QRect inked = m_texture ? m_texture->frameInk() & shown.rect() : QRect();
    if (shown.isNull() || inked.isEmpty())
        return {};
    const double scaleX = double(width()) / shown.width(), scaleY = double(height()) / shown.height();
    const QRectF inView(inked.x() * scaleX, inked.y() * scaleY, inked.width() * scaleX, inked.height() * scaleY);
    // A frame 500 pixels wide in a view 1000 wide has scale 2, so the margin is 2 + 2 = 4 on each
    // side.
    const int margin = kFilterMargin + int(std::ceil(std::max(scaleX, scaleY)));
    return m_transform.mapRect(inView).toAlignedRect().adjusted(-margin, -margin, margin, margin) & rect();
}

void Live2DGpuView::frameChanged()
{
    const QRect next = frameRect();
    // No value means the area on screen is unknown and everything must repaint; an empty rectangle
    // means it is known to show nothing.
    if (!m_shownRect) {
        update();
    } else {
        // The old area is included so that pixels the character has moved away from are cleared
        // too.
        const QRect dirty = *m_shownRect | next;
        if (!dirty.isEmpty())
            update(dirty);
    }
    m_shownRect = next;
}

void Live2DGpuView::setQuality(const QString &quality)
{
    if (quality == m_quality)
        return;
    m_quality = quality;
    reportSize();
}

void Live2DGpuView::setFrameTransform(const QTransform &transform)
{
    if (transform == m_transform)
        return;
    m_transform = transform;
    // Must follow the assignment: frameRect() maps through the new transform, while m_shownRect
    // still holds the area under the old one.
    frameChanged();
}

void Live2DGpuView::paintEvent(QPaintEvent *event)
{
    QElapsedTimer stopwatch;
    stopwatch.start();
    m_shownRect = frameRect();
    if (!frame().isNull()) {
        QPainter painter(this);
        if (m_transform.isIdentity() && frame().size() == size()) {
            // The common case, the texture pixel for pixel on the view: a plain blit.
            drawImageInStrips(painter, frame(), event->region());
        } else {
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.setTransform(m_transform);
            painter.drawImage(rect(), frame());
        }
        // The key changes with the image, so repainting the same frame, after an expose for
        // example, is not counted again.
        if (frame().cacheKey() != m_shownKey) {
            m_shownKey = frame().cacheKey();
            ShownFrameCounter::countFrame();
        }
    }
    emit painted(stopwatch.nsecsElapsed() / 1000);
}

void Live2DGpuView::resizeEvent(QResizeEvent *)
{
    reportSize();
}

void Live2DGpuView::showEvent(QShowEvent *)
{
    reportSize();
}

void Live2DGpuView::reportSize()
{
    if (!m_model)
        return;
    const QScreen *shown = screen();
    m_model->configureSurface(QSizeF(size()), m_quality, shown ? shown->devicePixelRatio() : devicePixelRatioF());
}

} // namespace live2d_stage

#include "moc_live2d_gpu_view.cpp"
