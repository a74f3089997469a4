/*
 * Snaps a canvas rectangle outward to whole image pixels and lowers the scale until the pixel
 * count fits a budget.
 */
#include "live2d_stage/painter/piece_geometry.h"

#include <algorithm>
#include <cmath>

namespace live2d_stage {

PieceGeometry pieceAtScale(const QRectF &rect, double scale)
{
    // At scale 2, x from 1.2 to 3.4 becomes pixels 2 to 7: width 5, destination 1 to 3.5.
    const double left = std::floor(rect.left() * scale), top = std::floor(rect.top() * scale);
    const double right = std::ceil(rect.right() * scale), bottom = std::ceil(rect.bottom() * scale);
    const int width = int(std::max(right - left, 1.0)), height = int(std::max(bottom - top, 1.0));
    return {scale, left, top, QSize(width, height),
            QRectF(QPointF(left / scale, top / scale), QPointF(left / scale + width / scale, top / scale + height / scale))};
}

PieceGeometry pieceWithinBudget(const QRectF &rect, double pixelRatio, long long budget)
{
    const double area = rect.width() * rect.height();
    double scale = std::min(pixelRatio, std::sqrt(double(budget) / area));
    for (int retry = 0;; ++retry) {
        PieceGeometry piece = pieceAtScale(rect, scale);
        const long long pixels = (long long)piece.pixels.width() * piece.pixels.height();
        if (pixels <= budget)
            return piece;
        // Snapping can exceed the budget: 0.5 to 10.5 both ways with budget 100 starts at scale 1
        // with 11 x 11 = 121 pixels, then fits as 10 x 10 at about 0.908.
        scale *= retry < 3 ? std::sqrt(double(budget) / double(pixels)) * 0.999 : 0.5;
    }
}

} // namespace live2d_stage
