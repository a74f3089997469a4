#pragma once

#include "pixel_lanes.h"
#include "raster_image.h"

#include <cstdint>

namespace mesh_raster::detail {

// Texel coordinates are fixed-point with 16 fractional bits, texel centres at integers: exact
// integer steps along a span, so every way of walking it reads the same texels.
constexpr int kTexelFractionBits = 16;
constexpr double kTexelOne = 1 << kTexelFractionBits;

// A run of pixels' texel coordinates: at its first pixel, and the step to the next.
struct TexelSteps
{
    std::int32_t u = 0;
    std::int32_t v = 0;
    std::int32_t du = 0;
    std::int32_t dv = 0;
};

// Bilinear sampling of one texture level, clamped to the edge. Texels and samples are RGBA
// words. Down first (both texels of a pair), then across, each rounded in 1/256 steps.
struct Sampler
{
    explicit Sampler(const TextureLevel &level)
        : pixels(level.pixels), stride(level.stride), lastX(level.width - 1), lastY(level.height - 1),
          maxU(std::int32_t(lastX) << kTexelFractionBits), maxV(std::int32_t(lastY) << kTexelFractionBits)
    {
    }

    std::uint32_t at(std::int32_t u, std::int32_t v) const
    {
        u = u < 0 ? 0 : (u < maxU ? u : maxU);
        v = v < 0 ? 0 : (v < maxV ? v : maxV);
        const std::int32_t fu = u >> (kTexelFractionBits - 8), fv = v >> (kTexelFractionBits - 8);
        int x0 = fu >> 8;
        const int y0 = fv >> 8;
        std::uint32_t across = std::uint32_t(fu & 255);
        const std::uint32_t down = std::uint32_t(fv & 255);
        // At the last column the pair starts one to the left, all the weight on its right texel.
        if (x0 == lastX && lastX > 0) {
            --x0;
            across = 256;
        }
        const std::uint8_t *upper = pixels + y0 * stride + 4 * x0;
        const std::uint8_t *lower = y0 < lastY ? upper + stride : upper;
        const int step = lastX > 0 ? 4 : 0; // a one-texel-wide level reads its texel twice
        const std::uint32_t upperLeft = loadWord(upper), upperRight = loadWord(upper + step);
        const std::uint32_t lowerLeft = loadWord(lower), lowerRight = loadWord(lower + step);
        const std::uint32_t rb = mixLanes(mixLanes(upperLeft & kLanes, lowerLeft & kLanes, down),
                                          mixLanes(upperRight & kLanes, lowerRight & kLanes, down), across);
        const std::uint32_t ag = mixLanes(mixLanes((upperLeft >> 8) & kLanes, (lowerLeft >> 8) & kLanes, down),
                                          mixLanes((upperRight >> 8) & kLanes, (lowerRight >> 8) & kLanes, down),
                                          across);
        return rb | (ag << 8);
    }

    const std::uint8_t *pixels;
    std::ptrdiff_t stride;
    int lastX, lastY;
    std::int32_t maxU, maxV;
};

} // namespace mesh_raster::detail
