/*
 * Drives the plug-in through its method calls and checks what a frame call does to the texture:
 * reply, pixels, reuse of buffers, pausing, and failures that keep the last picture. Pictures are
 * read from the texture's front buffer. An image from copyFrame shares that buffer and keeps it
 * busy, so tests that compare several frames take a deep copy first. The last two tests hold the
 * render queue with a latch, so that calls pile up behind each other in a known order.
 */
#include "plugin_harness.h"

#include "render_queue.h"
#include "soft_gpu.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

using namespace native_live2d_plugin_test;

namespace {

// Takes the map by value, so each case changes its own copy. The lengths are not compared here,
// which lets the batch tests send 3 ids with 2 values.
EncodableMap withBatch(EncodableMap arguments, EncodableList ids, std::vector<double> values, std::vector<std::int32_t> blends)
{
    setArgument(arguments, "ids", std::move(ids));
    setArgument(arguments, "values", std::move(values));
    setArgument(arguments, "blends", std::move(blends));
    return arguments;
}

// Compares the whole map: a reply that had timings next to "paused" would not count as paused.
bool isPaused(const EncodableValue &reply)
{
    return reply == EncodableValue(EncodableMap{{"paused", true}});
}

} // namespace

TEST(Live2dFrames, DrawsAndAnnouncesEachFrame)
{
    PluginHarness harness;
    const qint64 id = harness.createFixture();
    // Connected before the call, since a spy misses signals sent before it exists.
    QSignalSpy frames(&harness.registry(), &platform::TextureRegistry::frameAvailable);
    const EncodableValue reply = harness.call("frame", frameArguments(id, 96, 64));
    ASSERT_TRUE(reply.is<EncodableMap>());
    // Three timings, width and height; the count catches an entry that is not checked below.
    EXPECT_EQ(reply.as<EncodableMap>()->size(), 5u);
    for (const char *timing : {"updateMicros", "submitMicros", "presentMicros"}) {
        ASSERT_TRUE(reply.member(timing) && reply.member(timing)->is<double>()) << timing;
        EXPECT_GE(*reply.member(timing)->as<double>(), 0.0);
    }
    EXPECT_EQ(*reply.member("width"), EncodableValue(std::int32_t(96)));
    EXPECT_EQ(*reply.member("height"), EncodableValue(std::int32_t(64)));
    ASSERT_EQ(frames.count(), 1);
    EXPECT_EQ(frames.first().first().toLongLong(), id);
    const QImage frame = harness.texture(id)->copyFrame();
    ASSERT_EQ(frame.size(), QSize(96, 64));
    EXPECT_EQ(frame.format(), QImage::Format_ARGB32_Premultiplied);
    // The fixture is drawn, centred, over a transparent ground.
    int painted = 0;
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 96; ++x)
            painted += qAlpha(frame.pixel(x, y)) > 0;
    }
    // A low bar out of 6,144 pixels: it shows that the model was drawn without fixing its exact
    // shape.
    EXPECT_GT(painted, 500);
    EXPECT_EQ(qAlpha(frame.pixel(0, 0)), 0);
    // The frame tells where its ink lies: nothing outside, and less than the whole frame.
    QRect inked;
    const QImage same = harness.texture(id)->copyFrameWithInk(inked);
    // Compares addresses, not pixels: both calls must show the same buffer without copying it.
    EXPECT_EQ(same.constBits(), frame.constBits());
    EXPECT_TRUE(frame.rect().contains(inked));
    EXPECT_LT(inked.width() * inked.height(), 96 * 64);
    // A clear premultiplied pixel is 0 as a whole, so anything else outside the rectangle is ink
    // it missed.
    int outside = 0;
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 96; ++x)
            outside += !inked.contains(x, y) && frame.pixel(x, y) != 0;
    }
    EXPECT_EQ(outside, 0);
}

TEST(Live2dFrames, ChecksTheOutputSize)
{
    PluginHarness harness;
    const qint64 id = harness.createFixture();
    // Two limits are told apart. 4096 x 1953 is 7,999,488 pixels and drawn, 4096 x 1954 is
    // 8,003,584 and refused, so the area is bounded between them. 4097 x 8 is tiny in area and
    // fails on its side alone.
    struct Case
    {
        int width, height;
        bool drawn;
    } cases[] = {{4096, 1953, true}, {4096, 1954, false}, {0, 8, false}, {4097, 8, false}, {8, -1, false}, {1, 1, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        if (c.drawn)
            EXPECT_EQ(*harness.call("frame", frameArguments(id, c.width, c.height)).member("width"),
                      EncodableValue(std::int32_t(c.width)));
        else
            harness.expectFailure("frame", frameArguments(id, c.width, c.height), "gpu", "Invalid output size");
    }
    EncodableMap missing = frameArguments(id, 8, 8);
    // A missing width must give the same answer as one out of range.
    std::erase_if(missing, [](const auto &entry) { return entry.first == EncodableValue("width"); });
    harness.expectFailure("frame", missing, "gpu", "Invalid output size");
}

TEST(Live2dFrames, ReusesThePoolAndDepthTargetWhileTheSizeStays)
{
    PluginHarness harness;
    const qint64 id = harness.createFixture();
    LiveTextureResources &resources = harness.texture(id)->resources();
    harness.call("frame", frameArguments(id, 40, 30));
    // Kept as plain addresses, because the test is about identity: a new pool of the same size
    // would be a failure.
    const PixelBufferPool *pool = resources.pool.get();
    const OvSoftTexture *depth = resources.depth.get();
    ASSERT_TRUE(pool && depth);
    EXPECT_EQ(depth->format, OV_SOFT_FORMAT_DEPTH32F);
    EXPECT_EQ(depth->width, 40);
    harness.call("frame", frameArguments(id, 40, 30));
    EXPECT_EQ(resources.pool.get(), pool);
    EXPECT_EQ(resources.depth.get(), depth);
    // The sides are swapped, so the pixel count stays at 1,200. Reuse decided by area alone would
    // wrongly keep the old pool here.
    harness.call("frame", frameArguments(id, 30, 40));
    EXPECT_EQ(resources.pool->width(), 30);
    EXPECT_EQ(resources.depth->width, 30);
    // The replacement has to be kept in its turn, not built anew with each frame after a resize.
    const PixelBufferPool *resized = resources.pool.get();
    harness.call("frame", frameArguments(id, 30, 40));
    EXPECT_EQ(resources.pool.get(), resized);
    EXPECT_EQ(resources.width, 30);
    EXPECT_EQ(resources.height, 40);
}

TEST(Live2dFrames, ChecksTheParameterBatch)
{
    PluginHarness harness;
    const qint64 id = harness.createFixture();
    const auto ids = [](std::size_t count) { return EncodableList(count, EncodableValue("ParamProbeX")); };
    // The refused cases break one rule each. Two values make 16 bytes where 3 ids need 24; in the
    // other direction, 4 blends are too many for 3 ids.
    struct Case
    {
        const char *name;
        EncodableMap arguments;
        bool drawn;
    } cases[] = {
        {"1,024 entries", withBatch(frameArguments(id, 8, 8), ids(1024), std::vector<double>(1024, 1.0),
                                    std::vector<std::int32_t>(1024, 0)), true},
        {"1,025 entries", withBatch(frameArguments(id, 8, 8), ids(1025), std::vector<double>(1025, 1.0),
                                    std::vector<std::int32_t>(1025, 0)), false},
        {"3 ids with 16 bytes of values", withBatch(frameArguments(id, 8, 8), ids(3), std::vector<double>(2, 1.0),
                                                     std::vector<std::int32_t>(3, 0)), false},
        {"3 ids with 4 blends", withBatch(frameArguments(id, 8, 8), ids(3), std::vector<double>(3, 1.0),
                                          std::vector<std::int32_t>(4, 0)), false},
        {"values as raw bytes", withBatch(frameArguments(id, 8, 8), ids(1), std::vector<double>{}, {0}), false},
        {"an id that is no text", withBatch(frameArguments(id, 8, 8), {std::int32_t(7)}, {1.0}, {0}), false},
        {"no batch at all", frameArguments(id, 8, 8), true},
    };
    // Values may come as any typed data of the right length.
    QByteArray raw(8, '\0');
    const double one = 1.0;
    // One double for one id: 8 bytes is exactly the length this batch needs.
    std::memcpy(raw.data(), &one, 8);
    EncodableMap rawValues = withBatch(frameArguments(id, 8, 8), ids(1), {}, {0});
    setArgument(rawValues, "values", raw);
    EncodableMap empty = frameArguments(id, 8, 8);
    std::erase_if(empty, [](const auto &entry) { return entry.first == EncodableValue("ids"); });
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A paused reply would be no failure either, so a drawn frame is told by its timing entry.
        if (c.drawn)
            EXPECT_TRUE(harness.call("frame", c.arguments).member("updateMicros"));
        else
            harness.expectFailure("frame", c.arguments, "gpu", "Invalid parameter batch");
    }
    EXPECT_TRUE(harness.call("frame", rawValues).member("updateMicros"));
    EXPECT_TRUE(harness.call("frame", empty).member("updateMicros"));
}

TEST(Live2dFrames, ParametersMoveTheModel)
{
    PluginHarness harness;
    const qint64 id = harness.createFixture();
    // The deep copy matters: without it the picture would share a buffer of the pool and keep it
    // from being drawn into again.
    const auto drawn = [&](double probeY) {
        harness.call("frame", withBatch(frameArguments(id, 120, 120), {"ParamProbeY"}, {probeY}, {0}));
        return harness.texture(id)->copyFrame().copy();
    };
    const QImage rest = drawn(0), moved = drawn(-1.0);
    EXPECT_NE(rest, moved);
    // The same parameters draw the same picture: every frame starts from the saved pose.
    EXPECT_EQ(drawn(0), rest);

    // Each frame is read by its own ids, whatever the ids of the frame before.
    const auto drawnWith = [&](const EncodableList &ids, const std::vector<double> &values) {
        harness.call("frame", withBatch(frameArguments(id, 120, 120), ids, values,
                                        std::vector<std::int32_t>(values.size(), 0)));
        return harness.texture(id)->copyFrame().copy();
    };
    // The ids change from frame to frame while their number stays at one. Ids remembered from the
    // frame before would move the wrong parameter and give the wrong one of the two pictures.
    const QImage movedX = drawnWith({"ParamProbeX"}, {-1.0});
    EXPECT_NE(movedX, moved);
    EXPECT_EQ(drawnWith({"ParamProbeY"}, {-1.0}), moved);
    EXPECT_EQ(drawnWith({"ParamProbeX"}, {-1.0}), movedX);
    // A second id joins and then leaves again; the frame after it must show no trace of it.
    EXPECT_NE(drawnWith({"ParamProbeX", "ParamProbeY"}, {-1.0, -1.0}), movedX);
    EXPECT_EQ(drawnWith({"ParamProbeX"}, {-1.0}), movedX);
    // With no ids at all, the -1.0 of the frame before must not linger.
    EXPECT_EQ(drawnWith({}, {}), rest);
}

TEST(Live2dFrames, AReusedBufferKeepsNoInkOfTheFrameItHeldBefore)
{
    PluginHarness harness;
    const qint64 id = harness.createFixture();
    OVLiveTexture &texture = *harness.texture(id);
    // Returns only the address. The shared pointer is let go at the end of the statement, so the
    // buffer is not held and can be drawn into again.
    const auto drawn = [&](double probeY) {
        harness.call("frame", withBatch(frameArguments(id, 120, 120), {"ParamProbeY"}, {probeY}, {0}));
        return texture.copyPixelBuffer()->pixels();
    };
    // The first frame fills one buffer. The second needs another, as the first is still the front,
    // and leaves the first free for the third.
    const std::uint8_t *restMemory = drawn(0);
    drawn(-1.0);
    const QImage moved = texture.copyFrame().copy();
    // Into the buffer that held the model at rest, whose ink reached where the moved one's does not.
    ASSERT_EQ(drawn(-1.0), restMemory);
    // All pixels are compared, since left-over ink would lie where the moved model paints nothing.
    EXPECT_EQ(texture.copyFrame(), moved);
}

TEST(Live2dFrames, PausesWhileThreeBuffersAreHeld)
{
    PluginHarness harness;
    const qint64 id = harness.createFixture();
    OVLiveTexture &texture = *harness.texture(id);
    harness.call("frame", frameArguments(id, 16, 16));
    QImage first = texture.copyFrame();
    harness.call("frame", frameArguments(id, 16, 16));
    QImage second = texture.copyFrame();
    harness.call("frame", frameArguments(id, 16, 16));
    // The UI holds two frames and the third is the front: all three buffers are alive.
    const std::shared_ptr<PixelBuffer> front = texture.copyPixelBuffer();
    // Made after the three drawn frames, so it counts only what follows.
    QSignalSpy frames(&harness.registry(), &platform::TextureRegistry::frameAvailable);
    EXPECT_TRUE(isPaused(harness.call("frame", frameArguments(id, 16, 16))));
    // A batch that would fail is not even looked at.
    EXPECT_TRUE(isPaused(harness.call("frame", withBatch(frameArguments(id, 16, 16), {"a", "b"}, {1.0}, {0}))));
    EXPECT_EQ(texture.copyPixelBuffer(), front);
    EXPECT_EQ(frames.count(), 0);

    // Letting go of a frame frees its buffer for the next one.
    const uchar *firstMemory = first.constBits();
    first = QImage();
    // This frame fills the pool again: the second image, the held former front and the new front
    // take all three buffers. The 8 x 8 frame at the end could not be drawn from it.
    EXPECT_FALSE(isPaused(harness.call("frame", frameArguments(id, 16, 16))));
    // The same memory must come back, which shows that the freed buffer was used and no fourth one
    // was made.
    EXPECT_EQ(texture.copyPixelBuffer()->pixels(), firstMemory);
    EXPECT_EQ(frames.count(), 1);
    // A frame of another size has a pool of its own.
    EXPECT_FALSE(isPaused(harness.call("frame", frameArguments(id, 8, 8))));
}

TEST(Live2dFrames, SnapshotsTheLastFrameBottomRowFirst)
{
    PluginHarness harness;
    const qint64 id = harness.createFixture();
    // Before the first frame there is no picture to give, and that is an error, not an empty
    // reply.
    harness.expectFailure("snapshot", idArguments(id), "gpu", "No completed frame");

    harness.call("frame", frameArguments(id, 2, 2));
    const EncodableValue smallReply = harness.call("snapshot", idArguments(id));
    ASSERT_TRUE(smallReply.is<QByteArray>());
    const QByteArray small = *smallReply.as<QByteArray>();
    // 2 x 2 pixels of 4 bytes: the reply has no padding between rows, whatever the buffer's
    // stride.
    ASSERT_EQ(small.size(), 16);
    const std::shared_ptr<PixelBuffer> buffer = harness.texture(id)->copyPixelBuffer();
    // One stride down is the lower of the two rows, which has to come first in the snapshot.
    const std::uint8_t *lower = buffer->pixels() + buffer->stride();
    for (int x = 0; x < 2; ++x) {
        const auto *rgba = reinterpret_cast<const std::uint8_t *>(small.constData()) + 4 * x;
        // The buffer holds B, G, R, A, so red comes from byte 2 and blue from byte 0, while green
        // and alpha keep their places.
        EXPECT_EQ(rgba[0], lower[4 * x + 2]);
        EXPECT_EQ(rgba[1], lower[4 * x + 1]);
        EXPECT_EQ(rgba[2], lower[4 * x]);
        EXPECT_EQ(rgba[3], lower[4 * x + 3]);
    }

    // A larger frame: every row comes out flipped, every pixel as R, G, B, A.
    harness.call("frame", frameArguments(id, 60, 40));
    const QByteArray snapshot = *harness.call("snapshot", idArguments(id)).as<QByteArray>();
    const QImage frame = harness.texture(id)->copyFrame();
    ASSERT_EQ(snapshot.size(), 60 * 40 * 4);
    // Flipped top to bottom only. The format stays premultiplied, because the snapshot reorders
    // the channels without dividing by alpha.
    QImage expected = frame.mirrored(false, true).convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    // One comparison covers all rows, since 60 x 4 = 240 bytes is a multiple of 4 and the image
    // adds no padding.
    EXPECT_EQ(std::memcmp(snapshot.constData(), expected.constBits(), std::size_t(snapshot.size())), 0);
}

TEST(Live2dFrames, AFailedFrameLeavesTheTextureAsItWas)
{
    PluginHarness harness;
    const qint64 id = harness.createFixture();
    harness.call("frame", frameArguments(id, 20, 20));
    OVLiveTexture &texture = *harness.texture(id);
    const std::shared_ptr<PixelBuffer> front = texture.copyPixelBuffer();
    // One id without a value is turned down as a batch; the NaN delta below passes that check and
    // fails later, with another message.
    harness.expectFailure("frame", withBatch(frameArguments(id, 20, 20), {"a"}, {}, {}), "gpu", "Invalid parameter batch");
    EncodableMap badDelta = frameArguments(id, 20, 20);
    setArgument(badDelta, "delta", std::numeric_limits<double>::quiet_NaN());
    harness.expectFailure("frame", badDelta, "gpu", "Invalid GPU frame");
    // The same buffer, not just an equal picture: a failed frame must not become the front.
    EXPECT_EQ(texture.copyPixelBuffer(), front);
    EXPECT_EQ(texture.resources().width, 20);
    EXPECT_TRUE(harness.call("snapshot", idArguments(id)).is<QByteArray>());
}

TEST(Live2dFrames, AFrameQueuedBeforeDisposeIsDrawnWithoutNotice)
{
    PluginHarness harness;
    const qint64 id = harness.createFixture();
    QSignalSpy frames(&harness.registry(), &platform::TextureRegistry::frameAvailable);
    PluginHarness::Slot frame, disposed;
    {
        // Holds the queue until the end of this block, so the frame is still waiting when the
        // disposal is handled.
        QueueLatch latch;
        frame = harness.send("frame", frameArguments(id, 16, 16));
        disposed = harness.send("dispose", idArguments(id));
        // The count reaches 0 while the queue stands still, so the scene has left the plug-in
        // before its frame is drawn.
        ASSERT_TRUE(waitUntil([&] { return harness.plugin()->sceneCount() == 0; }));
    }
    // Awaited only after the latch is gone; inside the block the reply could not arrive.
    const platform::MethodResponse drawn = harness.await(frame);
    ASSERT_TRUE(std::holds_alternative<EncodableValue>(drawn));
    EXPECT_TRUE(std::get<EncodableValue>(drawn).member("presentMicros"));
    EXPECT_TRUE(std::get<EncodableValue>(harness.await(disposed)).isNull());
    // The caller still gets the full reply, but nothing is announced for a texture already
    // disposed of.
    EXPECT_EQ(frames.count(), 0);
}

TEST(Live2dFrames, AFrameBehindAFailedCreationFindsTheRendererDisposed)
{
    PluginHarness harness;
    EncodableMap broken = fixtureArguments();
    // A zero here lets the call through at first; the creation fails only once the queue runs it.
    setArgument(broken, "nativeApi", std::int64_t(0));
    PluginHarness::Slot created, frame;
    {
        QueueLatch latch;
        created = harness.send("create", broken);
        // The scene is counted while its creation still waits, so a frame for it is taken on and
        // queued.
        ASSERT_TRUE(waitUntil([&] { return harness.plugin()->sceneCount() == 1; }));
        // The creation has not answered yet, so its id can't be read from a reply; 1 is the id of
        // the first texture in a fresh harness.
        frame = harness.send("frame", frameArguments(1, 8, 8));
        // The frame reaches the queue behind the creation before the queue moves on.
        QCoreApplication::processEvents();
    }
    // A success turns into the text "no error", so an unexpected one shows up as a readable
    // mismatch.
    const auto failure = [](const platform::MethodResponse &response) {
        const auto *error = std::get_if<platform::MethodError>(&response);
        return error ? error->message.value_or(QString()).toStdString() : std::string("no error");
    };
    // The two messages differ: the creation reports its own cause, and the frame behind it only
    // finds that there is no renderer any more.
    EXPECT_EQ(failure(harness.await(created)), "Native GPU ABI unavailable");
    EXPECT_EQ(failure(harness.await(frame)), "Renderer disposed");
}
