#pragma once

#include <QRectF>
#include <QSize>

namespace live2d_stage {

// Where a group's image goes and how many pixels it has: the canvas rectangle scaled by the
// chosen scale and snapped outward to whole pixels.
struct PieceGeometry
{
    double scale = 1;        // image pixels per canvas unit
    double left = 0, top = 0; // the image's origin in image pixels
    QSize pixels;            // at least 1 x 1
    QRectF destination;      // on the canvas

    bool operator==(const PieceGeometry &) const = default;
};

// The geometry of rect at scale, with no budget.
PieceGeometry pieceAtScale(const QRectF &rect, double scale);

// The geometry of rect at the largest scale up to pixelRatio whose image holds at most budget
// pixels (budget >= 1): the first guess from the area, then shrunk until the snapped size fits.
PieceGeometry pieceWithinBudget(const QRectF &rect, double pixelRatio, long long budget);

} // namespace live2d_stage
