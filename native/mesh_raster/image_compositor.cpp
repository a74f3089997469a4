/*
 * Clips the source to the target and combines the overlap row by row, in runs of at most
 * kRunPixels pixels. The two destination modes pass the source bytes straight to a keep kernel;
 * the other modes copy each run into words for a blend kernel. Both kernels are picked once,
 * before the loops.
 */
#include "image_compositor.h"

#include "span_kernels.h"

#include <algorithm>
#include <cstring>

namespace mesh_raster {

void compositeImage(const Surface &target, const Surface &source, int x, int y, Composite mode)
{
    // The overlap in target pixels. A 10 pixel wide source at x = -3 gives x0 = 0 and x1 = 7, and
    // its rows are then read from their fourth pixel on.
    const int x0 = std::max(x, 0), y0 = std::max(y, 0);
    const int x1 = std::min(target.width, x + source.width), y1 = std::min(target.height, y + source.height);
    if (!target.pixels || !source.pixels || x0 >= x1 || y0 >= y1)
        return;
    // Either channel order: the modes treat the three colours alike.
    const detail::SpanKernels &kernels = detail::spanKernels();
    const detail::BlendRun blend = mode == Composite::Plus       ? kernels.blendFor(Blend::CanvasPlus, ChannelOrder::Rgba)
                                   : mode == Composite::Multiply ? kernels.blendFor(Blend::CanvasMultiply, ChannelOrder::Rgba)
                                                                 : kernels.blendFor(Blend::Normal, ChannelOrder::Rgba);
    const detail::KeepRun keep = kernels.keepFor(mode == Composite::DestinationOut);
    for (int row = y0; row < y1; ++row) {
        std::uint8_t *to = target.pixels + row * target.stride + 4 * x0;
        const std::uint8_t *from = source.pixels + (row - y) * source.stride + 4 * (x0 - x);
        for (int at = 0; at < x1 - x0; at += detail::kRunPixels) {
            const int count = std::min(detail::kRunPixels, x1 - x0 - at);
            if (mode == Composite::DestinationIn || mode == Composite::DestinationOut) {
                keep(to + 4 * at, from + 4 * at, count);
                continue;
            }
            // The blend kernel takes 32-bit words, so memcpy brings the bytes in whatever their
            // alignment. A null weights pointer with 256 means full opacity.
            alignas(32) std::uint32_t words[detail::kRunPixels];
            std::memcpy(words, from + 4 * at, 4 * std::size_t(count));
            blend(to + 4 * at, words, nullptr, 256, count);
        }
    }
}

} // namespace mesh_raster
