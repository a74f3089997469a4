// One whole frame of the character stage at 820 px height on the canvas path: the scheduler
// delivers a frame (the animation advances and the model ticks), the painter records it and its
// worker converts it, and the view paints the finished frame.

#include "fake_ticker.h"

#include "live2d_stage/animation/room_animation.h"
#include "live2d_stage/painter/live2d_painter.h"
#include "live2d_stage/scene/live2d_scene_controller.h"
#include "live2d_stage/stage/character_stage.h"
#include "live2d_stage/stage/character_viewport.h"

#include <QApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

using namespace live2d_stage;

namespace {

// Shows a real stage window but drives it with a fake ticker, so frames come when the loop fires
// them and not from a display clock. Each timed pass includes the wait for the raster worker as
// well as the paint.
void BM_StageFrame(benchmark::State &state)
{
    test_support::FakeTickerProvider tickers;
    // The stage is given pointers to the tickers and the animation. Both are declared before it,
    // so they are destroyed after it.
    RoomAnimation animation;
    CharacterStageFields fields;
    fields.animation = &animation;
    core::Json options{{"live2dRenderer", "canvas"}};
    fields.settings.setOptions(options);
    CharacterStageServices services;
    services.tickers = &tickers;
    services.gpu = Live2DGpuPort{};
    CharacterStage stage(std::move(fields), services);
    stage.resize(1280, 820);
    stage.show();
    QElapsedTimer waited;
    waited.start();
    // Loading needs the event loop, so events are processed in waits of at most 50 ms until the
    // model appears or 20 seconds have passed.
    while (!stage.model() && waited.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    if (!stage.model()) {
        state.SkipWithError("the character did not load");
        return;
    }
    qint64 build = 0, paint = 0;
    QObject::connect(&stage.frameTimings(), &FrameTimingSource::timingsReported, [&](const QList<FrameTiming> &timings) {
        // Keeps only the newest timing of each report; the counters below therefore describe the
        // last reported frame.
        build = timings.back().buildMicros;
        paint = timings.back().rasterMicros;
    });
    Live2DSceneController &scene = stage.sceneController();
    Live2DPainter *painter = scene.painter();
    // Processes events until no raster is pending, because the painter finishes its frame with the
    // help of this thread's event loop.
    auto settle = [&] {
        while (painter->rasterPending())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    };
    std::chrono::microseconds now{0};
    tickers.fire(now); // plants the due time
    // Taken after the first fire, so animation_s covers only the time that passes inside the loop.
    const double startTime = scene.time();
    int frames = 0;
    for (auto _ : state) {
        settle();
        // One step is a sixtieth of a second in whole microseconds. The clock is advanced by hand,
        // so animation time doesn't depend on how long a frame takes.
        now += std::chrono::microseconds(16'667);
        tickers.fire(now);
        settle();
        // repaint() paints before it returns, which keeps the paint inside this iteration;
        // update() would only schedule it.
        stage.viewport()->repaint();
        ++frames;
    }
    state.counters["frames_delivered"] = double(frames);
    state.counters["animation_s"] = scene.time() - startTime;
    state.counters["advance_tick_us"] = double(build);
    state.counters["record_us"] = double(painter->lastRecordMicros());
    state.counters["raster_us"] = double(painter->lastRasterMicros());
    state.counters["paint_us"] = double(paint);
    state.counters["view_px"] = double(stage.viewport()->width() * stage.viewport()->height());
}
BENCHMARK(BM_StageFrame)->Unit(benchmark::kMillisecond);

} // namespace
