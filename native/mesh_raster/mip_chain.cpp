/*
 * Sizes the levels of a mip chain and fills one level from the one above it. The counting and size
 * functions follow the same halving, so loops and allocations based on them agree.
 */
#include "mip_chain.h"

#include <algorithm>

namespace mesh_raster {

// level must lie in 0..31 for the shift to be defined on a 32-bit int. A side of 5 gives 5, 2, 1
// and then stays at 1.
int mipSide(int side, int level)
{
    return std::max(1, side >> level);
}

int mipLevelCount(int width, int height)
{
    int levels = 1;
    while (width > 1 || height > 1) {
        width = std::max(1, width / 2);
        height = std::max(1, height / 2);
        ++levels;
    }
    return levels;
}

// Widened to 64 bits before multiplying. A 4 x 2 image takes 32 + 8 + 4 = 44 bytes.
std::uint64_t mipChainBytes(int width, int height)
{
    std::uint64_t bytes = 0;
    for (int level = 0, count = mipLevelCount(width, height); level < count; ++level)
        bytes += std::uint64_t(mipSide(width, level)) * std::uint64_t(mipSide(height, level)) * 4u;
    return bytes;
}

void downsampleBox(const TextureLevel &source, std::uint8_t *pixels, int width, int height, std::ptrdiff_t stride)
{
    for (int y = 0; y < height; ++y) {
        const std::uint8_t *row0 = source.pixels + std::min(2 * y, source.height - 1) * source.stride;
        const std::uint8_t *row1 = source.pixels + std::min(2 * y + 1, source.height - 1) * source.stride;
        std::uint8_t *out = pixels + y * stride;
        for (int x = 0; x < width; ++x) {
            const int left = 4 * std::min(2 * x, source.width - 1);
            const int right = 4 * std::min(2 * x + 1, source.width - 1);
            // Adding 2 rounds to nearest: 0, 0, 1, 1 averages to 1.
            for (int c = 0; c < 4; ++c)
                out[4 * x + c] = std::uint8_t((row0[left + c] + row0[right + c] + row1[left + c] + row1[right + c] + 2) / 4);
        }
    }
}

} // namespace mesh_raster
