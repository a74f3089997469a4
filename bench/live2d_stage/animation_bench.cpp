// One animation frame of the room animation with a busy plan: on its own engine (the frame plus
// the parameter writes the model receives) and driving the shipped studio-motion script (the
// script's frame, its decoding and the pose filter).

#include "live2d_stage/animation/room_animation.h"
#include "live2d_stage/bindings/studio_runtime.h"
#include "live2d_stage/model/parameter_application.h"

#include "core/bundle_assets.h"

#include <QFile>

#include <benchmark/benchmark.h>

#include <cmath>

using core::Json;
using live2d_stage::RoomAnimation;

namespace {

constexpr double kFrame = 1.0 / 60;

// Five actions (two of them body poses), a mix of three expressions and 18 parameters, all
// overlapping for most of the plan's twelve seconds.
Json busyPlan()
{
    // Values cycle through 0, 0.3, 0.6, 0.9 and 1.2, and each entry is delayed 100 ms more than
    // the one before. Entry 7, for example, gets 0.3 * 2 = 0.6 and a delay of 700 ms.
    Json parameters = Json::array();
    const char *const ids[] = {"ParamAngleX", "ParamAngleY", "ParamAngleZ", "ParamBodyAngleX", "ParamBodyAngleY",
                               "ParamBodyAngleZ", "ParamEyeBallX", "ParamEyeBallY", "ParamBrowLY", "ParamBrowRY",
                               "ParamMouthForm", "ParamCheek", "ParamHairFront", "ParamHairSide", "ParamHairBack",
                               "ParamBreath", "ParamAngle_HeadX", "ParamAngle_HeadZ"};
    for (int i = 0; i < 18; ++i)
        parameters.push_back({{"id", ids[i]}, {"value", 0.3 * (i % 5)}, {"durationMs", 11000}, {"delayMs", 100 * i}});
    return {{"expressionMix", Json::array({{{"expression", "smile"}, {"weight", 0.7}},
                                           {{"expression", "shy"}, {"weight", 0.4}},
                                           {{"expression", "surprised"}, {"weight", 0.3}}})},
            {"actions", Json::array({{{"type", "nod"}, {"durationMs", 5200}, {"delay", 0}},
                                     {{"type", "sway"}, {"durationMs", 5200}, {"delay", 0}},
                                     {{"type", "tongue_out"}, {"durationMs", 5200}, {"delay", 0}},
                                     {{"type", "head_tilt"}, {"durationMs", 5200}, {"delay", 0}},
                                     {{"type", "ear_wiggle"}, {"durationMs", 5200}, {"delay", 0}}})},
            {"parameters", parameters},
            {"durationMs", 12000},
            {"interruptPolicy", "replace"}};
}

// Queues the plan again only when nothing is playing and nothing waits, so plans never pile up
// however many iterations run. A twelve-second plan covers about 720 frames, so the cost of
// enqueueing is spread thinly over the measurement.
void keepBusy(RoomAnimation &animation, const Json &plan)
{
    if (!animation.current() && animation.queue().empty())
        animation.enqueue(plan);
}

// Runs the animation with no studio runtime attached, then passes its parameters to a callback
// that stands in for the model. The callback only adds up values and counts calls, so the time
// shown excludes any model work.
void BM_LegacyFrame(benchmark::State &state)
{
    RoomAnimation animation;
    animation.setReady(true);
    const Json plan = busyPlan();
    const std::vector<live2d_stage::ExpressionEntry> expression;
    double t = 0;
    double written = 0;
    size_t writes = 0;
    // The plan is queued and advanced one frame before timing, so the first measured frame already
    // finds it under way.
    animation.enqueue(plan);
    animation.advance(kFrame);
    for (auto _ : state) {
        t += kFrame;
        keepBusy(animation, plan);
        animation.advance(kFrame, 0.4);
        live2d_stage::applyLive2DParameters(
            [&](const QString &, double value, int) {
                written += value;
                ++writes;
            },
            expression, animation.parameters().entries(), false, {}, 0.4, t);
    }
    // The sum has to be used somewhere, or the compiler could drop the additions made in the
    // callback.
    benchmark::DoNotOptimize(written);
    // kAvgIterations divides the total by the iteration count: 3000 writes over 100 iterations are
    // reported as 30 per frame.
    state.counters["writes"] = benchmark::Counter(double(writes), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_LegacyFrame)->Unit(benchmark::kMicrosecond);

// Runs the same plan with the studio script attached. Reading the file and creating the runtime
// happen before the loop, so only the per-frame work is timed.
void BM_StudioFrame(benchmark::State &state)
{
    QFile script(core::bundleAssetPath(QStringLiteral("assets/live2d/studio-motion.js")));
    // Without the script there is nothing to measure, so the benchmark reports an error and
    // returns before its loop starts.
    if (!script.open(QIODevice::ReadOnly)) {
        state.SkipWithError("the shipped studio-motion script is missing");
        return;
    }
    RoomAnimation animation;
    animation.setReady(true);
    animation.attachStudio(live2d_stage::createStudioRuntime(QString::fromUtf8(script.readAll())));
    const Json plan = busyPlan();
    double t = 0;
    for (auto _ : state) {
        t += kFrame;
        keepBusy(animation, plan);
        // The second argument swings between 0.1 and 0.9, one cycle taking about 0.7 s or 42
        // frames, so successive frames don't get a constant input.
        animation.advance(kFrame, 0.5 + 0.4 * std::sin(t * 9));
    }
    // Read once after the loop, so this is the parameter count of the last frame, not an average.
    state.counters["parameters"] = double(animation.parameters().size());
}
BENCHMARK(BM_StudioFrame)->Unit(benchmark::kMicrosecond);

} // namespace
