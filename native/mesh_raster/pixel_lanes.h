#pragma once

#include <cstdint>
#include <cstring>

#define MESH_RASTER_INLINE inline __attribute__((always_inline))

// Pixels as 32-bit words, two 8-bit channels at a time in the 16-bit lanes of kLanes: bytes 0
// and 2, then bytes 1 and 3 shifted down by 8. Every vector variant of the rasteriser computes
// exactly these, lane by lane.
namespace mesh_raster::detail {

constexpr std::uint32_t kLanes = 0x00FF00FFu;

MESH_RASTER_INLINE std::uint32_t loadWord(const std::uint8_t *p)
{
    std::uint32_t word;
    std::memcpy(&word, p, 4);
    return word;
}

MESH_RASTER_INLINE void storeWord(std::uint8_t *p, std::uint32_t word)
{
    std::memcpy(p, &word, 4);
}

// a (1 - w) + b w with w in 1/256 steps (0..256), both lanes at once, rounded.
MESH_RASTER_INLINE std::uint32_t mixLanes(std::uint32_t a, std::uint32_t b, std::uint32_t w)
{
    return ((a * (256u - w) + b * w + 0x00800080u) >> 8) & kLanes;
}

// x * f / 255 in both lanes, rounded, for f in 0..255.
MESH_RASTER_INLINE std::uint32_t scaleLanes255(std::uint32_t x, std::uint32_t f)
{
    std::uint32_t t = x * f + 0x00800080u;
    return ((t + ((t >> 8) & kLanes)) >> 8) & kLanes;
}

// x * k / 256 in both lanes, rounded, for k in 0..256.
MESH_RASTER_INLINE std::uint32_t scaleLanes256(std::uint32_t x, std::uint32_t k)
{
    return ((x * k + 0x00800080u) >> 8) & kLanes;
}

// a + b in both lanes, each lane held at 255.
MESH_RASTER_INLINE std::uint32_t addLanesSaturated(std::uint32_t a, std::uint32_t b)
{
    std::uint32_t sum = a + b;
    const std::uint32_t carry = sum & 0x01000100u;
    sum |= carry - (carry >> 8);
    return sum & kLanes;
}

MESH_RASTER_INLINE std::uint32_t swapRedAndBlue(std::uint32_t rgba)
{
    return (rgba & 0xFF00FF00u) | ((rgba & 0xFFu) << 16) | ((rgba >> 16) & 0xFFu);
}

} // namespace mesh_raster::detail
