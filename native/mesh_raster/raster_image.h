#pragma once

#include <cstddef>
#include <cstdint>

namespace mesh_raster {

enum class ChannelOrder { Rgba, Bgra };

// 8-bit colour pixels with premultiplied alpha that the rasteriser draws into.
struct Surface
{
    std::uint8_t *pixels = nullptr;
    int width = 0;
    int height = 0;
    std::ptrdiff_t stride = 0; // bytes a row
    ChannelOrder order = ChannelOrder::Rgba;
};

// One level of a texture: 8-bit RGBA with premultiplied alpha.
struct TextureLevel
{
    const std::uint8_t *pixels = nullptr;
    int width = 0;
    int height = 0;
    std::ptrdiff_t stride = 0;
};

// Level 0 is the full size; each further level halves both sides (never below 1).
struct MipChain
{
    const TextureLevel *levels = nullptr;
    int count = 0;
};

// One byte of coverage a pixel.
struct CoverageImage
{
    std::uint8_t *pixels = nullptr;
    int width = 0;
    int height = 0;
    std::ptrdiff_t stride = 0;
};

} // namespace mesh_raster
