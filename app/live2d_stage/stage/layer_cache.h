#pragma once

#include <QImage>
#include <QList>
#include <QPainter>
#include <QRegion>

#include <functional>

namespace live2d_stage {

// A layer drawn once and shown by many paints: the image of what a drawing function paints over
// an area, and the tiles of it that are not fully transparent. A paint copies only the part of
// the image that lies in the region asked for and has ink, so the layer's own drawing (text
// shaping, scaled pictures, gradients) is not repeated for each frame of what moves under or
// over it. invalidate() drops the image; the next paint draws it again.
class LayerCache
{
public:
    using Drawing = std::function<void(QPainter &)>;

    static constexpr int kTile = 32;

    void invalidate() { m_image = QImage(); }
    bool isValid() const { return !m_image.isNull(); }

    // Shows the layer's part within region (layer coordinates, as is painter's origin) with
    // mode; draws the layer first when it has none of size at pixelRatio.
    void paint(QPainter &painter, const QRegion &region, QSize size, qreal pixelRatio, const Drawing &draw,
               QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver)
    {
        paint(painter, region, QRect(QPoint(), size), pixelRatio, draw, mode);
    }
    // The same for a layer that covers area only: draw paints in the painter's coordinates,
    // and what it paints outside area is lost.
    void paint(QPainter &painter, const QRegion &region, const QRect &area, qreal pixelRatio, const Drawing &draw,
               QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver);

    // The tiles with ink, in layer coordinates; empty until the first paint.
    const QRegion &inked() const { return m_inked; }

private:
    void rebuild(const QRect &area, qreal pixelRatio, const Drawing &draw);

    QImage m_image;
    QRect m_area;
    QRegion m_inked;
};

// A layer whose ink lies in a few boxes apart from one another (captions in the corners of a
// scene): each box is kept as a layer of its own, so the empty space between them is neither
// allocated, cleared nor scanned for ink. Boxes that meet are drawn as one, in their order, so
// the pixels shown are those of one layer over the whole size.
class PartedLayerCache
{
public:
    // A box that holds all of a drawing's ink, in layer coordinates.
    struct Part
    {
        QRectF box;
        LayerCache::Drawing draw;
    };
    using Parts = std::function<QList<Part>()>;

    void invalidate();

    // Shows the layer within region, asking for the parts first when it has none of size at
    // pixelRatio.
    void paint(QPainter &painter, const QRegion &region, QSize size, qreal pixelRatio, const Parts &parts);

    // The tiles with ink of all parts, in layer coordinates.
    QRegion inked() const;

private:
    struct Area
    {
        QRect rect;
        QList<LayerCache::Drawing> draws;
    };
    static QList<Area> areasOf(const QList<Part> &parts, QSize size, qreal pixelRatio);

    QList<Area> m_areas;
    QList<LayerCache> m_layers;
    QSize m_size;
    qreal m_pixelRatio = 0;
    bool m_valid = false;
};

} // namespace live2d_stage
