#pragma once

#include "mesh_drawer.h"

#include <array>
#include <cstdint>
#include <vector>

namespace native_mesh_raster_test {

using Pixel = std::array<int, 4>;

// An RGBA or BGRA target of its own memory, filled with one pixel.
struct Canvas
{
    Canvas(int width, int height, Pixel fill = {0, 0, 0, 0},
           mesh_raster::ChannelOrder order = mesh_raster::ChannelOrder::Rgba);

    mesh_raster::Surface surface();
    mesh_raster::ClipRect whole() const { return {0, 0, width, height}; }
    // Channels in R, G, B, A order whatever the memory order.
    Pixel at(int x, int y) const;

    int width;
    int height;
    mesh_raster::ChannelOrder order;
    std::vector<std::uint8_t> bytes;
};

// A texture of levels given level by level (each a solid colour) or one solid level.
struct Texture
{
    explicit Texture(std::vector<std::pair<int, Pixel>> solidLevels);
    static Texture solid(int side, Pixel texel) { return Texture({{side, texel}}); }

    mesh_raster::MipChain chain() const { return {levels.data(), int(levels.size())}; }

    std::vector<std::vector<std::uint8_t>> storage;
    std::vector<mesh_raster::TextureLevel> levels;
};

// Two triangles over the rectangle, the whole texture across it.
struct Quad
{
    Quad(float x0, float y0, float x1, float y1);
    mesh_raster::MeshView view() const { return {vertices.data(), 4, indices.data(), 6}; }

    std::array<mesh_raster::MeshVertex, 4> vertices;
    std::array<std::uint16_t, 6> indices{0, 1, 2, 0, 2, 3};
};

void expectPixelNear(const Pixel &actual, const Pixel &expected, int tolerance = 1);

} // namespace native_mesh_raster_test
