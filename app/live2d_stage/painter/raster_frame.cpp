#include "live2d_stage/painter/raster_frame.h"

#include "live2d_stage/canvas/soft_canvas.h"

namespace live2d_stage {

void drawPieceImage(QPainter &painter, const QImage &image, const QRectF &destination, BlendMode mode)
{
    if (image.isNull())
        return;
    painter.save();
    painter.setCompositionMode(compositionModeOf(mode));
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(destination, image, QRectF(0, 0, image.width(), image.height()));
    painter.restore();
}

void RasterFrame::paint(QPainter &painter) const
{
    for (const RasterPiece &piece : pieces) {
        if (!piece.image.isNull())
            drawPieceImage(painter, piece.image, piece.destination, piece.composition);
        else if (piece.picture)
            drawPieceImage(painter, rasterizeDrawList(*piece.picture, piece.pixels), piece.destination,
                           piece.composition);
    }
}

} // namespace live2d_stage
