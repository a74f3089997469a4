/*
 * Follows scenes from creation to disposal, detaching and release of the plug-in, checking the
 * plug-in's scene count, the texture registry and the bridge's counts of live models. Scene
 * bookkeeping changes on the main thread while the bridge work runs later on the render queue, so
 * the tests drain the queue before they read the bridge's counts. Where order matters, a
 * QueueLatch holds the queue so that a dispose or detach is certain to arrive before the creation
 * has run.
 */
#include "plugin_harness.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace native_live2d_plugin_test;
using native_cubism_bridge_test::kitProbe;

namespace {

// Two situations share this code; only the message tells an unknown scene from a closed plug-in.
const QString kDisposed = QStringLiteral("disposed");

// The counts are compared with zero, not with an earlier reading, so no other harness in the
// process may still own a scene when this is called.
void expectNoScenesLeft()
{
    drainRenderQueue();
    const OvKitProbe probe = kitProbe();
    EXPECT_EQ(probe.liveModels, 0);
    EXPECT_EQ(probe.liveRenderers, 0);
}

} // namespace

// Covers ids of both integer widths, an id that is text, a missing id and null arguments, all
// ending in the same error. "resize" is no known method, yet it gets that error too: the scene is
// looked up before the method name is judged.
TEST(Live2dPluginLifecycle, CallsForNoLiveSceneAreUnknownRenderers)
{
    PluginHarness harness;
    struct Case
    {
        const char *method;
        EncodableValue arguments;
    } cases[] = {
        {"frame", EncodableMap{{"id", std::int64_t(42)}}},
        {"snapshot", EncodableMap{{"id", std::int32_t(1)}}},
        {"dispose", idArguments(1)},
        {"frame", EncodableMap{}},
        {"dispose", EncodableMap{{"id", "1"}}},
        {"resize", idArguments(1)},
        {"frame", EncodableValue()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.method);
        harness.expectFailure(c.method, c.arguments, kDisposed, "Unknown renderer");
    }
}

TEST(Live2dPluginLifecycle, CreatesDisposesAndForgets)
{
    PluginHarness harness;
    const qint64 id = harness.createFixture();
    ASSERT_GT(id, 0);
    EXPECT_EQ(harness.plugin()->sceneCount(), 1);
    ASSERT_NE(harness.texture(id), nullptr);
    // Before any frame the texture has nothing to show.
    EXPECT_EQ(harness.texture(id)->copyPixelBuffer(), nullptr);
    EXPECT_TRUE(harness.texture(id)->copyFrame().isNull());
    EXPECT_EQ(kitProbe().liveModels, 1);

    // Another method for a live scene is not implemented; for a dead one the scene is unknown.
    const platform::MethodResponse unknown = harness.await(harness.send("resize", idArguments(id)));
    EXPECT_TRUE(std::holds_alternative<platform::MethodNotImplemented>(unknown));

    // Has to be attached before the dispose, or the signal would be missed.
    QSignalSpy unregistered(&harness.registry(), &platform::TextureRegistry::textureUnregistered);
    EXPECT_TRUE(harness.call("dispose", idArguments(id)).isNull());
    EXPECT_EQ(unregistered.count(), 1);
    EXPECT_EQ(harness.registry().texture(id), nullptr);
    EXPECT_EQ(harness.plugin()->sceneCount(), 0);
    harness.expectFailure("dispose", idArguments(id), kDisposed, "Unknown renderer");
    harness.expectFailure("resize", idArguments(id), kDisposed, "Unknown renderer");
    expectNoScenesLeft();
}

// The list holds a valid table address, yet creation fails as if none were given, since only a map
// entry named "nativeApi" counts.
TEST(Live2dPluginLifecycle, ArgumentsThatAreNoMapReadAsEmpty)
{
    PluginHarness harness;
    for (const EncodableValue &arguments : {EncodableValue(), EncodableValue(std::int32_t(3)),
                                            EncodableValue(EncodableList{nativeApi()})}) {
        harness.expectFailure("create", arguments, "gpu", "Native GPU ABI unavailable");
        EXPECT_EQ(harness.plugin()->sceneCount(), 0);
    }
    // Each failed creation registered a texture and took it away again.
    EXPECT_EQ(harness.registry().texture(1), nullptr);
    // The loop makes three attempts, so 1 and 3 are the first and last ids when numbering starts
    // at 1 and each attempt takes a new one.
    EXPECT_EQ(harness.registry().texture(3), nullptr);
}

TEST(Live2dPluginLifecycle, DisposeRightAfterCreateLetsTheCreationFinishFirst)
{
    PluginHarness harness;
    PluginHarness::Slot created, disposed;
    {
        // The inner block matters: if an ASSERT returns early, the latch is destroyed before the
        // harness, whose destructor would otherwise wait forever on the held queue.
        QueueLatch latch;
        created = harness.send("create", fixtureArguments());
        ASSERT_TRUE(waitUntil([&] { return harness.plugin()->sceneCount() == 1; }));
        // The id is known before the reply: the texture was registered on the main thread.
        disposed = harness.send("dispose", idArguments(1));
        // The scene leaves the count as soon as the dispose is handled, although its creation is
        // still stuck behind the latch.
        ASSERT_TRUE(waitUntil([&] { return harness.plugin()->sceneCount() == 0; }));
        EXPECT_FALSE(created->has_value());
    }
    // Only waited for after the block has released the latch; inside it this would run into the
    // time-out.
    const platform::MethodResponse reply = harness.await(created);
    ASSERT_TRUE(std::holds_alternative<EncodableValue>(reply));
    EXPECT_EQ(std::get<EncodableValue>(reply).member("textureId")->integer(), 1);
    EXPECT_TRUE(std::get<EncodableValue>(harness.await(disposed)).isNull());
    expectNoScenesLeft();
}

TEST(Live2dPluginLifecycle, AfterDetachingEveryCallIsRefused)
{
    PluginHarness harness;
    const qint64 first = harness.createFixture();
    const qint64 second = harness.createFixture();
    QSignalSpy unregistered(&harness.registry(), &platform::TextureRegistry::textureUnregistered);
    harness.plugin()->detachFromEngine();
    EXPECT_EQ(unregistered.count(), 2);
    EXPECT_EQ(harness.registry().texture(first), nullptr);
    EXPECT_EQ(harness.registry().texture(second), nullptr);
    EXPECT_EQ(harness.plugin()->sceneCount(), 0);
    // "create" is sent with nothing but an id, which would otherwise fail with "gpu". Getting
    // "Renderer closed" shows that the closed state is checked before the arguments.
    for (const char *method : {"create", "frame", "snapshot", "dispose", "resize"})
        harness.expectFailure(method, idArguments(first), kDisposed, "Renderer closed");
    harness.expectFailure("create", fixtureArguments(), kDisposed, "Renderer closed");
    expectNoScenesLeft();
}

TEST(Live2dPluginLifecycle, WorkQueuedBeforeDetachingStillAnswers)
{
    PluginHarness harness;
    PluginHarness::Slot created;
    {
        QueueLatch latch;
        created = harness.send("create", fixtureArguments());
        // Without this wait the detach could overtake the message, and the creation would be
        // refused instead of queued.
        ASSERT_TRUE(waitUntil([&] { return harness.plugin()->sceneCount() == 1; }));
        harness.plugin()->detachFromEngine();
    }
    // The creation ran before the close that detaching queued behind it.
    EXPECT_TRUE(std::holds_alternative<EncodableValue>(harness.await(created)));
    expectNoScenesLeft();
}

TEST(Live2dPluginLifecycle, ReleasingThePluginClosesWhatIsLeft)
{
    {
        PluginHarness harness;
        harness.createFixture();
        harness.createFixture();
        EXPECT_EQ(kitProbe().liveModels, 2);
        // Drops the plug-in while the messenger and registry live on, so the closing is due to the
        // plug-in's own destruction and not to the harness being torn down.
        harness.releasePlugin();
        drainRenderQueue();
        EXPECT_EQ(kitProbe().liveModels, 0);
    }
    expectNoScenesLeft();
}
