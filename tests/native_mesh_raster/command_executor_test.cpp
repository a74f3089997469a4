/*
 * Records command buffers by hand, runs them through executeCommandBuffer, then reads back the
 * target's pixels, the buffer's status and the device's counters. Recording owns the device,
 * target, atlases and buffer of one run; rectangle() appends a mesh and returns its index, which
 * then serves as a mask for another mesh or as an entry for draw(). A test sets up the mask buffer
 * if it needs one, records, then executes once, since a buffer already completed is refused. The
 * last test leaves the executor aside and checks how textures are counted on their device.
 */
#include "command_executor.h"
#include "soft_objects.h"

#include "raster_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <tuple>

using namespace mesh_raster;
using namespace native_mesh_raster_test;

namespace {

// A device, a BGRA target, a pass that clears it and a command buffer to record into by hand.
struct Recording
{
    // The target starts as 0xFF bytes while the pass clears to zero, so a run that clears can be
    // told from one that never touched the memory. The buffer keeps a pointer to the pass member,
    // so a Recording must stay where it was built.
    explicit Recording(int side = 8)
    {
        initialiseDevice(device);
        target.reset(createTexture(&device, OV_SOFT_FORMAT_BGRA8, side, side));
        // Something to clear away.
        std::memset(target->levels[0].pixels, 0xFF, std::size_t(side) * side * 4);
        pass.colour = target.get();
        pass.colourLoad = OV_SOFT_LOAD_CLEAR;
        buffer.reset(createCommandBuffer(&device));
        buffer->pass = &pass;
        const float viewport[6] = {0, 0, float(side), float(side), 0, 1};
        std::copy(viewport, viewport + 6, buffer->viewport);
    }
    // The body runs before the members go, so the mask buffer is released while the device still
    // exists.
    ~Recording() { releaseMaskBuffer(device); }

    // An atlas of rows, top row first, each row one colour across `width` texels.
    OvSoftTexture *atlas(const std::vector<Pixel> &rows, int width = 1)
    {
        TexturePtr texture(createTexture(&device, OV_SOFT_FORMAT_RGBA8, width, int(rows.size())));
        for (std::size_t y = 0; y < rows.size(); ++y) {
            for (int x = 0; x < width; ++x) {
                for (int c = 0; c < 4; ++c)
                    texture->levels[0].pixels[y * texture->levels[0].stride + 4 * x + c] = std::uint8_t(rows[y][c]);
            }
        }
        // The list holds owning pointers, so the textures stay put when it grows and pointers
        // handed out earlier remain good.
        atlases.push_back(std::move(texture));
        return atlases.back().get();
    }

    // A rectangle in clip space with the whole atlas across it (v counting up).
    std::uint32_t rectangle(const OvSoftTexture *texture, float x0, float y0, float x1, float y1,
                            std::vector<std::uint32_t> masks = {}, std::uint32_t flags = 0)
    {
        // The counts read before each append are the positions where the new entries land, which
        // the mesh below stores as its ranges.
        const std::uint32_t first = buffer->vertexCount;
        // Four numbers a corner: x, y, u, v.
        const float corners[16] = {x0, y0, 0, 0, x1, y0, 1, 0, x1, y1, 1, 1, x0, y1, 0, 1};
        std::memcpy(appendVertices(*buffer, 4), corners, sizeof corners);
        const std::uint32_t firstIndex = buffer->indexCount;
        // Counted from the mesh's own first vertex, so the same six serve however many vertices
        // came before.
        const std::uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
        std::memcpy(appendIndices(*buffer, 6), indices, sizeof indices);
        const std::uint32_t firstMask = buffer->maskCount;
        // An empty list may have a null data pointer, which memcpy must not be given even for zero
        // bytes.
        if (!masks.empty())
            std::memcpy(appendMasks(*buffer, std::uint32_t(masks.size())), masks.data(), masks.size() * 4);
        const std::uint32_t index = buffer->meshCount;
        OvSoftMesh &mesh = *appendMesh(*buffer);
        mesh.texture = texture;
        mesh.firstVertex = first;
        mesh.vertexCount = 4;
        mesh.firstIndex = firstIndex;
        mesh.indexCount = 6;
        mesh.firstMask = firstMask;
        mesh.maskCount = std::uint32_t(masks.size());
        mesh.flags = flags;
        mesh.opacity = 1;
        for (int c = 0; c < 4; ++c)
            mesh.multiplyColor[c] = 1;
        return index;
    }

    // Takes indices returned by rectangle(), in drawing order. A second call adds to the list
    // rather than replacing it.
    void draw(std::initializer_list<std::uint32_t> meshes)
    {
        std::copy(meshes.begin(), meshes.end(), appendDraws(*buffer, std::uint32_t(meshes.size())));
    }

    // Records the same size as the device's buffer gets, because the executor refuses a recording
    // that claims a larger one.
    void withMaskBuffer(int side)
    {
        ensureMaskBuffer(device, side, side);
        buffer->maskWidth = buffer->maskHeight = side;
    }

    // Swaps the BGRA bytes so that tests compare in R, G, B, A order. Row 0 is the top row.
    Pixel at(int x, int y) const
    {
        const std::uint8_t *p = target->levels[0].pixels + y * target->levels[0].stride + 4 * x;
        return {p[2], p[1], p[0], p[3]};
    }

    // Declared first so that it is destroyed last: the textures below are counted on it until they
    // go.
    OvSoftDevice device{};
    TexturePtr target;
    std::vector<TexturePtr> atlases;
    OvSoftRenderPass pass{};
    CommandBufferPtr buffer;
};

const Pixel kClear{0, 0, 0, 0};
const Pixel kRed{255, 0, 0, 255};
const Pixel kGreen{0, 255, 0, 255};
const Pixel kBlue{0, 0, 255, 255};

} // namespace

TEST(CommandExecutor, ClearsThenDrawsIntoTheViewportWithTheAtlasUpright)
{
    Recording recording;
    // The model's v counts up from the atlas's bottom row: the top of the rectangle shows the
    // atlas's first row.
    const OvSoftTexture *atlas = recording.atlas({kRed, kBlue});
    recording.draw({recording.rectangle(atlas, -1, -1, 0, 1)});
    // Four columns from x = 2. Clip x from -1 to 0 is the left half of them, so the rectangle
    // covers columns 2 and 3.
    const float viewport[4] = {2, 0, 4, 8};
    std::copy(viewport, viewport + 4, recording.buffer->viewport);
    ClipRect drawn{-1, -1, -1, -1};
    ASSERT_TRUE(executeCommandBuffer(*recording.buffer, &drawn));
    EXPECT_EQ(recording.buffer->status, OV_SOFT_STATUS_COMPLETED);
    EXPECT_EQ(recording.device.committedBuffers, 1);
    // The rectangle's columns and a pixel more on its right; the viewport cuts the rest.
    EXPECT_EQ(std::tuple(drawn.x0, drawn.y0, drawn.x1, drawn.y1), std::tuple(2, 0, 5, 8));
    for (int y = 0; y < 8; ++y) {
        SCOPED_TRACE(y);
        expectPixelNear(recording.at(1, y), kClear, 0);
        expectPixelNear(recording.at(4, y), kClear, 0);
    }
    // Two texels stretch over eight rows, so rows 0, 1 and 7 lie beyond the outer texel centres,
    // where sampling is clamped and the colours are pure.
    expectPixelNear(recording.at(2, 0), kRed);
    expectPixelNear(recording.at(3, 1), kRed);
    expectPixelNear(recording.at(2, 7), kBlue);
}

TEST(CommandExecutor, MasksClipAndInvertedMasksCutOut)
{
    // A white mask over the left half, reaching past the target above, below and to the left;
    // green drawn through it, blue through its inverse. A mask set wider than the buffer (33
    // pixels into 8) is squeezed into it and read back scaled: its own edge blurs, but where
    // the target cuts it off it stays whole.
    for (int bufferSide : {512, 8}) {
        SCOPED_TRACE(bufferSide);
        Recording recording(64);
        recording.withMaskBuffer(bufferSide);
        // Clip x from -1.5 to 0 is pixels -16 to 32 of 64; cut at the target, with a pixel more on
        // the right, that leaves 33 columns.
        const std::uint32_t mask = recording.rectangle(recording.atlas({{255, 255, 255, 255}}), -1.5f, -1.5f, 0, 1.5f);
        const std::uint32_t clipped = recording.rectangle(recording.atlas({kGreen}), -1, -1, 1, 1, {mask});
        const std::uint32_t shown = recording.rectangle(recording.atlas({kBlue}), -1, -1, 1, 1, {mask},
                                                        OV_SOFT_MESH_INVERTED_MASK);
        recording.draw({clipped, shown}); // the mask itself is only read, never drawn
        ASSERT_TRUE(executeCommandBuffer(*recording.buffer));
        for (int y : {0, 1, 30, 62, 63}) {
            SCOPED_TRACE(y);
            // The mask's edge is at column 32. In the squeezed buffer a mask texel spans about
            // four pixels, so columns 20 and 45 lie clear of the blur.
            expectPixelNear(recording.at(0, y), kGreen);
            expectPixelNear(recording.at(20, y), kGreen);
            expectPixelNear(recording.at(45, y), kBlue);
            expectPixelNear(recording.at(63, y), kBlue);
        }
        if (bufferSide == 512) {
            // At 512 the mask fits unscaled, so its edge is exact to the pixel.
            expectPixelNear(recording.at(31, 5), kGreen, 0);
            expectPixelNear(recording.at(32, 5), kBlue, 0);
        }
    }
}

TEST(CommandExecutor, RefusesRecordingsItCannotDrawAsRecorded)
{
    struct Case
    {
        const char *name;
        std::function<void(Recording &)> spoil;
    } cases[] = {
        {"no pass", [](Recording &r) { r.buffer->pass = nullptr; }},
        {"a depth target as colour", [](Recording &r) { r.target->format = OV_SOFT_FORMAT_DEPTH32F; }},
        {"a viewport that is not a number", [](Recording &r) { r.buffer->viewport[2] = std::nanf(""); }},
        {"an empty viewport", [](Recording &r) { r.buffer->viewport[3] = 0; }},
        {"a draw of no mesh", [](Recording &r) { r.draw({7}); }},
        {"a mask of no mesh", [](Recording &r) { r.buffer->masks[0] = 9; }},
        {"vertices past the list", [](Recording &r) { r.buffer->meshes[1].vertexCount = 40; }},
        {"indices past the list", [](Recording &r) { r.buffer->meshes[1].firstIndex = 10; }},
        {"masks without the device's buffer", [](Recording &r) { releaseMaskBuffer(r.device); }},
        {"a mask buffer smaller than recorded", [](Recording &r) { r.buffer->maskWidth = 1024; }},
        {"a buffer already run", [](Recording &r) { r.buffer->status = OV_SOFT_STATUS_COMPLETED; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Recording recording;
        recording.withMaskBuffer(16);
        // The mask becomes mesh 0 and the drawn rectangle mesh 1, with 8 vertices, 12 indices and
        // one mask in the lists. The cases spoil entries by those numbers: firstIndex 10 plus 6
        // indices ends at 16, past the 12 recorded.
        const std::uint32_t mask = recording.rectangle(recording.atlas({kRed}), -1, -1, 0, 1);
        recording.draw({recording.rectangle(recording.atlas({kBlue}), -1, -1, 1, 1, {mask})});
        c.spoil(recording);
        // The whole recording has to be checked before the pass starts, or the target would
        // already be cleared by the time a bad mesh turns up.
        EXPECT_FALSE(executeCommandBuffer(*recording.buffer));
        EXPECT_EQ(recording.buffer->status, OV_SOFT_STATUS_ERROR);
        EXPECT_EQ(recording.device.failedBuffers, 1);
        EXPECT_EQ(recording.device.committedBuffers, 0);
        // Nothing was cleared or drawn.
        EXPECT_EQ(recording.target->levels[0].pixels[0], 0xFF);
    }
}

TEST(CommandExecutor, TexturesAreCountedOnTheirDevice)
{
    OvSoftDevice device{};
    initialiseDevice(device);
    {
        TexturePtr atlas(createTexture(&device, OV_SOFT_FORMAT_RGBA8, 1024, 512));
        ASSERT_TRUE(atlas);
        EXPECT_EQ(device.liveTextureBytes, 1024 * 512 * 4);
        ASSERT_TRUE(generateMipmaps(*atlas));
        EXPECT_EQ(atlas->levelCount, 11);
        // Eleven levels from 1024 x 512 down to 2 x 1 and 1 x 1 hold 699051 texels of four bytes.
        EXPECT_EQ(device.liveTextureBytes, 2796204);
        std::uint8_t pixels[16] = {};
        TexturePtr view(wrapTexture(&device, OV_SOFT_FORMAT_BGRA8, 2, 2, 8, pixels));
        EXPECT_EQ(device.liveTextures, 2);
        EXPECT_EQ(device.liveTextureBytes, 2796204); // a view owns no pixels
        // A refused size yields a null pointer and must not be counted, or the totals below would
        // not return to zero.
        EXPECT_FALSE(createTexture(&device, OV_SOFT_FORMAT_RGBA8, 4097, 1));
        EXPECT_FALSE(createTexture(&device, OV_SOFT_FORMAT_RGBA8, 0, 1));
    }
    EXPECT_EQ(device.liveTextures, 0);
    EXPECT_EQ(device.liveTextureBytes, 0);
}
