#include "image_compositor.h"

#include "pixel_lanes.h"
#include "span_kernels.h"

#include <algorithm>

namespace mesh_raster {

namespace {

// The target kept by the source's alpha, or by its complement.
template<bool Inverted>
void keepByAlpha(std::uint8_t *pixel, const std::uint8_t *source, int count)
{
    for (int i = 0; i < count; ++i, pixel += 4, source += 4) {
        const std::uint32_t factor = Inverted ? 255u - source[3] : source[3];
        if (factor == 255)
            continue;
        const std::uint32_t under = detail::loadWord(pixel);
        detail::storeWord(pixel, detail::scaleLanes255(under & detail::kLanes, factor)
                                     | (detail::scaleLanes255((under >> 8) & detail::kLanes, factor) << 8));
    }
}

} // namespace

void compositeImage(const Surface &target, const Surface &source, int x, int y, Composite mode)
{
    const int x0 = std::max(x, 0), y0 = std::max(y, 0);
    const int x1 = std::min(target.width, x + source.width), y1 = std::min(target.height, y + source.height);
    if (!target.pixels || !source.pixels || x0 >= x1 || y0 >= y1)
        return;
    // Either channel order: the modes treat the three colours alike.
    const detail::SpanKernels &kernels = detail::spanKernels();
    const detail::BlendRun blend = mode == Composite::Plus       ? kernels.blendFor(Blend::CanvasPlus, ChannelOrder::Rgba)
                                   : mode == Composite::Multiply ? kernels.blendFor(Blend::CanvasMultiply, ChannelOrder::Rgba)
                                                                 : kernels.blendFor(Blend::Normal, ChannelOrder::Rgba);
    for (int row = y0; row < y1; ++row) {
        std::uint8_t *to = target.pixels + row * target.stride + 4 * x0;
        const std::uint8_t *from = source.pixels + (row - y) * source.stride + 4 * (x0 - x);
        if (mode == Composite::DestinationIn) {
            keepByAlpha<false>(to, from, x1 - x0);
            continue;
        }
        if (mode == Composite::DestinationOut) {
            keepByAlpha<true>(to, from, x1 - x0);
            continue;
        }
        for (int at = 0; at < x1 - x0; at += detail::kRunPixels) {
            const int count = std::min(detail::kRunPixels, x1 - x0 - at);
            alignas(32) std::uint32_t words[detail::kRunPixels];
            std::memcpy(words, from + 4 * at, 4 * std::size_t(count));
            blend(to + 4 * at, words, nullptr, 256, count);
        }
    }
}

} // namespace mesh_raster
