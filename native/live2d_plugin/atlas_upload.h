#pragma once

#include "soft_objects.h"

#include <cstdint>
#include <span>

// The atlas side "maxTextureSize" allows: 4096 at most, and 1 for anything below 2.
int atlasLimit(std::int64_t maxTextureSize);

// Decodes an encoded image (any format Qt's image readers take) at its final size, the longer
// side at most limit and never enlarged, as premultiplied RGBA with its full mip chain. Throws
// GpuFailure with the step that failed.
mesh_raster::TexturePtr uploadAtlas(OvSoftDevice *device, std::span<const std::uint8_t> encoded, int limit);
