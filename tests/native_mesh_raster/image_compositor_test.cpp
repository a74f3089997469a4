/*
 * Composites a small flat image over a flat target at an offset that leaves one pixel of overlap,
 * and checks that pixel against hand-worked values and its neighbours for no change at all. Both
 * channel orders must give the same result.
 */
#include "image_compositor.h"

#include "raster_fixtures.h"

#include <gtest/gtest.h>

using namespace mesh_raster;
using namespace native_mesh_raster_test;

TEST(ImageCompositor, CompositesWhereTheImagesOverlapByEachMode)
{
    // A 2 x 2 image of (60, 30, 0, 120) with its top-left at (-1, 3) over a 4 x 4 target meets
    // it at (0, 3) alone.
    const Pixel ground{100, 150, 200, 255};
    struct Case
    {
        const char *name;
        Composite mode;
        Pixel expected;
    } cases[] = {
        {"source-over", Composite::SourceOver, {113, 109, 106, 255}},
        {"plus", Composite::Plus, {160, 180, 200, 255}},
        {"multiply", Composite::Multiply, {76, 97, 106, 255}},
        {"destination-in", Composite::DestinationIn, {47, 71, 94, 120}},
        {"destination-out", Composite::DestinationOut, {53, 79, 106, 135}},
    };
    for (const Case &c : cases) {
        for (ChannelOrder order : {ChannelOrder::Rgba, ChannelOrder::Bgra}) {
            SCOPED_TRACE(std::string(c.name) + (order == ChannelOrder::Bgra ? " BGRA" : " RGBA"));
            Canvas target(4, 4, ground, order);
            Canvas image(2, 2, {60, 30, 0, 120}, order);
            // The image's top-right pixel lands on (0, 3); its left column falls at x = -1 and its
            // lower row at y = 4, both outside.
            compositeImage(target.surface(), image.surface(), -1, 3, c.mode);
            expectPixelNear(target.at(0, 3), c.expected);
            for (const auto &[x, y] : {std::pair{1, 3}, std::pair{0, 2}, std::pair{3, 0}})
                expectPixelNear(target.at(x, y), ground, 0);
        }
    }
    // Nothing overlaps: nothing changes.
    Canvas target(4, 4, ground);
    Canvas image(2, 2, {0, 0, 0, 0});
    // A clear image would wipe whatever it covered in this mode, so even one column of wrong
    // overlap at x = 3 would show.
    compositeImage(target.surface(), image.surface(), 4, 0, Composite::DestinationIn);
    expectPixelNear(target.at(3, 0), ground, 0);
}
