/*
 * Draws small meshes into canvases held in memory and compares chosen pixels with values worked
 * out by hand. The first tests use flat textures on a quad to check blending, tinting, opacity and
 * masks; the next ones check sampling and the choice of mip level. The remaining tests are about
 * coverage: countHits() turns the target into a counter, so a gap reads 0 and a pixel drawn twice
 * reads 2. The last test gives drawMesh input that must leave the canvas blank.
 */
#include "raster_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace mesh_raster;
using namespace native_mesh_raster_test;

// Colours are premultiplied, so normal blending is source + target * (1 - source alpha): red is 60
// + 100 * 135/255 = 113. Canvas multiply over half cover adds three parts, source * target, source
// * (1 - target alpha) and target * (1 - source alpha): red is 12 + 30 + 26 = 68, and alpha is 120
// + 128 * 135/255 = 188.
TEST(MeshDrawer, BlendsPremultipliedFragments)
{
    // Texel (60, 30, 0, 120) over (100, 150, 200, 255), and over nothing.
    const Texture texel = Texture::solid(4, {60, 30, 0, 120});
    struct Case
    {
        const char *name;
        Blend blend;
        Pixel over;
        Pixel expected;
    } cases[] = {
        {"normal", Blend::Normal, {100, 150, 200, 255}, {113, 109, 106, 255}},
        {"additive", Blend::Additive, {100, 150, 200, 255}, {160, 180, 200, 255}},
        {"multiplicative", Blend::Multiplicative, {100, 150, 200, 255}, {76, 97, 106, 255}},
        {"normal over nothing", Blend::Normal, {0, 0, 0, 0}, {60, 30, 0, 120}},
        // Light and shade keep the target's alpha: over nothing they leave colour without cover
        // (light to add over whatever lies behind) or nothing at all.
        {"additive over nothing", Blend::Additive, {0, 0, 0, 0}, {60, 30, 0, 0}},
        {"multiplicative over nothing", Blend::Multiplicative, {0, 0, 0, 0}, {0, 0, 0, 0}},
        // The canvas's modes compose alpha too; over an opaque target they agree with the kit's.
        {"canvas plus", Blend::CanvasPlus, {100, 150, 200, 255}, {160, 180, 200, 255}},
        {"canvas multiply", Blend::CanvasMultiply, {100, 150, 200, 255}, {76, 97, 106, 255}},
        {"canvas plus over nothing", Blend::CanvasPlus, {0, 0, 0, 0}, {60, 30, 0, 120}},
        {"canvas multiply over nothing", Blend::CanvasMultiply, {0, 0, 0, 0}, {60, 30, 0, 120}},
        {"canvas plus over half cover", Blend::CanvasPlus, {50, 50, 50, 128}, {110, 80, 50, 248}},
        {"canvas multiply over half cover", Blend::CanvasMultiply, {50, 50, 50, 128}, {68, 47, 26, 188}},
    };
    for (const Case &c : cases) {
        for (ChannelOrder order : {ChannelOrder::Rgba, ChannelOrder::Bgra}) {
            SCOPED_TRACE(std::string(c.name) + (order == ChannelOrder::Bgra ? " BGRA" : " RGBA"));
            Canvas canvas(4, 4, c.over, order);
            Shading shading;
            shading.blend = c.blend;
            // The quad and the texture are flat, so one pixel away from the edges stands for the
            // rest.
            drawMesh(canvas.surface(), canvas.whole(), Quad(0, 0, 4, 4).view(), texel.chain(), shading);
            expectPixelNear(canvas.at(1, 2), c.expected);
        }
    }
}

TEST(MeshDrawer, MultiplyAndScreenColoursThenOpacity)
{
    // Straight colour (0.8, 0.4, 0.2): times (0.5, 1, 0.25) gives (0.4, 0.4, 0.05); screened
    // with (0.2, 0, 0.5) it becomes (0.52, 0.4, 0.525).
    const Texture texel = Texture::solid(2, {204, 102, 51, 255});
    Shading shading;
    const float multiply[3] = {0.5f, 1.0f, 0.25f}, screen[3] = {0.2f, 0.0f, 0.5f};
    std::copy(multiply, multiply + 3, shading.multiply);
    std::copy(screen, screen + 3, shading.screen);
    // Opacity scales colour and alpha together after the tint: 0.52 * 255 = 133 in red becomes 66
    // at half opacity, with alpha 128. At zero the cleared target stays as it was.
    struct Case
    {
        float opacity;
        Pixel expected;
    } cases[] = {{1.0f, {133, 102, 134, 255}}, {0.5f, {66, 51, 67, 128}}, {0.0f, {0, 0, 0, 0}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.opacity);
        Canvas canvas(2, 2);
        shading.opacity = c.opacity;
        drawMesh(canvas.surface(), canvas.whole(), Quad(0, 0, 2, 2).view(), texel.chain(), shading);
        expectPixelNear(canvas.at(0, 0), c.expected);
    }
    // Opacity alone scales a premultiplied texel as a whole.
    Canvas plain(2, 2);
    // The default tint leaves the texel alone, so (200, 100, 40, 200) comes out as an exact
    // quarter.
    Shading half;
    half.opacity = 0.25f;
    drawMesh(plain.surface(), plain.whole(), Quad(0, 0, 2, 2).view(), Texture::solid(2, {200, 100, 40, 200}).chain(),
             half);
    expectPixelNear(plain.at(1, 1), {50, 25, 10, 50});
}

TEST(MeshDrawer, MaskCoverageAndItsInverse)
{
    std::vector<std::uint8_t> coverage{0, 64, 192, 255};
    const Texture white = Texture::solid(2, {255, 255, 255, 255});
    for (bool inverted : {false, true}) {
        SCOPED_TRACE(inverted ? "inverted" : "plain");
        Canvas canvas(4, 1);
        // One mask texel to a target pixel, starting at the target's corner, so pixel x reads
        // coverage[x] unblended. With an opaque white texel the four channels equal the coverage.
        MaskView mask{{coverage.data(), 4, 1, 4}, 0, 0, 1, 1, inverted};
        drawMesh(canvas.surface(), canvas.whole(), Quad(0, 0, 4, 1).view(), white.chain(), Shading{}, &mask);
        for (int x = 0; x < 4; ++x) {
            const int expected = inverted ? 255 - coverage[x] : coverage[x];
            expectPixelNear(canvas.at(x, 0), {expected, expected, expected, expected});
        }
    }

    // A mask squeezed to half size is read back bilinearly, with nothing past its edge.
    std::vector<std::uint8_t> half{0, 255};
    Canvas canvas(4, 1);
    // The 2 says that a mask texel spans two target pixels across. Pixel x then reads at (x + 0.5)
    // / 2 - 0.5: pixel 1 at 0.25 gives 64 and pixel 2 at 0.75 gives 191. Pixel 3 at 1.25 mixes a
    // quarter of the nothing past the edge, so it gives 191 too, where clamping would give 255.
    MaskView squeezed{{half.data(), 2, 1, 2}, 0, 0, 2, 1, false};
    drawMesh(canvas.surface(), canvas.whole(), Quad(0, 0, 4, 1).view(), white.chain(), Shading{}, &squeezed);
    const int expected[4] = {0, 64, 191, 191};
    for (int x = 0; x < 4; ++x)
        expectPixelNear(canvas.at(x, 0), {expected[x], expected[x], expected[x], expected[x]});
}

TEST(MeshDrawer, LaterMeshesDrawOverEarlierOnes)
{
    Canvas canvas(6, 2);
    drawMesh(canvas.surface(), canvas.whole(), Quad(0, 0, 4, 2).view(), Texture::solid(1, {255, 0, 0, 255}).chain(),
             Shading{});
    drawMesh(canvas.surface(), canvas.whole(), Quad(2, 0, 6, 2).view(), Texture::solid(1, {0, 0, 255, 255}).chain(),
             Shading{});
    expectPixelNear(canvas.at(1, 0), {255, 0, 0, 255}, 0);
    // Column 3 lies in both quads, and the second is opaque, so nothing of the first may remain.
    expectPixelNear(canvas.at(3, 1), {0, 0, 255, 255}, 0);
    expectPixelNear(canvas.at(5, 0), {0, 0, 255, 255}, 0);
}

TEST(MeshDrawer, SamplesBilinearlyClampedToTheEdge)
{
    // Red | blue, two texels stretched over eight pixels.
    std::vector<std::uint8_t> pixels{255, 0, 0, 255, 0, 0, 255, 255};
    const TextureLevel level{pixels.data(), 2, 1, 8};
    Canvas canvas(8, 1);
    // Pixel x reads at (x + 0.5) / 4 - 0.5 in texels. Pixels 0 and 1 fall before the first texel's
    // centre and pixel 7 past the second's, so they are clamped to pure colours; pixel 4 is 0.625
    // of the way to blue.
    drawMesh(canvas.surface(), canvas.whole(), Quad(0, 0, 8, 1).view(), {&level, 1}, Shading{});
    expectPixelNear(canvas.at(0, 0), {255, 0, 0, 255});
    expectPixelNear(canvas.at(1, 0), {255, 0, 0, 255});
    expectPixelNear(canvas.at(3, 0), {159, 0, 96, 255}); // 0.375 of the way
    expectPixelNear(canvas.at(4, 0), {96, 0, 159, 255});
    expectPixelNear(canvas.at(7, 0), {0, 0, 255, 255});
}

TEST(MeshDrawer, ChoosesTheMipLevelThatFitsTheTriangle)
{
    // Each level its own colour, so the pixel tells which level was read.
    const Texture chain({{16, {255, 0, 0, 255}},
                         {8, {0, 255, 0, 255}},
                         {4, {0, 0, 255, 255}},
                         {2, {255, 255, 255, 255}},
                         {1, {128, 128, 128, 255}}});
    // The full level has 16 texels a side, so a square of side s reads 16 / s texels a pixel. The
    // level steps up only once that ratio reaches the next power of two: side 5 gives 3.2 and
    // stays on the second level, side 4 gives 4 and moves to the third.
    struct Case
    {
        float side;
        Pixel expected;
    } cases[] = {
        {32, {255, 0, 0, 255}},  // magnified: the full level
        {16, {255, 0, 0, 255}},
        {9, {255, 0, 0, 255}},   // 1.78 texels a pixel: not yet the next level
        {8, {0, 255, 0, 255}},
        {5, {0, 255, 0, 255}},
        {4, {0, 0, 255, 255}},
        {2, {255, 255, 255, 255}},
        {1, {128, 128, 128, 255}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.side);
        Canvas canvas(32, 32);
        drawMesh(canvas.surface(), canvas.whole(), Quad(0, 0, c.side, c.side).view(), chain.chain(), Shading{});
        // Pixel (0, 0) is inside the smallest square as well, so one probe serves every case. No
        // tolerance: a blend of two levels would fail.
        expectPixelNear(canvas.at(0, 0), c.expected, 0);
    }
}

namespace {

// Counts the hits of every pixel: an additive texel of 1 over nothing.
Canvas countHits(int width, int height, const std::vector<MeshVertex> &vertices, const std::vector<std::uint16_t> &indices)
{
    Canvas canvas(width, height);
    Shading additive;
    // Additive blending sums the colour and leaves the target's alpha at zero, so callers read the
    // count from the red channel.
    additive.blend = Blend::Additive;
    drawMesh(canvas.surface(), canvas.whole(),
             {vertices.data(), int(vertices.size()), indices.data(), int(indices.size())},
             Texture::solid(1, {1, 1, 1, 1}).chain(), additive);
    return canvas;
}

} // namespace

TEST(MeshDrawer, SharedEdgesLeaveNoSeamAndNoDoubleHit)
{
    // A rectangle cut into a jittered grid; alternate triangles wound the other way round.
    const float left = 2.3f, top = 1.1f, right = 29.7f, bottom = 30.6f;
    const int columns = 6, rows = 5;
    std::vector<MeshVertex> vertices;
    // A fixed seed and a hand-written generator give the same grid on every run and platform, so a
    // failing pixel can be found again.
    unsigned seed = 12345;
    const auto jitter = [&seed] {
        seed = seed * 1103515245u + 12345u;
        // Up to 1.7 pixels either way, against cells about 4.6 wide and 5.9 high, so neighbours
        // keep their order along rows and columns.
        return (float((seed >> 16) & 0x7FFF) / 32767.0f - 0.5f) * 3.4f;
    };
    for (int r = 0; r <= rows; ++r) {
        for (int c = 0; c <= columns; ++c) {
            float x = left + (right - left) * c / columns, y = top + (bottom - top) * r / rows;
            // Both offsets are drawn for every vertex, but rim vertices ignore the one that would
            // move them off the rim. The outline therefore stays an exact rectangle, which the
            // check of the pixels relies on.
            const float dx = jitter(), dy = jitter();
            if (c > 0 && c < columns)
                x += dx;
            if (r > 0 && r < rows)
                y += dy;
            vertices.push_back({x, y, 0.5f, 0.5f});
        }
    }
    std::vector<std::uint16_t> indices;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            // Vertices lie row by row, seven to a row, one more than the columns: at(1, 0) is 7.
            const auto at = [columns](int rr, int cc) { return std::uint16_t(rr * (columns + 1) + cc); };
            const std::uint16_t a = at(r, c), b = at(r, c + 1), d = at(r + 1, c), e = at(r + 1, c + 1);
            // Both branches cut the cell along a-e and wind its two triangles opposite ways; the
            // second branch reverses both. Coverage must not depend on the winding.
            if ((r + c) % 2)
                indices.insert(indices.end(), {a, b, e, a, d, e});
            else
                indices.insert(indices.end(), {a, e, b, d, a, e});
        }
    }
    const Canvas hits = countHits(32, 32, vertices, indices);
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            // A pixel belongs to the rectangle if its centre does: columns 2 to 29 and rows 1 to
            // 30. Inside, 0 would be a seam and 2 a double hit.
            const bool inside = x + 0.5f > left && x + 0.5f < right && y + 0.5f > top && y + 0.5f < bottom;
            ASSERT_EQ(hits.at(x, y)[0], inside ? 1 : 0) << "pixel " << x << ", " << y;
        }
    }
}

TEST(MeshDrawer, EdgesThroughPixelCentresBelongToOneTriangle)
{
    // A fan around a pixel centre whose rim vertices are pixel centres too: every inner edge
    // runs exactly through centres, horizontally, vertically and diagonally.
    const std::vector<MeshVertex> vertices{{8.5f, 8.5f, 0, 0},  {2.5f, 2.5f, 0, 0},  {8.5f, 1.5f, 0, 0},
                                           {14.5f, 2.5f, 0, 0}, {15.5f, 8.5f, 0, 0}, {14.5f, 14.5f, 0, 0},
                                           {8.5f, 15.5f, 0, 0}, {2.5f, 14.5f, 0, 0}, {1.5f, 8.5f, 0, 0}};
    std::vector<std::uint16_t> indices;
    for (std::uint16_t i = 1; i <= 8; ++i)
        indices.insert(indices.end(), {0, i, std::uint16_t(i % 8 + 1)});
    const Canvas hits = countHits(17, 17, vertices, indices);
    int covered = 0;
    for (int y = 0; y < 17; ++y) {
        for (int x = 0; x < 17; ++x) {
            ASSERT_LE(hits.at(x, y)[0], 1) << "pixel " << x << ", " << y << " drawn twice";
            covered += hits.at(x, y)[0];
        }
    }
    // The centre and the inner edges are covered exactly once.
    EXPECT_EQ(hits.at(8, 8)[0], 1);
    // Stops at 5, short of the rim vertices 6 pixels away on the diagonals and 7 on the axes,
    // since who owns a rim pixel is not settled here.
    for (int d = 1; d <= 5; ++d) {
        EXPECT_EQ(hits.at(8 + d, 8)[0], 1);
        EXPECT_EQ(hits.at(8 - d, 8)[0], 1);
        EXPECT_EQ(hits.at(8, 8 + d)[0], 1);
        EXPECT_EQ(hits.at(8, 8 - d)[0], 1);
        EXPECT_EQ(hits.at(8 + d, 8 + d)[0], 1);
        EXPECT_EQ(hits.at(8 - d, 8 - d)[0], 1);
    }
    // The limit of one hit would also hold for a blank canvas. The fan's area is 168 pixels, so a
    // count above 150 shows that it was really filled.
    EXPECT_GT(covered, 150);
}

TEST(MeshDrawer, HugeTrianglesAreClippedWithoutLosingPixels)
{
    // Two triangles reaching millions of pixels past the target: their shared diagonal crosses
    // it, and every pixel is still covered once.
    const std::vector<MeshVertex> vertices{
        {-3.0e6f, -2.0e6f, 0, 0}, {4.0e6f, -2.5e6f, 1, 0}, {3.0e6f, 5.0e6f, 1, 1}, {-4.0e6f, 2.0e6f, 0, 1}};
    const Canvas hits = countHits(9, 7, vertices, {0, 1, 2, 0, 2, 3});
    for (int y = 0; y < 7; ++y) {
        for (int x = 0; x < 9; ++x)
            ASSERT_EQ(hits.at(x, y)[0], 1) << "pixel " << x << ", " << y;
    }
    // Corners near the float limit: clipping must not cancel its way past the guard band (the
    // edge products would overflow) nor overflow itself.
    const std::vector<MeshVertex> extreme{
        {-3.0e38f, -1.0e30f, 0, 0}, {3.0e38f, -2.0e30f, 1, 0}, {1.0e3f, 3.0e38f, 1, 1}, {-1.0e30f, 2.5e38f, 0, 1}};
    // The first two corners are 6e38 apart, more than a float can hold, so even their plain
    // difference overflows. Only the middle pixel is checked here.
    const Canvas extremeHits = countHits(9, 7, extreme, {0, 1, 2, 0, 2, 3});
    EXPECT_EQ(extremeHits.at(4, 3)[0], 1);
}

TEST(MeshDrawer, RefusesWhatItCannotDraw)
{
    const Texture texel = Texture::solid(1, {255, 255, 255, 255});
    const float nan = std::nanf("");
    // drawMesh reports nothing back, so refusal shows as an untouched canvas: an opaque white
    // texel drawn anywhere would leave alpha 255. Index 3 is the first one past three vertices,
    // and two indices make no whole triangle.
    struct Case
    {
        const char *name;
        std::vector<MeshVertex> vertices;
        std::vector<std::uint16_t> indices;
    } cases[] = {
        {"index past the vertices", {{0, 0, 0, 0}, {4, 0, 0, 0}, {4, 4, 0, 0}}, {0, 1, 3}},
        {"no area", {{0, 0, 0, 0}, {2, 2, 0, 0}, {4, 4, 0, 0}}, {0, 1, 2}},
        {"not a number", {{0, 0, 0, 0}, {nan, 0, 0, 0}, {4, 4, 0, 0}}, {0, 1, 2}},
        {"a lone index pair", {{0, 0, 0, 0}, {4, 0, 0, 0}, {4, 4, 0, 0}}, {0, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Canvas canvas(4, 4);
        drawMesh(canvas.surface(), canvas.whole(),
                 {c.vertices.data(), int(c.vertices.size()), c.indices.data(), int(c.indices.size())}, texel.chain(),
                 Shading{});
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 4; ++x)
                ASSERT_EQ(canvas.at(x, y)[3], 0);
        }
    }
}
