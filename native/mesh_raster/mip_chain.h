#pragma once

#include "raster_image.h"

#include <cstdint>

namespace mesh_raster {

// Levels from width x height down to 1 x 1, each side halved by integer division, never below 1.
int mipLevelCount(int width, int height);
// Bytes of the whole chain at 4 bytes a pixel.
std::uint64_t mipChainBytes(int width, int height);
int mipSide(int side, int level);

// One level down: each pixel the rounded mean of the 2 x 2 pixels above it (an odd last row or
// column of the source is left out; a side of 1 reads its one pixel twice). Premultiplied RGBA.
void downsampleBox(const TextureLevel &source, std::uint8_t *pixels, int width, int height, std::ptrdiff_t stride);

} // namespace mesh_raster
