/*
 * Exercises the GPU function table: scenes are created on a software device, rendered, given
 * atlases and destroyed. Each frame is recorded into a command buffer, and the tests read the
 * matrix, viewport and vertices back from there instead of comparing pixels. Scenes and the canvas
 * models made through the bridge draw on one kit, whose process-wide counters show what is still
 * alive. Failures leave a text that belongs to the calling thread, so several checks ask for it
 * from a second thread.
 */
#include "bridge_library.h"
#include "soft_frame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

using namespace native_cubism_bridge_test;

namespace {

// Runs work, if there is any, on a new thread and returns that thread's error text. The text is
// copied inside the thread because it belongs to it, and join() makes the copy complete before it
// is returned. Without work the thread has had no failure, so callers expect an empty string.
std::string lastErrorOnAnotherThread(const std::function<void()> &work = {})
{
    std::string text;
    std::thread([&] {
        if (work)
            work();
        text = gpu().lastError();
    }).join();
    return text;
}

// The counters cover the whole process, so every scene and canvas model must be released before
// this is called. A SoftFrame may still exist.
void expectNothingLeft()
{
    const OvKitProbe probe = kitProbe();
    EXPECT_EQ(probe.liveModels, 0);
    EXPECT_EQ(probe.liveRenderers, 0);
    EXPECT_EQ(probe.kitStarted, 0);
    EXPECT_EQ(probe.liveAllocations, 0);
}

} // namespace

TEST(GpuScene, TheTableIsOneConstantForTheWholeProcess)
{
    const OvGpuApi *table = bridge().gpuApi();
    ASSERT_NE(table, nullptr);
    // A byte copy taken before any scene exists, so that the comparison at the end shows a change
    // to any part of the table.
    unsigned char before[sizeof(OvGpuApi)];
    std::memcpy(before, table, sizeof before);
    // padding starts at 1 so that reading 0 proves the bytes were copied from the table.
    std::uint32_t version = 0, padding = 1;
    std::memcpy(&version, before, 4);
    std::memcpy(&padding, before + 4, 4);
    EXPECT_EQ(version, 1u);
    EXPECT_EQ(padding, 0u);
    // After the two 32-bit fields come five 8-byte pointers, at offsets 8, 16, 24, 32 and 40.
    for (std::size_t slot = 8; slot < 48; slot += 8) {
        void *function = nullptr;
        std::memcpy(&function, before + slot, sizeof function);
        EXPECT_NE(function, nullptr) << "slot at " << slot;
    }

    {
        // Creating and rendering a scene between the two looks at the table shows that using it
        // does not alter it.
        SoftFrame frame;
        SceneHandle scene = frame.create(fixtureFiles().rig);
        ASSERT_TRUE(scene);
        EXPECT_EQ(frame.render(scene.get(), 8, 8), 1);
    }
    const OvGpuApi *elsewhere = nullptr;
    std::thread([&] { elsewhere = bridge().gpuApi(); }).join();
    EXPECT_EQ(elsewhere, table);
    EXPECT_EQ(std::memcmp(before, table, sizeof before), 0);
}

TEST(GpuScene, RefusedModelsLeaveNothingBehind)
{
    const std::vector<std::uint8_t> garbage(64, 0x5A);
    struct Case
    {
        const char *name;
        std::vector<std::uint8_t> rig;
        int32_t length; // -1: the rig's size
        const char *error;
    } cases[] = {
        {"bytes of no model", garbage, -1, "Unsupported Cubism model"},
        {"a negative length", fixtureFiles().rig, std::numeric_limits<int32_t>::min(), "Unsupported Cubism model"},
        {"nothing above 0.01 opacity", readAsset("live2d/fixture/fixture_faint.ovmoc"), -1,
         "Model has no visible bounds"},
        {"no drawables", readAsset("live2d/fixture/fixture_no_drawables.ovmoc"), -1, "Model has no visible bounds"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SoftFrame frame;
        OvGpuBounds bounds;
        // The pattern makes any write to the bounds visible, even a write of zeros.
        std::memset(&bounds, 0xAB, sizeof bounds);
        // -1 is taken as the marker for the real size, which is why the negative-length case uses
        // the smallest int32_t instead.
        const int32_t length = c.length == -1 ? int32_t(c.rig.size()) : c.length;
        EXPECT_EQ(gpu().create(c.rig.data(), length, nullptr, 0, &frame.device(), &bounds), nullptr);
        EXPECT_STREQ(gpu().lastError(), c.error);
        EXPECT_EQ(lastErrorOnAnotherThread(), "");
        const auto *raw = reinterpret_cast<const unsigned char *>(&bounds);
        EXPECT_TRUE(std::all_of(raw, raw + sizeof bounds, [](unsigned char b) { return b == 0xAB; }))
            << "bounds written on failure";
        // The SoftFrame is still alive here, so the refused scene must already have given up
        // everything by itself.
        expectNothingLeft();
    }
}

TEST(GpuScene, ChecksEveryFrameAndStaysUsableAfterARefusal)
{
    SoftFrame soft;
    SceneHandle scene = soft.create(fixtureFiles().rig);
    ASSERT_TRUE(scene);
    // One element more than the 1,024 a frame may carry, so the refused count of 1,025 still has
    // real memory behind it.
    std::vector<const char *> ids(1025, "ParamProbeX");
    std::vector<double> values(1025, 1.0);
    std::vector<int32_t> blends(1025, OV_BLEND_SET);
    OvSoftRenderPass pass{};
    // The frames share the arrays, the command buffer and the pass through pointers, so a later
    // change to pass reaches frames that were built before it.
    auto frameOf = [&](int32_t count, int32_t width, int32_t height, double delta) {
        OvGpuFrame frame{};
        frame.ids = ids.data();
        frame.values = values.data();
        frame.blends = blends.data();
        frame.count = count;
        frame.width = width;
        frame.height = height;
        frame.delta = delta;
        frame.commandBuffer = &soft.commandBuffer();
        frame.renderPass = &pass;
        return frame;
    };
    // A frame that passes needs a target to record for.
    ASSERT_EQ(soft.render(scene.get(), 4000, 2000), 1);
    mesh_raster::TexturePtr target(mesh_raster::createTexture(&soft.device(), OV_SOFT_FORMAT_BGRA8, 8, 8));
    pass.colour = target.get();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    // Besides the limit on each side there is one on the area: 4,000 x 2,000 = 8,000,000 pixels
    // passes, while 4,000 x 2,001 is refused although both sides are allowed on their own. A
    // negative delta is accepted; only NaN and infinity are refused.
    struct Case
    {
        const char *name;
        OvGpuFrame frame;
        int32_t result;
    } cases[] = {
        {"1,024 parameters", frameOf(1024, 8, 8, 0.016), 1},
        {"1,025 parameters", frameOf(1025, 8, 8, 0.016), 0},
        {"a negative count", frameOf(-1, 8, 8, 0.016), 0},
        {"width 4,097", frameOf(0, 4097, 8, 0.016), 0},
        {"width 0", frameOf(0, 0, 8, 0.016), 0},
        {"height 4,097", frameOf(0, 8, 4097, 0.016), 0},
        {"4,000 x 2,001", frameOf(0, 4000, 2001, 0.016), 0},
        {"4,000 x 2,000", frameOf(0, 4000, 2000, 0.016), 1},
        {"delta NaN", frameOf(0, 8, 8, nan), 0},
        {"delta infinite", frameOf(0, 8, 8, infinity), 0},
        {"a negative delta", frameOf(0, 8, 8, -1.0), 1},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        double timings[2] = {-7, -7};
        // Each case starts with a command buffer that accepts commands, whatever the case before
        // it left behind.
        soft.commandBuffer().status = OV_SOFT_STATUS_RECORDING;
        EXPECT_EQ(gpu().render(scene.get(), &c.frame, timings), c.result);
        if (c.result) {
            EXPECT_GE(timings[0], 0);
            EXPECT_GE(timings[1], 0);
        } else {
            EXPECT_STREQ(gpu().lastError(), "Invalid GPU frame");
            EXPECT_EQ(timings[0], -7) << "timings written on failure";
        }
    }

    // Parameters are needed only when there are any.
    OvGpuFrame idle = frameOf(0, 8, 8, 0.016);
    // With a count of 0 the three arrays may be null; the frame after this one has a count of 1
    // and is refused for a single missing array.
    idle.ids = nullptr;
    idle.values = nullptr;
    idle.blends = nullptr;
    EXPECT_EQ(gpu().render(scene.get(), &idle, nullptr), 1);
    OvGpuFrame missing = frameOf(1, 8, 8, 0.016);
    missing.blends = nullptr;
    EXPECT_EQ(gpu().render(scene.get(), &missing, nullptr), 0);
    EXPECT_EQ(gpu().render(nullptr, &idle, nullptr), 0);
    EXPECT_EQ(gpu().render(scene.get(), nullptr, nullptr), 0);
    EXPECT_STREQ(gpu().lastError(), "Invalid GPU frame");

    // A kit failure speaks in the kit's words, and the scene draws the next frame.
    OvGpuFrame noPass = frameOf(0, 8, 8, 0.016);
    // A null pass gets through the frame checks and fails only inside the kit, hence a different
    // message from the refusals above.
    noPass.renderPass = nullptr;
    EXPECT_EQ(gpu().render(scene.get(), &noPass, nullptr), 0);
    EXPECT_STREQ(gpu().lastError(), "Renderer has no frame to draw into");
    // The same scene has to draw normally after all these failures.
    EXPECT_EQ(soft.render(scene.get(), 16, 16), 1);
    EXPECT_TRUE(soft.commit());
}

TEST(GpuScene, BindsAtlasesByIndex)
{
    SoftFrame soft;
    SceneHandle scene = soft.create(fixtureFiles().rig);
    ASSERT_TRUE(scene);
    mesh_raster::TexturePtr atlas(mesh_raster::createTexture(&soft.device(), OV_SOFT_FORMAT_RGBA8, 4, 4));
    struct Case
    {
        const char *name;
        OvGpuScene *scene;
        int32_t index;
        const OvSoftTexture *texture;
        int32_t result;
    } cases[] = {
        {"index 0", scene.get(), 0, atlas.get(), 1},
        {"index 1", scene.get(), 1, atlas.get(), 1},
        {"index -1", scene.get(), -1, atlas.get(), 0},
        {"no texture", scene.get(), 0, nullptr, 0},
        {"no scene", nullptr, 0, atlas.get(), 0},
        {"past the kit's atlases", scene.get(), 64, atlas.get(), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(gpu().bindTexture(c.scene, c.index, c.texture), c.result);
        // The text is checked only after a refusal, because a success leaves an older message in
        // place.
        if (!c.result) {
            EXPECT_STREQ(gpu().lastError(), "Invalid atlas");
        }
    }
}

TEST(GpuScene, FitsTheVisibleBoundsIntoTheTarget)
{
    SoftFrame soft;
    OvGpuBounds bounds{};
    // A quad with known corners, 2 wide and 4 high, centred on the origin so that both offsets
    // must come out as 0.
    SceneHandle scene = soft.create(quadRig(-1, -2, 1, 2), {}, &bounds);
    ASSERT_TRUE(scene) << gpu().lastError();
    EXPECT_EQ(bounds.minX, -1);
    EXPECT_EQ(bounds.minY, -2);
    EXPECT_EQ(bounds.maxX, 1);
    EXPECT_EQ(bounds.maxY, 2);
    EXPECT_EQ(bounds.meshCount, 1);
    EXPECT_EQ(bounds.padding, 0);
    ASSERT_EQ(soft.render(scene.get(), 400, 400), 1);
    // s = min(400 / 2, 400 / 4) x 0.94 = 94.
    const float *m = soft.commandBuffer().matrix;
    // The clip range is 2 wide, so the factor is 2 x 94 / 400 = 0.47. The target is square, so
    // both axes have the same factor.
    EXPECT_FLOAT_EQ(m[0], 0.47f);
    EXPECT_FLOAT_EQ(m[5], 0.47f);
    EXPECT_EQ(m[12], 0.0f);
    EXPECT_EQ(m[13], 0.0f);
    EXPECT_EQ(m[10], 1.0f);
    EXPECT_EQ(m[15], 1.0f);
    for (int i : {1, 2, 3, 4, 6, 7, 8, 9, 11, 14})
        EXPECT_EQ(m[i], 0.0f) << "m" << i;

    // Off-centre bounds are centred in a target of another aspect; the recorded vertices are
    // the model's, projected.
    SceneHandle fixture = soft.create(fixtureFiles().rig, {}, &bounds);
    ASSERT_TRUE(fixture);
    ASSERT_EQ(soft.render(fixture.get(), 300, 100), 1);
    m = soft.commandBuffer().matrix;
    // The smaller of the two ratios lets the whole model fit, and 0.94 leaves a margin around it.
    const double s = std::min(300 / (bounds.maxX - bounds.minX), 100 / (bounds.maxY - bounds.minY)) * 0.94;
    // One scale s serves both axes, but each is divided by its own side. At 300 x 100 the y factor
    // is three times the x factor, which keeps the model's proportions.
    EXPECT_FLOAT_EQ(m[0], float(2 * s / 300));
    EXPECT_FLOAT_EQ(m[5], float(2 * s / 100));
    EXPECT_FLOAT_EQ(m[12], float(-(bounds.maxX + bounds.minX) * s / 300));
    EXPECT_FLOAT_EQ(m[13], float((bounds.maxY + bounds.minY) * s / 100));
    const OvSoftCommandBuffer &recorded = soft.commandBuffer();
    ASSERT_EQ(recorded.meshCount, std::uint32_t(bounds.meshCount));
    // A recorded vertex is four floats, of which the first two are the projected x and y;
    // firstVertex counts vertices, so it is multiplied by 4.
    const float *probe = recorded.vertices + 4 * recorded.meshes[0].firstVertex;
    EXPECT_NEAR(probe[0], m[0] * -0.5f + m[12], 1e-6); // the probe's first corner, (-0.5, 0.5)
    EXPECT_NEAR(probe[1], m[5] * 0.5f + m[13], 1e-6);
    EXPECT_EQ(recorded.targetWidth, 300);
    EXPECT_EQ(recorded.viewport[2], 300.0f);
    EXPECT_EQ(recorded.viewport[3], 100.0f);
}

TEST(GpuScene, EveryFrameStartsFromTheSavedPose)
{
    SoftFrame soft;
    SceneHandle scene = soft.create(fixtureFiles().rig);
    ASSERT_TRUE(scene);
    // Fetches the command buffer on each call, so it reads the frame rendered last.
    const auto probeX = [&soft] {
        const OvSoftCommandBuffer &recorded = soft.commandBuffer();
        return recorded.vertices[4 * recorded.meshes[0].firstVertex];
    };
    ASSERT_EQ(soft.render(scene.get(), 64, 64), 1);
    const float rest = probeX();
    ASSERT_EQ(soft.render(scene.get(), 64, 64, {{"ParamProbeX", 10.0}}), 1);
    EXPECT_GT(probeX(), rest);
    ASSERT_EQ(soft.render(scene.get(), 64, 64), 1);
    // Exact equality: the 10 written in the frame before must leave no trace, not even a rounding
    // difference.
    EXPECT_EQ(probeX(), rest);
}

TEST(GpuScene, ScenesAndCanvasModelsShareTheKit)
{
    // Anything left alive by an earlier test would upset the exact counts below, so it is caught
    // here first.
    expectNothingLeft();
    gpu().destroy(nullptr);
    {
        // Declared before the scenes so that it is destroyed after them; their release still
        // reaches the device.
        SoftFrame soft;
        SceneHandle scene = soft.create(fixtureFiles().rig);
        ASSERT_TRUE(scene);
        SceneHandle second = soft.create(fixtureFiles().rig);
        ASSERT_TRUE(second);
        ModelHandle canvas = createFixture();
        ASSERT_TRUE(canvas);
        OvKitProbe probe = kitProbe();
        // Each scene accounts for one model and one renderer, while the canvas model has no
        // renderer: three models, two renderers.
        EXPECT_EQ(probe.liveModels, 3);
        EXPECT_EQ(probe.liveRenderers, 2);
        ASSERT_EQ(soft.render(scene.get(), 32, 32), 1);
        EXPECT_NE(soft.device().maskPixels, nullptr);

        scene.reset();
        EXPECT_EQ(kitProbe().liveRenderers, 1);
        // The mask pixels are shared by the scenes on this device, so they stay while the second
        // scene still needs them.
        EXPECT_NE(soft.device().maskPixels, nullptr);
        second.reset();
        // The last renderer takes the kit's state on the device with it; the canvas model
        // keeps the kit running.
        probe = kitProbe();
        EXPECT_EQ(probe.liveRenderers, 0);
        EXPECT_EQ(probe.kitStarted, 1);
        EXPECT_EQ(soft.device().maskPixels, nullptr);
        canvas.reset();
        expectNothingLeft();

        // The last scene going with no canvas model stops the kit.
        SceneHandle alone = soft.create(fixtureFiles().rig);
        ASSERT_TRUE(alone);
        EXPECT_EQ(kitProbe().kitStarted, 1);
        alone.reset();
    }
    expectNothingLeft();
}

TEST(GpuScene, LastErrorBelongsToTheThreadThatFailed)
{
    SoftFrame soft;
    SceneHandle scene = soft.create(fixtureFiles().rig);
    ASSERT_TRUE(scene);
    // Leaves a message on this thread that the failure on the other thread must not replace.
    EXPECT_EQ(gpu().bindTexture(scene.get(), -1, nullptr), 0);
    const std::string elsewhere = lastErrorOnAnotherThread([&] { gpu().render(scene.get(), nullptr, nullptr); });
    EXPECT_EQ(elsewhere, "Invalid GPU frame");
    EXPECT_STREQ(gpu().lastError(), "Invalid atlas");
    // A success does not clear it.
    EXPECT_EQ(soft.render(scene.get(), 8, 8), 1);
    EXPECT_STREQ(gpu().lastError(), "Invalid atlas");
    EXPECT_EQ(lastErrorOnAnotherThread(), "");
}

TEST(GpuScene, CanvasCallsRunWhileAnotherThreadRendersScenes)
{
    // Atomic because the render thread writes these. That thread reports through them, and the
    // main thread judges the result after the join.
    std::atomic<bool> failed{false};
    std::atomic<int> frames{0};
    std::thread renderer([&] {
        // The device and the scene live entirely on this thread, and both are gone when it ends.
        SoftFrame soft;
        SceneHandle scene = soft.create(fixtureFiles().rig, fixtureFiles().springs);
        if (!scene || !soft.bindAtlases(scene.get(), {"live2d/fixture/textures/fixture_0.png",
                                                      "live2d/fixture/textures/fixture_1.png"})) {
            failed = true;
            return;
        }
        for (int i = 0; i < 150; ++i) {
            // The parameter cycles through 0 to 19, so consecutive frames have different poses.
            if (soft.render(scene.get(), 48, 48, {{"ParamProbeX", double(i % 20)}}) != 1 || !soft.commit())
                failed = true;
            ++frames;
        }
    });
    for (int i = 0; i < 150; ++i) {
        // A model is created and destroyed in every round, so the kit's counting of users runs
        // against the scene on the other thread.
        ModelHandle canvas = createFixture();
        ASSERT_TRUE(canvas);
        bridge().begin(canvas.get());
        bridge().parameter(canvas.get(), "ParamProbeY", OV_BLEND_SET, float(i % 7));
        bridge().update(canvas.get(), 0.016f);
        std::vector<NativeMesh> meshes(std::size_t(bridge().meshCount(canvas.get())));
        ASSERT_EQ(bridge().meshes(canvas.get(), meshes.data(), int32_t(meshes.size())), 1);
        // The parameter moves the probe's first vertex one to one from its rest height of 0.5: at
        // i = 10 it is set to 3, and y must be 3.5. A value leaking in from the other thread's
        // scene would show here.
        EXPECT_NEAR(meshes[0].positions[1], 0.5f + float(i % 7), 1e-4f);
    }
    // The join has to come first: it finishes the frame count and releases the scene before the
    // leftovers are checked.
    renderer.join();
    EXPECT_FALSE(failed);
    EXPECT_EQ(frames, 150);
    expectNothingLeft();
}
