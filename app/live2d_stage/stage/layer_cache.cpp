#include "live2d_stage/stage/layer_cache.h"

#include <algorithm>
#include <cmath>

namespace live2d_stage {

namespace {

bool tileHasInk(const QImage &image, int x0, int y0, int x1, int y1)
{
    for (int y = y0; y < y1; ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = x0; x < x1; ++x) {
            if (qAlpha(row[x]) != 0)
                return true;
        }
    }
    return false;
}

} // namespace

void LayerCache::rebuild(QSize size, qreal pixelRatio, const Drawing &draw)
{
    m_inked = QRegion();
    const QSize pixels(int(std::ceil(size.width() * pixelRatio)), int(std::ceil(size.height() * pixelRatio)));
    m_image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    if (m_image.isNull())
        return;
    m_image.setDevicePixelRatio(pixelRatio);
    m_image.fill(Qt::transparent);
    {
        QPainter painter(&m_image);
        draw(painter);
    }
    const int tile = std::max(1, int(std::lround(kTile * pixelRatio)));
    for (int y = 0; y < pixels.height(); y += tile) {
        for (int x = 0; x < pixels.width(); x += tile) {
            const int x1 = std::min(x + tile, pixels.width()), y1 = std::min(y + tile, pixels.height());
            if (tileHasInk(m_image, x, y, x1, y1)) {
                const QRectF logical(x / pixelRatio, y / pixelRatio, (x1 - x) / pixelRatio, (y1 - y) / pixelRatio);
                m_inked += logical.toAlignedRect();
            }
        }
    }
}

void LayerCache::paint(QPainter &painter, const QRegion &region, QSize size, qreal pixelRatio, const Drawing &draw,
                       QPainter::CompositionMode mode)
{
    if (size.isEmpty())
        return;
    if (m_image.isNull() || m_image.devicePixelRatio() != pixelRatio
        || m_image.size() != QSize(int(std::ceil(size.width() * pixelRatio)), int(std::ceil(size.height() * pixelRatio))))
        rebuild(size, pixelRatio, draw);
    if (m_image.isNull())
        return;
    const QRegion shown = region & m_inked;
    if (shown.isEmpty())
        return;
    painter.save();
    painter.setCompositionMode(mode);
    for (const QRect &rect : shown) {
        const QRectF source(rect.x() * pixelRatio, rect.y() * pixelRatio, rect.width() * pixelRatio,
                            rect.height() * pixelRatio);
        painter.drawImage(QRectF(rect), m_image, source);
    }
    painter.restore();
}

} // namespace live2d_stage
