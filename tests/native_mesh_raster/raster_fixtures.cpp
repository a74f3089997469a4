/*
 * Implements the canvases, textures and quads that the raster tests draw with. Pixels go in and
 * come out as R, G, B, A; a BGRA canvas swaps red and blue when filled and again when read, so one
 * expected value serves both orders.
 */
#include "raster_fixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace native_mesh_raster_test {

using namespace mesh_raster;

Canvas::Canvas(int width, int height, Pixel fill, ChannelOrder order)
    : width(width), height(height), order(order), bytes(std::size_t(width) * height * 4)
{
    for (int i = 0; i < width * height; ++i) {
        for (int c = 0; c < 4; ++c)
            bytes[4 * i + c] = std::uint8_t(fill[c]);
        if (order == ChannelOrder::Bgra)
            std::swap(bytes[4 * i], bytes[4 * i + 2]);
    }
}

Surface Canvas::surface()
{
    // The surface borrows the canvas's memory: drawing changes bytes directly, and the canvas must
    // outlive it.
    return {bytes.data(), width, height, width * 4, order};
}

Pixel Canvas::at(int x, int y) const
{
    const std::uint8_t *p = bytes.data() + 4 * (y * width + x);
    Pixel pixel{p[0], p[1], p[2], p[3]};
    if (order == ChannelOrder::Bgra)
        std::swap(pixel[0], pixel[2]);
    return pixel;
}

Texture::Texture(std::vector<std::pair<int, Pixel>> solidLevels)
{
    for (const auto &[side, texel] : solidLevels) {
        std::vector<std::uint8_t> pixels(std::size_t(side) * side * 4);
        for (std::size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = std::uint8_t(texel[i % 4]);
        storage.push_back(std::move(pixels));
    }
    // The levels point into storage, so a chain is good only while its Texture lives. Rows are
    // packed, four bytes a texel.
    for (std::size_t i = 0; i < storage.size(); ++i)
        levels.push_back({storage[i].data(), solidLevels[i].first, solidLevels[i].first, solidLevels[i].first * 4});
}

Quad::Quad(float x0, float y0, float x1, float y1)
    : vertices{{{x0, y0, 0, 0}, {x1, y0, 1, 0}, {x1, y1, 1, 1}, {x0, y1, 0, 1}}}
{
}

void expectPixelNear(const Pixel &actual, const Pixel &expected, int tolerance)
{
    // EXPECT rather than ASSERT, so one failure still reports the remaining channels.
    for (int c = 0; c < 4; ++c)
        EXPECT_LE(std::abs(actual[c] - expected[c]), tolerance)
            << "channel " << c << ": " << actual[c] << " against " << expected[c];
}

} // namespace native_mesh_raster_test
