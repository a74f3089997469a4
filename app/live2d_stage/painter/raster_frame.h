#pragma once

#include "live2d_stage/canvas/draw_list.h"

#include <QImage>
#include <QPainter>
#include <QRectF>
#include <QSize>

#include <vector>

namespace live2d_stage {

// One blend group of a frame: its recorded picture until it has been turned into an image,
// where the image goes on the canvas, its pixel size, and the blend mode it composites with.
// A raster piece holds a group drawn within the raster budget; any other piece is drawn at the
// view's device pixels.
struct RasterPiece
{
    DrawListPtr picture;
    QImage image;
    QRectF destination;
    QSize pixels;
    BlendMode composition = BlendMode::SourceOver;
    bool raster = false;
};

// A recorded frame: its pieces in drawing order.
class RasterFrame
{
public:
    std::vector<RasterPiece> pieces;

    // Draws every piece's image into its destination (bilinear filtering), a piece that has no
    // image yet by turning its picture into one first.
    void paint(QPainter &painter) const;
    // Lets go of every picture and image.
    void release() { pieces.clear(); }
};

// Draws image into destination on painter with mode, filtered bilinearly.
void drawPieceImage(QPainter &painter, const QImage &image, const QRectF &destination, BlendMode mode);

} // namespace live2d_stage
