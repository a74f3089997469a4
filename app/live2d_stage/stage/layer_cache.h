#pragma once

#include <QImage>
#include <QPainter>
#include <QRegion>

#include <functional>

namespace live2d_stage {

// A layer drawn once and shown by many paints: the image of what a drawing function paints over
// a size, and the tiles of it that are not fully transparent. A paint copies only the part of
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
               QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver);

    // The tiles with ink, in layer coordinates; empty until the first paint.
    const QRegion &inked() const { return m_inked; }

private:
    void rebuild(QSize size, qreal pixelRatio, const Drawing &draw);

    QImage m_image;
    QRegion m_inked;
};

} // namespace live2d_stage
