/*
 * Runs the GPU-drawn Live2D model against a fake plug-in that records the calls it gets and
 * answers them as the test says. A model is loaded first, through a "create" call whose reply
 * supplies its texture id and mesh data; it then needs a size from configureSurface before ticks
 * turn into "frame" calls. A frame stays in flight until the test answers or fails it, and what
 * happens meanwhile decides whether another follows. The last tests cover the end of life:
 * disposing of the model, and a plug-in that goes away before it.
 */
#include "fake_gpu_plugin.h"

#include "failure_text.h"
#include "printers.h"
#include "live2d_stage/gpu/gpu_live2d_model.h"

#include <QSemaphore>
#include <QSignalSpy>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace live2d_stage;
using namespace live2d_stage_test;
using platform::EncodableList;
using platform::EncodableMap;
using platform::EncodableValue;

namespace {

// The pointer refers into the call's arguments, so the call has to stay alive while the result is
// used.
const EncodableValue *argument(const platform::MethodCall &call, const char *key)
{
    return call.arguments.member(EncodableValue(key));
}

// A missing or non-integer argument gives -1, which no test expects, so the comparison fails
// instead of a null pointer being read.
std::int64_t integerArgument(const platform::MethodCall &call, const char *key)
{
    const EncodableValue *value = argument(call, key);
    return value && value->integer() ? *value->integer() : -1;
}

// The plug-in is a member of the fixture, so it outlives the model a test body holds in a local
// variable. The two tests at the end need the opposite order and do without the fixture.
class GpuModelTest : public ::testing::Test
{
protected:
    std::unique_ptr<GpuLive2DModel> load()
    {
        // The 0 leaves the texture limit to the model, which then asks for 4096; 0x1234 has to
        // arrive unchanged as "nativeApi".
        return test_support::waitFor(GpuLive2DModel::load(0, 0x1234, {&plugin.appEnd(), &plugin.textures()}));
    }

    int frameCalls() const { return int(plugin.callsOf(QStringLiteral("frame")).size()); }

    FakeGpuPlugin plugin;
};

} // namespace

// The scale starts at the device ratio and shrinks until the output fits both the pixel budget and
// the largest side, here 4096. Economy at 1920x1080 gets 1000/1440, which is a million pixels:
// 1333x750. Full at 3000x3000 gets sqrt(8/9), eight million: 2828x2828. At 5000x100 the side
// decides: 4096/5000 = 0.8192, and 81.92 is cut to 81. An empty or infinite view, or a ratio that
// is not a number, gives 0x0 with scale 1.
TEST(GpuOutputSize, FollowsThePixelBudgetTheRatioAndTheLargestSide)
{
    const double infinity = std::numeric_limits<double>::infinity();
    const struct
    {
        QSizeF view;
        QString quality;
        double ratio;
        GpuOutputSize expected;
    } rows[] = {
        {{800, 600}, QStringLiteral("auto"), 2.0, {1600, 1200, 2.0}},
        {{1920, 1080}, QStringLiteral("economy"), 2.0, {1333, 750, 1000.0 / 1440}},
        {{3000, 3000}, QStringLiteral("full"), 2.0, {2828, 2828, std::sqrt(8.0 / 9.0)}},
        {{5000, 100}, QStringLiteral("full"), 2.0, {4096, 81, 0.8192}},
        {{0, 600}, QStringLiteral("auto"), 2.0, {0, 0, 1.0}},
        {{infinity, 600}, QStringLiteral("auto"), 2.0, {0, 0, 1.0}},
        {{800, 600}, QStringLiteral("auto"), std::nan(""), {0, 0, 1.0}},
    };
    for (const auto &row : rows) {
        const GpuOutputSize size = gpuOutputSize(row.view, row.quality, 4096, row.ratio);
        EXPECT_EQ(size.width, row.expected.width) << row.view.width() << "x" << row.view.height();
        EXPECT_EQ(size.height, row.expected.height) << row.view.width() << "x" << row.view.height();
        // The scale is the factor before the sides are cut to whole pixels, so it is compared with
        // a tolerance and not worked out from width and height.
        EXPECT_NEAR(size.scale, row.expected.scale, 1e-9) << row.view.width() << "x" << row.view.height();
    }
}

TEST_F(GpuModelTest, CreateSendsTheModelFilesAndReadsTheReply)
{
    const auto model = load();
    const auto creates = plugin.callsOf(QStringLiteral("create"));
    ASSERT_EQ(creates.size(), 1);
    const platform::MethodCall &create = creates.front();
    EXPECT_EQ(integerArgument(create, "nativeApi"), 0x1234);
    EXPECT_EQ(integerArgument(create, "maxTextureSize"), 4096) << "0 asks for the largest";
    // These assertions stop the test before the lines below dereference an argument that is absent
    // or of another type.
    ASSERT_TRUE(argument(create, "moc") && argument(create, "moc")->is<QByteArray>());
    EXPECT_FALSE(argument(create, "moc")->as<QByteArray>()->isEmpty());
    ASSERT_TRUE(argument(create, "textures") && argument(create, "textures")->is<EncodableList>());
    EXPECT_EQ(argument(create, "textures")->as<EncodableList>()->size(), 1u);
    // The texture travels undecoded.
    EXPECT_TRUE(argument(create, "textures")->as<EncodableList>()->front().as<QByteArray>()->startsWith("\x89PNG"));

    EXPECT_EQ(model->textureId(), 7);
    EXPECT_EQ(model->meshCount(), 12);
    EXPECT_EQ(model->maxSize(), 4096);
    EXPECT_EQ(model->backend(), QStringLiteral("OpenGL ES")) << "no backend in the reply";
    // The two points are opposite corners, so the model is 2 wide and 3 high around the origin.
    EXPECT_EQ(model->bounds(), QRectF(QPointF(-1, -1.5), QPointF(1, 1.5)));
    EXPECT_EQ(model->metrics().value(QStringLiteral("native_init_ms")), 3.5);
    EXPECT_TRUE(model->metrics().contains(QStringLiteral("assets_ms")));
    EXPECT_TRUE(model->metrics().contains(QStringLiteral("load_ms")));
    EXPECT_EQ(model->expressions().size(), 18);
    // The lookup goes by texture id and gives the very same object, not a copy.
    EXPECT_EQ(GpuLive2DModel::registered(7), model.get());
}

TEST_F(GpuModelTest, ANullCreateReplyFails)
{
    // A success without a value is a null reply. It carries no texture id, so the load has to end
    // in an error and not in a model.
    plugin.answerCreate = [](platform::MethodResult &result) { result.success(); };
    EXPECT_EQ(test_support::failureText(GpuLive2DModel::load(0, 1, {&plugin.appEnd(), &plugin.textures()})),
              QStringLiteral("StateError: Native GPU returned no texture"));
}

TEST_F(GpuModelTest, ATickBeforeSizingIsKeptAndSentOnceTheViewHasASize)
{
    const auto model = load();
    // The arguments are the time, the delta, the mouth opening and the expression. Without a size
    // there is nothing to draw into, so this must not reach the plug-in yet.
    model->tick(1.0, 0.02, 0.5, QStringLiteral("smile"));
    settle();
    EXPECT_EQ(frameCalls(), 0);

    model->configureSurface({800, 600}, QStringLiteral("auto"), 2.0);
    settle();
    ASSERT_EQ(frameCalls(), 1);
    // The call is copied into a local, which keeps the pointers taken from its arguments below
    // valid to the end of the test.
    const platform::MethodCall frame = plugin.callsOf(QStringLiteral("frame")).front();
    EXPECT_EQ(integerArgument(frame, "width"), 1600);
    EXPECT_EQ(integerArgument(frame, "height"), 1200);
    EXPECT_EQ(integerArgument(frame, "id"), 7);
    // The kept tick had a delta of 0.02, but the frame sent because of the new size advances
    // nothing.
    EXPECT_EQ(*argument(frame, "delta")->as<double>(), 0.0);
    const auto *ids = argument(frame, "ids")->as<EncodableList>();
    const auto *values = argument(frame, "values")->as<std::vector<double>>();
    const auto *blends = argument(frame, "blends")->as<std::vector<std::int32_t>>();
    ASSERT_TRUE(ids && values && blends);
    // The three lists run in parallel: entry i of each belongs to the same parameter, so their
    // lengths must agree.
    ASSERT_EQ(ids->size(), values->size());
    ASSERT_EQ(ids->size(), blends->size());
    // The mouth is written last, from the tick that was kept.
    EXPECT_EQ(*ids->back().as<QString>(), QStringLiteral("ParamMouthOpenY"));
    EXPECT_EQ(values->back(), 0.5);
    EXPECT_GT(ids->size(), 10u) << "the idle motion and the smile's entries";
}

TEST_F(GpuModelTest, OneFrameIsInFlightAndAResizeMeanwhileGivesExactlyOneMoreFrame)
{
    const auto model = load();
    model->configureSurface({400, 300}, QStringLiteral("auto"), 1.0);
    settle();
    ASSERT_EQ(frameCalls(), 1);
    EXPECT_TRUE(model->inFlight());

    // A tick and two resizes arrive during the flight. They are merged into one following frame
    // that uses the last size, so 500 is never sent.
    model->tick(0.1, 0.03);
    model->configureSurface({500, 300}, QStringLiteral("auto"), 1.0);
    model->configureSurface({600, 300}, QStringLiteral("auto"), 1.0);
    settle();
    EXPECT_EQ(frameCalls(), 1) << "nothing is sent while a frame is in flight";

    plugin.answerFrame(FakeGpuPlugin::frameReply(400, 300));
    EXPECT_EQ(frameCalls(), 2);
    EXPECT_EQ(integerArgument(plugin.callsOf(QStringLiteral("frame")).back(), "width"), 600);
    // Nothing changed during the second flight, so its reply ends the chain. Otherwise each reply
    // would set off another frame.
    plugin.answerFrame(FakeGpuPlugin::frameReply(600, 300));
    EXPECT_EQ(frameCalls(), 2);
    EXPECT_FALSE(model->inFlight());
    EXPECT_EQ(model->frames(), 2);
    EXPECT_EQ(model->outputWidth(), 600);
    EXPECT_EQ(model->updateMs(), 1.5);
    EXPECT_EQ(model->submitMs(), 0.7);
    EXPECT_GE(model->roundTripMs(), 0.0);

    // A tick's delta travels clamped.
    model->tick(0.2, 0.2);
    settle();
    // The tick asked for 0.2; 0.05 is the most that is sent, so a long pause does not become one
    // big step.
    EXPECT_EQ(*argument(plugin.callsOf(QStringLiteral("frame")).back(), "delta")->as<double>(), 0.05);
}

TEST_F(GpuModelTest, APausedReplyChangesNothing)
{
    const auto model = load();
    model->configureSurface({400, 300}, QStringLiteral("auto"), 1.0);
    settle();
    plugin.answerFrame(FakeGpuPlugin::frameReply(400, 300));
    model->tick(0.1, 0.016);
    settle();
    // This reply has no picture or timings. The frame count stays at 1 and updateMs keeps the
    // first reply's 1.5, yet the flight ends, so later frames are not blocked.
    plugin.answerFrame(EncodableValue(EncodableMap{{EncodableValue("paused"), EncodableValue(true)}}));
    EXPECT_EQ(model->frames(), 1);
    EXPECT_EQ(model->updateMs(), 1.5);
    EXPECT_FALSE(model->error());
    EXPECT_FALSE(model->inFlight());
}

TEST_F(GpuModelTest, AFailedFrameNotifiesOnceAndSendsNothingMore)
{
    const auto model = load();
    QSignalSpy changes(model.get(), &Live2DModel::changed);
    model->configureSurface({400, 300}, QStringLiteral("auto"), 1.0);
    settle();
    plugin.failFrame(QStringLiteral("gpu"), QStringLiteral("Metal command failed"));
    ASSERT_TRUE(model->error());
    EXPECT_TRUE(model->error()->contains(QStringLiteral("Metal command failed")));
    EXPECT_EQ(changes.count(), 1);

    // A tick, a new size and a surface event can each cause a frame on a working model. After an
    // error none of them does, and no second notification comes.
    model->tick(1, 0.016);
    model->configureSurface({900, 300}, QStringLiteral("auto"), 1.0);
    plugin.sendSurfaceAvailable(7);
    settle();
    EXPECT_EQ(frameCalls(), 1);
    EXPECT_EQ(changes.count(), 1);
}

TEST_F(GpuModelTest, ANullFrameReplyIsAFailure)
{
    const auto model = load();
    model->configureSurface({400, 300}, QStringLiteral("auto"), 1.0);
    settle();
    // The call itself succeeds but carries null, which counts as an error, unlike the map with
    // "paused".
    plugin.answerFrame(EncodableValue());
    ASSERT_TRUE(model->error());
    EXPECT_TRUE(model->error()->contains(QStringLiteral("Native GPU returned no frame")));
}

TEST_F(GpuModelTest, SurfaceAvailableDrawsThePendingBatchAgain)
{
    const auto model = load();
    plugin.sendSurfaceAvailable(7);
    EXPECT_EQ(frameCalls(), 0) << "not sized yet";
    model->configureSurface({400, 300}, QStringLiteral("auto"), 1.0);
    settle();
    plugin.answerFrame(FakeGpuPlugin::frameReply(400, 300));
    plugin.sendSurfaceAvailable(8);
    EXPECT_EQ(frameCalls(), 1) << "another texture's event";
    // Neither a tick nor a resize came in between; the event alone makes the model send a frame
    // again.
    plugin.sendSurfaceAvailable(7);
    EXPECT_EQ(frameCalls(), 2);
}

TEST_F(GpuModelTest, DisposeSendsDisposeOnceAndIgnoresItsFailure)
{
    plugin.failDispose = true;
    auto model = load();
    model->configureSurface({400, 300}, QStringLiteral("auto"), 1.0);
    settle();
    // A frame is still unanswered here. The second call must find the model already disposed and
    // send nothing.
    model->dispose();
    model->dispose();
    settle();
    const auto disposes = plugin.callsOf(QStringLiteral("dispose"));
    ASSERT_EQ(disposes.size(), 1);
    EXPECT_EQ(integerArgument(disposes.front(), "id"), 7);
    EXPECT_EQ(GpuLive2DModel::registered(7), nullptr);
    // The late reply of the frame in flight is ignored.
    plugin.failFrame(QStringLiteral("gpu"), QStringLiteral("Renderer disposed"));
    EXPECT_FALSE(model->error());
    model->tick(1, 0.016);
    settle();
    EXPECT_EQ(frameCalls(), 1);
}

TEST(GpuModelLoad, APlugInTornDownWhileTheFilesAreReadEndsTheLoad)
{
    auto plugin = std::make_unique<FakeGpuPlugin>();
    // The worker is held, so the load is still reading when the plug-in goes.
    QThreadPool &pool = *QThreadPool::globalInstance();
    // The global pool is shared with the rest of the process, so its thread count is put back at
    // the end.
    const int threads = pool.maxThreadCount();
    pool.setMaxThreadCount(1);
    QSemaphore hold;
    pool.start([&hold] { hold.acquire(); });
    QCoro::Task<std::unique_ptr<GpuLive2DModel>> loading =
        GpuLive2DModel::load(0, 1, {&plugin->appEnd(), &plugin->textures()});
    // The order matters: the plug-in has to be gone before the semaphore lets the only worker go
    // on to the file reading.
    plugin.reset();
    hold.release();
    EXPECT_EQ(test_support::failureText(std::move(loading)),
              QStringLiteral("StateError: The Live2D texture plug-in went away during the load"));
    // The worker's lambda refers to the local semaphore, so the pool has to be idle before this
    // scope ends.
    pool.waitForDone();
    pool.setMaxThreadCount(threads);
}

TEST(GpuModelLoad, AModelThatOutlivesItsPlugInFailsItsNextFrameAndGoesQuietly)
{
    auto plugin = std::make_unique<FakeGpuPlugin>();
    std::unique_ptr<GpuLive2DModel> model =
        test_support::waitFor(GpuLive2DModel::load(0, 1, {&plugin->appEnd(), &plugin->textures()}));
    QSignalSpy changed(model.get(), &Live2DModel::changed);
    plugin.reset();
    // The model notices that the registry is gone and gives null instead of a dangling pointer.
    EXPECT_EQ(model->textureRegistry(), nullptr);

    model->configureSurface({400, 300}, QStringLiteral("auto"), 1.0);
    settle();
    EXPECT_EQ(model->error(), QStringLiteral("MissingPluginError: the messenger of channel vizid.orvessa/live2d_gpu is gone"));
    EXPECT_EQ(changed.size(), 1);
    // Its "dispose" and its channel have nobody left to reach.
    model.reset();
    settle();
}
