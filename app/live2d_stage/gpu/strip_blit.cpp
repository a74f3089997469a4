/*
 * Cuts each rectangle of the clipped region into strips and draws them from top to bottom.
 */
#include "live2d_stage/gpu/strip_blit.h"

#include <algorithm>

namespace live2d_stage {

namespace {

constexpr int kStripPixels = 65535;

} // namespace

void drawImageInStrips(QPainter &painter, const QImage &image, const QRegion &region)
{
    for (const QRect &part : region & image.rect()) {
        // A part 1000 wide gets 65 rows per strip; the minimum of 1 keeps the loop advancing.
        const int rows = std::max(1, kStripPixels / part.width());
        for (int y = part.top(); y <= part.bottom(); y += rows) {
            const QRect strip(part.left(), y, part.width(), std::min(rows, part.bottom() + 1 - y));
            painter.drawImage(strip.topLeft(), image, strip);
        }
    }
}

} // namespace live2d_stage
