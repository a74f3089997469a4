/*
 * Drives a scene controller with hand-fired ticks and made-up painter timings, and checks when it
 * delivers frames, at what rate and with what step. The fixture hands one controller a fake ticker
 * provider, a timing source and a callback that records frames; the tests attach a model, activate
 * the controller, fire ticks at times they choose and read the recorded frames or the controller's
 * getters. Order matters: the ticker starts once the controller is both active and holding a
 * model, and the first accepted tick of a run sets the clock without delivering a frame.
 */
#include "fake_gpu_plugin.h"
#include "fake_ticker.h"
#include "synthetic_model.h"

#include "live2d_stage/gpu/gpu_live2d_model.h"
#include "live2d_stage/painter/live2d_painter.h"
#include "live2d_stage/scene/live2d_scene_controller.h"
#include "printers.h"
#include "wait_for.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace live2d_stage;
using namespace live2d_stage_test;

namespace {

// Counts dispose calls through a pointer, so the count can still be read once the controller has
// let go of the model. The int is a local of the test body and ends before the fixture's
// controller does, so a test must replace or dispose the model itself. The override does not
// forward to the base class.
class CountingModel final : public SyntheticModel
{
public:
    explicit CountingModel(int *disposals) : m_disposals(disposals) {}
    void dispose() override { ++*m_disposals; }

private:
    int *m_disposals;
};

struct Frame
{
    // Both values are in seconds, while ticks are fired in micro- or milliseconds: a 16,667 µs
    // step arrives as 0.016667.
    double time;
    double dt;
};

class SceneControllerTest : public ::testing::Test
{
protected:
    SceneControllerTest()
        : controller(tickers, [this](double time, double dt) { frames.push_back({time, dt}); }, &timings)
    {
    }

    // Active with a canvas model, the clock planted at 0 and one on-time frame at 16,667 µs.
    void runningWithFrame()
    {
        controller.attach(std::make_unique<SyntheticModel>());
        controller.setActive(true);
        tickers.fire(std::chrono::microseconds(0));
        tickers.fire(std::chrono::microseconds(16'667));
        // A failed ASSERT here only leaves the helper; the calling test carries on. The check also
        // needs an empty list on entry, so a test that calls this repeatedly clears the frames
        // first.
        ASSERT_EQ(frames.size(), 1u);
    }

    // Sends all entries in a single signal, so one call is one batch of equal costs. The tests
    // read the controller right after it and so rely on the batch being counted synchronously.
    void report(qint64 costMicros, int count)
    {
        emit timings.timingsReported(QList<FrameTiming>(count, FrameTiming{costMicros, 0}));
    }

    // Members are destroyed in reverse order: the controller has to stay last so that the tickers,
    // timings and frames it was given outlive it.
    test_support::FakeTickerProvider tickers;
    FrameTimingSource timings;
    std::vector<Frame> frames;
    Live2DSceneController controller;
};

} // namespace

// Activates before attaching, the reverse of the fixture helper, so here the start has to come
// from attach and not from setActive.
TEST_F(SceneControllerTest, TheTickerRunsOnlyWhileActiveWithAModel)
{
    EXPECT_FALSE(tickers.running());
    controller.setActive(true);
    EXPECT_FALSE(tickers.running()) << "no model";
    controller.attach(std::make_unique<SyntheticModel>());
    EXPECT_TRUE(tickers.running());
    EXPECT_TRUE(controller.painter()) << "a canvas model gets a painter";
    EXPECT_TRUE(controller.painter()->renderingEnabled());
    controller.setActive(false);
    EXPECT_FALSE(tickers.running());
    EXPECT_FALSE(controller.painter()->renderingEnabled());
}

TEST_F(SceneControllerTest, TheFirstTickAfterAStartOnlyPlantsTheDueTime)
{
    controller.attach(std::make_unique<SyntheticModel>());
    controller.setActive(true);
    // The first tick is deliberately not at 0. If its value leaked into the clock, the time below
    // would be near 0.516667 instead of 0.016667.
    tickers.fireMs(500);
    EXPECT_TRUE(frames.empty());
    tickers.fireMs(500 + 16.667);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_NEAR(frames[0].dt, 0.016667, 1e-9);
    EXPECT_NEAR(frames[0].time, 0.016667, 1e-9);
}

TEST_F(SceneControllerTest, ATickUpToOneMillisecondEarlyCountsAsOnTime)
{
    const struct
    {
        double afterMs;
        bool delivered;
    } rows[] = {{16.0, true}, {15.5, false}, {15.666, false}, {15.667, true}};
    for (const auto &row : rows) {
        frames.clear();
        // Ends the previous row's run, so that the helper's tick at 0 sets a new clock instead of
        // being measured against the old one.
        controller.setActive(false);
        runningWithFrame();
        // The next frame is due at 33,334 µs, so ticks count from 32,334 µs: 16,667 + 15,667 just
        // passes and 16,667 + 15,666 just misses. Rounding matters because 15.667 * 1000 may land
        // slightly below the whole number, and truncation would then move the boundary row.
        tickers.fire(std::chrono::microseconds(16'667 + std::llround(row.afterMs * 1000)));
        EXPECT_EQ(frames.size(), row.delivered ? 2u : 1u) << row.afterMs << " ms";
    }
}

TEST_F(SceneControllerTest, AStallGivesOneClampedStepAndKeepsTheGrid)
{
    runningWithFrame();
    // This is 200,000 µs after the last frame, an unclamped step of 0.2 s. The next grid point, 13
    // × 16,667 = 216,671, lies only 4 µs later.
    tickers.fire(std::chrono::microseconds(216'667));
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[1].dt, 0.05);
    // No catch-up frames: the next due time is the first point of the old grid (multiples of
    // 16,667 µs) after the stall.
    ASSERT_TRUE(controller.nextDueMicros());
    EXPECT_EQ(*controller.nextDueMicros(), 13 * 16'667);
    EXPECT_GT(*controller.nextDueMicros(), 216'667);
}

TEST_F(SceneControllerTest, ConfigureKeepsOnlySensibleRatesAndRefreshRates)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct
    {
        int frameRate;
        std::optional<double> refresh;
        int storedRate;
        double storedRefresh;
        int fps;
    } rows[] = {
        {45, std::nullopt, 0, 60, 60},  {30, std::nullopt, 30, 60, 30}, {60, 0.0, 60, 60, 60},
        {60, -1.0, 60, 60, 60},         {60, nan, 60, 60, 60},          {0, 300.0, 0, 240, 60},
        {0, 24.0, 0, 30, 30},           {60, 50.0, 60, 50, 50},
    };
    for (const auto &row : rows) {
        // A new controller for each row keeps a rejected value from being hidden by what an
        // earlier row stored. The resulting fps never exceeds the stored refresh rate in these
        // rows: 60 with a 50 Hz display gives 50.
        Live2DSceneController fresh(tickers, {});
        fresh.configure(row.frameRate, QStringLiteral("auto"), std::nullopt, row.refresh);
        EXPECT_EQ(fresh.frameRate(), row.storedRate) << row.frameRate;
        EXPECT_EQ(fresh.refreshRate(), row.storedRefresh) << row.frameRate;
        EXPECT_EQ(fresh.fps(), row.fps) << row.frameRate;
    }
    Live2DSceneController economy(tickers, {});
    economy.configure(0, QStringLiteral("economy"), 2.0);
    EXPECT_EQ(economy.fps(), 30);
    EXPECT_EQ(economy.pixelRatio(), 2.0);
    EXPECT_EQ(economy.effectiveRasterBudget(), 450'000);
    // A negative ratio is rejected and the 2.0 from the call before stays in force.
    economy.configure(0, QStringLiteral("full"), -3.0);
    EXPECT_EQ(economy.pixelRatio(), 2.0);
    EXPECT_EQ(economy.effectiveRasterBudget(), 0);
    economy.configure(0, QStringLiteral("odd"));
    EXPECT_EQ(economy.effectiveRasterBudget(), 2'000'000);
    EXPECT_EQ(economy.fps(), 60);
}

TEST_F(SceneControllerTest, TheBudgetAndRatioReachThePainter)
{
    controller.attach(std::make_unique<SyntheticModel>());
    // Configured after attaching, so the values must be passed on to a painter that already
    // exists.
    controller.configure(0, QStringLiteral("economy"), 1.5, 60);
    EXPECT_EQ(controller.painter()->rasterBudget(), 450'000);
    EXPECT_EQ(controller.painter()->pixelRatio(), 1.5);
}

TEST_F(SceneControllerTest, InteractionCapsACanvasStageAndIgnoresTimings)
{
    runningWithFrame();
    controller.setInteracting(true);
    EXPECT_EQ(controller.fps(), 30);
    EXPECT_EQ(controller.interactions(), 1);
    // Twenty slow frames would be more than enough to latch a lower cap, which takes twelve.
    report(100'000, 20);
    EXPECT_EQ(controller.slowFrames(), 0) << "timings are ignored while the user interacts";
    // The cap re-plans the due time from the last frame: 33,333 µs later.
    tickers.fire(std::chrono::microseconds(16'667 + 20'000));
    EXPECT_EQ(frames.size(), 1u);
    // Due at 16,667 + 33,333 = 50,000 µs, less the 1 ms tolerance, so the tick at 49,067 counts.
    // The one at 36,667 would have counted on the 60 fps grid.
    tickers.fire(std::chrono::microseconds(16'667 + 32'400));
    EXPECT_EQ(frames.size(), 2u);
    controller.setInteracting(false);
    controller.setInteracting(true);
    EXPECT_EQ(controller.interactions(), 2);
    controller.setActive(false);
    controller.setInteracting(false);
    controller.setInteracting(true);
    EXPECT_EQ(controller.interactions(), 2) << "only while active";
}

TEST_F(SceneControllerTest, AGpuStageKeepsItsRateWhileTheUserInteractsAndSkipsTicksWhileAFrameIsInFlight)
{
    FakeGpuPlugin plugin;
    std::unique_ptr<GpuLive2DModel> loaded =
        test_support::waitFor(GpuLive2DModel::load(0, 1, {&plugin.appEnd(), &plugin.textures()}));
    // Kept because attach takes ownership; the pointer is good until the controller disposes the
    // model.
    GpuLive2DModel *model = loaded.get();
    controller.attach(std::move(loaded));
    EXPECT_FALSE(controller.painter());
    controller.setActive(true);
    controller.setInteracting(true);
    EXPECT_EQ(controller.fps(), 60);

    model->configureSurface({100, 100}, QStringLiteral("auto"), 1.0);
    settle();
    ASSERT_TRUE(model->inFlight());
    tickers.fire(std::chrono::microseconds(0));
    tickers.fire(std::chrono::microseconds(40'000));
    EXPECT_TRUE(frames.empty()) << "dropped while the frame is in flight, the clock not even planted";
    plugin.answerFrame(FakeGpuPlugin::frameReply(100, 100));
    tickers.fire(std::chrono::microseconds(50'000));
    tickers.fire(std::chrono::microseconds(66'667));
    EXPECT_EQ(frames.size(), 1u);
    controller.dispose(); // before the plug-in's end of the channel goes
}

TEST_F(SceneControllerTest, TwelveSlowFramesLatchALowerCapThatOnly240FastFramesRelease)
{
    runningWithFrame();
    const qint64 budget60 = 16'667;
    // Eleven slow frames stop one short of the latch. The single fast one clears them, so the next
    // twelve must reach it on their own.
    report(budget60 * 2, 11);
    EXPECT_EQ(controller.fps(), 60);
    report(budget60 / 2, 1);
    EXPECT_EQ(controller.slowFrames(), 0) << "a fast frame before the latch starts the count again";
    report(budget60 * 2, 12);
    EXPECT_EQ(controller.fps(), 30);
    report(budget60, 50); // normal frames keep the latch
    EXPECT_EQ(controller.fps(), 30);
    report(budget60 / 2, 239);
    EXPECT_EQ(controller.fps(), 30);
    report(budget60, 1); // a normal frame restarts the fast count
    // 478 fast frames have now been seen since the latch, but only the last 239 are in a row,
    // hence one more is needed.
    report(budget60 / 2, 239);
    EXPECT_EQ(controller.fps(), 30);
    report(budget60 / 2, 1);
    EXPECT_EQ(controller.fps(), 60);

    // A 30 Hz target latches at 20.
    controller.configure(30, QStringLiteral("auto"));
    // 40,000 µs is over the 33,333 µs that a 30 Hz target allows.
    report(40'000, 12);
    EXPECT_EQ(controller.fps(), 20);
    // A new quality clears the counts.
    controller.configure(30, QStringLiteral("full"));
    // The rate setting is unchanged, so the return from 20 to 30 shows that the latch itself is
    // dropped with the counts.
    EXPECT_EQ(controller.fps(), 30);
}

TEST_F(SceneControllerTest, AttachingDisposesThePreviousModelAndPainter)
{
    int disposals = 0;
    controller.attach(std::make_unique<CountingModel>(&disposals));
    // A QPointer turns null when its object is destroyed, so the deletion can be checked without
    // touching the old painter.
    QPointer<Live2DPainter> firstPainter = controller.painter();
    controller.setActive(true);
    const int starts = tickers.starts();
    controller.attach(std::make_unique<SyntheticModel>());
    EXPECT_EQ(disposals, 1);
    EXPECT_TRUE(firstPainter.isNull());
    EXPECT_NE(controller.painter(), nullptr);
    EXPECT_EQ(tickers.starts(), starts + 1) << "restarted with a fresh clock";
    tickers.fireMs(900);
    EXPECT_TRUE(frames.empty());
}

TEST_F(SceneControllerTest, AfterAMinuteInactiveTheTimeContinues)
{
    runningWithFrame();
    const double before = controller.time();
    controller.setActive(false);
    tickers.fireMs(60'000);
    controller.setActive(true);
    tickers.fireMs(60'000); // the ticker's own time of its new run: only plants
    EXPECT_EQ(frames.size(), 1u);
    // 17 ms after the tick that set the new clock. Had the old clock survived, the step would be
    // the clamped 0.05 s.
    tickers.fireMs(60'000 + 17);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_LE(frames[1].dt, 0.05);
    EXPECT_NEAR(controller.time(), before + frames[1].dt, 1e-12);
}

TEST_F(SceneControllerTest, DisposeReleasesTheModelAndTheTicker)
{
    int disposals = 0;
    controller.attach(std::make_unique<CountingModel>(&disposals));
    // The controller was never activated, so dispose must release everything without a
    // setActive(false) before it.
    controller.dispose();
    EXPECT_EQ(disposals, 1);
    EXPECT_EQ(controller.model(), nullptr);
    EXPECT_EQ(tickers.live(), 0);
}
