/*
 * Picks the smallest of three scales and applies it to both sides, so the view's proportions hold
 * up to rounding.
 */
#include "live2d_stage/gpu/gpu_output_size.h"

#include <algorithm>
#include <cmath>

namespace live2d_stage {

GpuOutputSize gpuOutputSize(QSizeF view, const QString &quality, int maxSize, double pixelRatio)
{
    const double width = view.width(), height = view.height();
    if (!(width > 0) || !(height > 0) || !std::isfinite(width) || !std::isfinite(height) || !std::isfinite(pixelRatio)
        || !(pixelRatio > 0))
        return {};
    const double budget = quality == u"economy" ? 1'000'000.0 : quality == u"full" ? 8'000'000.0 : 4'000'000.0;
    // A 1000x1000 view at ratio 3 with the 4 M budget gives min(3, 2, maxSize / 1000), so
    // 2000x2000 once maxSize reaches 2000.
    const double scale =
        std::min({pixelRatio, std::sqrt(budget / (width * height)), double(maxSize) / std::max(width, height)});
    return {std::max(1, int(std::floor(width * scale))), std::max(1, int(std::floor(height * scale))), scale};
}

} // namespace live2d_stage
