/*
 * Composites a frame's pieces onto a painter in their stored order, copying pixels straight across
 * where the image fits the device grid and filtering elsewhere.
 */
#include "live2d_stage/painter/raster_frame.h"

#include "live2d_stage/canvas/soft_canvas.h"

#include <cmath>

namespace live2d_stage {

namespace {

// The image lands 1:1 on whole device pixels.
bool isWholePixelCopy(const QPainter &painter, const QImage &image, const QRectF &destination, QPoint corner)
{
    const QTransform &transform = painter.deviceTransform();
    // A shift by whole pixels passes, while one of 10.5, any scaling or a device pixel ratio other
    // than 1 needs filtering.
    return transform.type() <= QTransform::TxTranslate && transform.dx() == std::round(transform.dx())
           && transform.dy() == std::round(transform.dy()) && destination.topLeft() == QPointF(corner)
           && destination.size() == QSizeF(image.size()) && image.devicePixelRatio() == 1
           && painter.device()->devicePixelRatio() == 1;
}

} // namespace

void drawPieceImage(QPainter &painter, const QImage &image, const QRectF &destination, BlendMode mode)
{
    if (image.isNull())
        return;
    // Saved because the composition mode and render hint would otherwise carry over to the next
    // piece.
    painter.save();
    painter.setCompositionMode(compositionModeOf(mode));
    const QPoint corner = destination.topLeft().toPoint();
    if (isWholePixelCopy(painter, image, destination, corner)) {
        // Filtering at pixel centres gives back the image itself, and the toolkit's filtered
        // path costs more (it hands the work to other threads).
        painter.drawImage(corner, image);
    } else {
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.drawImage(destination, image, QRectF(0, 0, image.width(), image.height()));
    }
    painter.restore();
}

void RasterFrame::paint(QPainter &painter) const
{
    for (const RasterPiece &piece : pieces) {
        // A finished image wins over the picture. A picture is rasterised here on the calling
        // thread and the result is not kept, so each paint of such a piece pays again; a piece
        // with neither is skipped.
        if (!piece.image.isNull())
            drawPieceImage(painter, piece.image, piece.destination, piece.composition);
        else if (piece.picture)
            drawPieceImage(painter, rasterizeDrawList(*piece.picture, piece.pixels), piece.destination,
                           piece.composition);
    }
}

} // namespace live2d_stage
