/*
 * Draws a layer into an image once, records which tiles hold visible pixels, and then copies just
 * those tiles into later paints. LayerCache::paint rebuilds the image when the area or pixel ratio
 * no longer match. PartedLayerCache turns a list of boxes into areas that do not overlap, gives
 * each its own LayerCache and forwards paints to them. A change in what a drawing function would
 * paint goes unnoticed here, so the owner has to call invalidate().
 */
#include "live2d_stage/stage/layer_cache.h"

#include <algorithm>
#include <cmath>

namespace live2d_stage {

namespace {

// Bounds are device pixels, x1 and y1 exclusive. Reading rows as QRgb relies on the 32-bit format
// chosen in rebuild().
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

// Floors instead of truncating, so negative coordinates also move down: 70 gives 64 and -5 gives
// -32, where integer division would give 0.
int tileBelow(int coordinate)
{
    return int(std::floor(double(coordinate) / LayerCache::kTile)) * LayerCache::kTile;
}

} // namespace

void LayerCache::rebuild(const QRect &area, qreal pixelRatio, const Drawing &draw)
{
    m_inked = QRegion();
    m_area = area;
    const QSize pixels(int(std::ceil(area.width() * pixelRatio)), int(std::ceil(area.height() * pixelRatio)));
    m_image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    if (m_image.isNull())
        return;
    m_image.setDevicePixelRatio(pixelRatio);
    m_image.fill(Qt::transparent);
    {
        QPainter painter(&m_image);
        // Left untransformed when the area starts at the origin, as a layer over the whole size.
        if (!area.topLeft().isNull())
            painter.translate(-area.topLeft());
        draw(painter);
    }
    // Tiles are stepped in device pixels: 48 at ratio 1.5. At 1.1 the step is 35, about 31.8
    // logical pixels, so tile edges need not be whole logical coordinates.
    const int tile = std::max(1, int(std::lround(kTile * pixelRatio)));
    for (int y = 0; y < pixels.height(); y += tile) {
        for (int x = 0; x < pixels.width(); x += tile) {
            const int x1 = std::min(x + tile, pixels.width()), y1 = std::min(y + tile, pixels.height());
            if (tileHasInk(m_image, x, y, x1, y1)) {
                const QRectF logical(x / pixelRatio, y / pixelRatio, (x1 - x) / pixelRatio, (y1 - y) / pixelRatio);
                // Rounded outwards so that no ink is cut off. Neighbours may then overlap, but a
                // region holds each point once, so nothing is blended twice.
                m_inked += logical.toAlignedRect().translated(area.topLeft());
            }
        }
    }
}

void LayerCache::paint(QPainter &painter, const QRegion &region, const QRect &area, qreal pixelRatio,
                       const Drawing &draw, QPainter::CompositionMode mode)
{
    if (area.isEmpty())
        return;
    if (m_image.isNull() || m_image.devicePixelRatio() != pixelRatio || m_area != area)
        rebuild(area, pixelRatio, draw);
    if (m_image.isNull())
        return;
    const QRegion shown = region & m_inked;
    if (shown.isEmpty())
        return;
    painter.save();
    painter.setCompositionMode(mode);
    for (const QRect &rect : shown) {
        // The image starts at the area's corner, not the layer's origin: with the area at x 32 and
        // ratio 2, a rect at x 64 reads from image column 64.
        const QRectF source((rect.x() - area.x()) * pixelRatio, (rect.y() - area.y()) * pixelRatio,
                            rect.width() * pixelRatio, rect.height() * pixelRatio);
        painter.drawImage(QRectF(rect), m_image, source);
    }
    painter.restore();
}

void PartedLayerCache::invalidate()
{
    m_valid = false;
    m_areas.clear();
    m_layers.clear();
}

QList<PartedLayerCache::Area> PartedLayerCache::areasOf(const QList<Part> &parts, QSize size, qreal pixelRatio)
{
    const QRect whole(QPoint(), size);
    // A part's image is drawn as the same place of one image over the whole size only where it
    // starts on a device pixel: tile corners do at the usual ratios; at others the parts are one.
    const qreal tilePixels = LayerCache::kTile * pixelRatio;
    // Ratio 1.25 gives 40 and passes; 1.1 gives 35.2, so each part takes the whole size and the
    // loop below joins them.
    const bool onPixels = std::abs(tilePixels - std::round(tilePixels)) < 1e-6;
    struct Group
    {
        QRect rect;
        QList<int> members;
    };
    QList<Group> groups;
    for (int i = 0; i < parts.size(); ++i) {
        QRect rect = whole;
        if (onPixels) {
            rect = parts[i].box.toAlignedRect();
            rect.setTopLeft(QPoint(tileBelow(rect.left()), tileBelow(rect.top())));
        }
        rect &= whole;
        if (!rect.isEmpty())
            groups.append({rect, {i}});
    }
    // Parts whose images would meet are drawn into one, in their order: ink of one over the
    // other is then blended as in a single layer.
    for (bool merged = true; merged;) {
        // The search restarts after each merge, because the joined bounding box may reach a group
        // that neither of the two touched. It ends because a merge removes one group.
        merged = false;
        for (qsizetype i = 0; i < groups.size() && !merged; ++i) {
            for (qsizetype j = i + 1; j < groups.size() && !merged; ++j) {
                if (!groups[i].rect.intersects(groups[j].rect))
                    continue;
                groups[i].rect |= groups[j].rect;
                groups[i].members += groups[j].members;
                groups.removeAt(j);
                merged = true;
            }
        }
    }
    QList<Area> areas;
    for (Group &group : groups) {
        // Merging appends member lists out of sequence; ascending indices bring back the order of
        // the parts, so later ones paint over earlier ones.
        std::sort(group.members.begin(), group.members.end());
        Area area{group.rect, {}};
        for (const int member : std::as_const(group.members))
            area.draws.append(parts[member].draw);
        areas.append(std::move(area));
    }
    return areas;
}

void PartedLayerCache::paint(QPainter &painter, const QRegion &region, QSize size, qreal pixelRatio, const Parts &parts)
{
    if (size.isEmpty())
        return;
    if (!m_valid || m_size != size || m_pixelRatio != pixelRatio) {
        m_areas = areasOf(parts(), size, pixelRatio);
        // m_valid is kept apart from the layers' images, so an empty list of parts also counts as
        // an answer and is not asked for again at the next paint.
        m_layers = QList<LayerCache>(m_areas.size());
        m_size = size;
        m_pixelRatio = pixelRatio;
        m_valid = true;
    }
    for (qsizetype i = 0; i < m_areas.size(); ++i) {
        const QList<LayerCache::Drawing> &draws = m_areas[i].draws;
        m_layers[i].paint(painter, region, m_areas[i].rect, pixelRatio, [&draws](QPainter &layer) {
            for (const LayerCache::Drawing &draw : draws)
                draw(layer);
        });
    }
}

QRegion PartedLayerCache::inked() const
{
    QRegion all;
    for (const LayerCache &layer : m_layers)
        all += layer.inked();
    return all;
}

} // namespace live2d_stage
