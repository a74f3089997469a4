// The room animation's queue, interrupt rules and own engine, frame by frame.

#include "live2d_stage/animation/room_animation.h"

#include "core/date_time_value.h"
#include "failure_text.h"
#include "fake_clock.h"
#include "printers.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>

using core::Json;
using live2d_stage::BodyTransform;
using live2d_stage::RoomAnimation;

namespace {

// Frames of 50 ms, the longest step the stage hands over.
void playFor(RoomAnimation &animation, double ms)
{
    // Splits the time into frames of 50 ms plus a shorter last one: 580 ms makes eleven full
    // frames and one of 30 ms. The small threshold keeps a rounding remainder from adding another
    // frame.
    for (; ms > 1e-9; ms -= 50)
        animation.advance(std::min(ms, 50.0) / 1000);
}

Json plan(const char *control)
{
    return Json::parse(control);
}

// Reads plans as the animation stores them, where the policy is an object with a mode even if the
// command gave it as a plain string.
std::string modeOf(const Json &plan)
{
    return plan.at("interruptPolicy").at("mode").get<std::string>();
}

// The expected easing, written out here on its own: slow at both ends, with 0, 0.5 and 1 mapped to
// themselves. For example, 1/6 gives 4/216, about 0.0185.
double cubicEase(double x)
{
    return x < 0.5 ? 4 * x * x * x : 1 - std::pow(2 - 2 * x, 3) / 2;
}

// A ready animation on a fake clock. The clock is declared first because members are built in that
// order and the animation takes it in its constructor.
struct Rig
{
    test_support::FakeClock clock;
    RoomAnimation animation{clock};

    Rig() { animation.setReady(true); }
};

} // namespace

TEST(RoomAnimation, InterruptRulesDecideOnceAtEnqueue)
{
    // The rows probe each rule on both sides of its limit. A lower priority may cut in from 58 %,
    // which is 580 ms of 1000. A protected plan with no hold of its own still resists at 250 ms
    // and gives way at 300.
    const struct
    {
        const char *name;
        const char *playing;
        double playedMs;
        const char *incoming;
        const char *outcome; // "interrupts", "waits" or "dropped"
    } cases[] = {
        {"lower priority before 58 %", R"({"motion": "nod", "durationMs": 1000, "priority": 6})", 400,
         R"({"motion": "sway", "priority": 5})", "waits"},
        {"lower priority after 58 %", R"({"motion": "nod", "durationMs": 1000, "priority": 6})", 600,
         R"({"motion": "sway", "priority": 5})", "interrupts"},
        {"lower priority at 58 %", R"({"motion": "nod", "durationMs": 1000, "priority": 6})", 580,
         R"({"motion": "sway", "priority": 5})", "interrupts"},
        {"equal priority at once", R"({"motion": "nod", "durationMs": 1000, "priority": 6})", 50,
         R"({"motion": "sway", "priority": 6})", "interrupts"},
        {"protected during its hold", R"({"motion": "nod", "priority": 1, "interruptPolicy": "protect"})", 250,
         R"({"motion": "sway", "priority": 10})", "waits"},
        {"protected after its hold", R"({"motion": "nod", "priority": 1, "interruptPolicy": "protect"})", 300,
         R"({"motion": "sway", "priority": 10})", "interrupts"},
        {"a hold protects only protect plans",
         R"({"motion": "nod", "priority": 1, "interruptPolicy": {"mode": "blend", "minHoldMs": 5000}})", 50,
         R"({"motion": "sway", "priority": 2})", "interrupts"},
        {"replace always", R"({"motion": "nod", "priority": 10, "interruptPolicy": "protect"})", 50,
         R"({"motion": "sway", "priority": 0, "interruptPolicy": "replace"})", "interrupts"},
        {"queue never", R"({"motion": "nod", "durationMs": 1000, "priority": 0})", 900,
         R"({"motion": "sway", "priority": 10, "interruptPolicy": "queue"})", "waits"},
        {"ignore never, and is dropped", R"({"motion": "nod", "durationMs": 1000, "priority": 0})", 900,
         R"({"motion": "sway", "priority": 10, "interruptPolicy": "ignore"})", "dropped"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig for each row, since queue and history would otherwise carry over.
        Rig rig;
        RoomAnimation &animation = rig.animation;
        animation.enqueue(plan(c.playing));
        playFor(animation, c.playedMs);
        ASSERT_TRUE(animation.current());
        EXPECT_EQ(animation.elapsedMs(), c.playedMs);
        // A copy, because the enqueue below may end the current plan, and the other outcomes must
        // leave it exactly as it was.
        const Json playing = *animation.current();

        // Created after the playing so that it counts just the signals of the second enqueue. One
        // is expected for each outcome, even when the plan is dropped.
        QSignalSpy changes(&animation, &RoomAnimation::changed);
        animation.enqueue(plan(c.incoming));
        EXPECT_EQ(changes.count(), 1);
        // The status reads "queued" in each row, also while the first plan goes on playing.
        EXPECT_EQ(animation.status(), "queued");
        const std::string outcome = c.outcome;
        if (outcome == "interrupts") {
            // The interrupt takes effect inside enqueue: the current plan is gone at once, and the
            // new one waits in the queue for the next frame.
            EXPECT_FALSE(animation.current());
            ASSERT_EQ(animation.queue().size(), 1u);
            EXPECT_EQ(animation.queue().front().at("bodyPose"), "sway");
            // The interrupted plan is gone for good.
            playFor(animation, 3000);
            // Two starts, with the newest in front. Had the nod been resumed, there would be a
            // third.
            EXPECT_EQ(animation.history().size(), 2u);
            EXPECT_EQ(animation.history().front().at("bodyPose"), "sway");
        } else {
            EXPECT_EQ(animation.current(), playing);
            EXPECT_EQ(animation.queue().size(), outcome == "waits" ? 1u : 0u);
        }
    }
}

// The "ignore" mode drops a plan only when there is something playing to ignore it for.
TEST(RoomAnimation, APlanEnqueuedWhileNothingPlaysIsQueuedWhateverItsMode)
{
    Rig rig;
    rig.animation.enqueue(plan(R"({"motion": "nod", "interruptPolicy": "ignore"})"));
    EXPECT_EQ(rig.animation.queue().size(), 1u);
    rig.animation.enqueue(plan(R"({"expression": "unknown"})"));
    EXPECT_EQ(rig.animation.queue().size(), 1u) << "nothing playable is dropped";
}

TEST(RoomAnimation, TheQueueKeepsThirtyTwoPlans)
{
    Rig rig;
    RoomAnimation &animation = rig.animation;
    // A long plan keeps the animation busy, so that the plans below pile up in the queue.
    animation.enqueue(plan(R"({"motion": "nod", "durationMs": 5000})"));
    // One frame is needed to move the plan from the queue to current; without it, it would take up
    // one of the 32 places.
    animation.advance(0.05);
    // The number in speechStyle serves as a label. Labels 0 to 32 are offered, and 32 finds the
    // queue full, so the last one kept is 31.
    for (int i = 0; i < 33; ++i)
        animation.enqueue({{"motion", "sway"}, {"speechStyle", i}, {"interruptPolicy", "queue"}});
    ASSERT_EQ(animation.queue().size(), 32u);
    EXPECT_EQ(animation.queue().back().at("speechStyle"), 31) << "the newest plan goes";

    // A plan that cuts in goes first; the newest waiting one makes room for it.
    animation.enqueue(plan(R"({"motion": "bounce", "interruptPolicy": "replace"})"));
    ASSERT_EQ(animation.queue().size(), 32u);
    EXPECT_EQ(animation.queue().front().at("bodyPose"), "bounce");
    // With "bounce" in front, the labels 0 to 30 fill the other 31 places and 31 is pushed out.
    EXPECT_EQ(animation.queue().back().at("speechStyle"), 30);
}

TEST(RoomAnimation, HistoryKeepsTheTwentyLatestStarts)
{
    Rig rig;
    RoomAnimation &animation = rig.animation;
    for (int i = 0; i < 21; ++i)
        animation.enqueue({{"motion", "nod"}, {"durationMs", 800}, {"speechStyle", i}, {"interruptPolicy", "queue"}});
    // Long enough for 21 plans of 800 ms one after the other, plus two frames so that the last one
    // ends too.
    playFor(animation, 21 * 800 + 100);
    ASSERT_EQ(animation.history().size(), 20u);
    EXPECT_EQ(animation.history().front().at("speechStyle"), 20);
    // The first plan, labelled 0, has fallen out, which leaves 20 down to 1.
    EXPECT_EQ(animation.history().back().at("speechStyle"), 1);
    EXPECT_EQ(animation.status(), "idle");
    // History stamps come from the injected clock as local time in ISO 8601 form. Reading it after
    // the playing works because the clock stands still while frames pass.
    const QString stamp = core::DateTimeValue::localFromMicroseconds(rig.clock.microsecondsSinceEpoch()).toIso8601();
    EXPECT_EQ(animation.history().front().at("startedAt"), core::toUtf8(stamp));
}

// Being current and having started are separate steps: during the delay the plan holds its place,
// but it moves nothing and is not yet in the history.
TEST(RoomAnimation, ADelayedPlanIsCurrentAtOnceAndStartsAfterItsDelay)
{
    Rig rig;
    RoomAnimation &animation = rig.animation;
    animation.enqueue(plan(R"({"motion": "nod", "delayMs": 500})"));
    EXPECT_EQ(animation.status(), "queued");
    // Created after the enqueue, whose own signal must not be counted.
    QSignalSpy changes(&animation, &RoomAnimation::changed);

    animation.advance(0.05);
    EXPECT_TRUE(animation.current());
    EXPECT_EQ(animation.status(), "playing");
    // 450 ms have now been played, still short of the 500 ms delay.
    playFor(animation, 400);
    EXPECT_TRUE(animation.parameters().isEmpty());
    EXPECT_EQ(animation.transform(), BodyTransform{});
    EXPECT_TRUE(animation.history().empty());
    // Becoming current sends no signal, although the status has changed to "playing".
    EXPECT_EQ(changes.count(), 0);

    // At 550 ms the delay is over, and the one signal and the history entry come with the actual
    // start.
    playFor(animation, 100);
    EXPECT_EQ(animation.history().size(), 1u);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_FALSE(animation.parameters().isEmpty());
}

TEST(RoomAnimation, NothingMovesUntilTheModelIsReady)
{
    test_support::FakeClock clock;
    // Built without Rig, which would set it ready at once.
    RoomAnimation animation(clock);
    animation.enqueue(plan(R"({"motion": "nod"})"));
    EXPECT_EQ(animation.status(), "pending");
    // Five seconds of frames must neither start the plan nor use up any of its time.
    playFor(animation, 5000);
    EXPECT_FALSE(animation.current());
    EXPECT_EQ(animation.queue().size(), 1u);
    EXPECT_TRUE(animation.parameters().isEmpty());
    EXPECT_EQ(animation.status(), "pending");

    // Getting ready is not enough on its own; the next frame takes the plan from the queue.
    animation.setReady(true);
    animation.advance(0.05);
    EXPECT_EQ(animation.status(), "playing");
}

TEST(RoomAnimation, AnInterruptingPlanFadesInFromTheSnapshot)
{
    Rig rig;
    RoomAnimation &animation = rig.animation;
    animation.enqueue(plan(R"({"parameters": [{"id": "ParamCheek", "value": 1, "weight": 1, "durationMs": 4000}],
                              "durationMs": 4000, "priority": 1})"));
    // Halfway through, the parameter has finished rising and is not yet falling, so the snapshot
    // starts from exactly 1.
    playFor(animation, 2000);
    ASSERT_EQ(animation.parameters().value(QStringLiteral("ParamCheek")), 1);

    // The higher priority cuts in at once. The new plan doesn't mention ParamCheek, so any value
    // left there comes from the snapshot.
    animation.enqueue(plan(R"({"parameters": [{"id": "ParamAngleX", "value": 10, "weight": 1, "durationMs": 4000}],
                              "durationMs": 4000, "priority": 5})"));
    animation.advance(0.05);
    // How far the fade has come, one frame into its 300 ms: the ease of 1/6, about 0.0185.
    const double w = cubicEase(50.0 / 300);
    // The new target's own rise takes the first 28 % of its time, 1120 ms of 4000, and is eased
    // separately from the fade.
    const double rise = cubicEase(50.0 / 4000 / 0.28);
    // The old value fades out by the same weight that brings the new one in, so it is still about
    // 0.98 here.
    EXPECT_DOUBLE_EQ(animation.parameters().value(QStringLiteral("ParamCheek")), 1 - w);
    // Both factors apply: the target 10 is scaled by its rise and then by the fade.
    EXPECT_DOUBLE_EQ(animation.parameters().value(QStringLiteral("ParamAngleX")), 10 * rise * w);

    playFor(animation, 250);
    // The fallback of -1 tells an entry that holds 0 from one that is missing. The entry still
    // exists in this frame and disappears in the next.
    EXPECT_EQ(animation.parameters().value(QStringLiteral("ParamCheek"), -1), 0) << "faded out at 300 ms";
    animation.advance(0.05);
    EXPECT_FALSE(animation.parameters().find(QStringLiteral("ParamCheek"))) << "then gone";
}

TEST(RoomAnimation, ClosedEyesHoldBothEyesShutBeforeTargetsPull)
{
    // The expression sets the starting point, 0 for closed eyes and 1 for neutral, and the blink
    // pulls it 82 % of the way to 0.04. That gives 0.0328 and 0.2128.
    const struct
    {
        const char *expression;
        double eyeOpening;
    } cases[] = {
        {"closed_eyes", 0 + (0.04 - 0) * 0.82},
        {"neutral", 1 + (0.04 - 1) * 0.82},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.expression);
        Rig rig;
        rig.animation.enqueue({{"expression", c.expression},
                               {"actions", Json::array({{{"type", "blink"}, {"durationMs", 1000}}})}});
        // The middle of the 1000 ms blink, where its pull is at full strength.
        playFor(rig.animation, 500);
        EXPECT_NEAR(rig.animation.parameters().value(QStringLiteral("ParamEyeLOpen")), c.eyeOpening, 1e-12);
    }
}

TEST(RoomAnimation, TheStrongestActivePoseActionDrivesTheBody)
{
    const struct
    {
        double bounceIntensity;
        bool nodDrives;
    } cases[] = {{0.7, true}, {0.9, false}};
    // The nod has intensity 0.9 throughout. Bounce loses at 0.7 and wins at 0.9, so in a tie the
    // later action in the list drives the body.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bounceIntensity);
        Rig rig;
        rig.animation.enqueue({{"actions", Json::array({{{"type", "nod"}, {"intensity", 0.9}, {"durationMs", 2000}},
                                                        {{"type", "bounce"},
                                                         {"intensity", c.bounceIntensity},
                                                         {"durationMs", 2000},
                                                         {"delay", 0}}})}});
        // Both actions last 2000 ms, so both are active here and strength has to decide.
        playFor(rig.animation, 600);
        const BodyTransform &t = rig.animation.transform();
        if (c.nodDrives) {
            // The two poses are told apart by their traces: the nod moves the body only along y
            // and turns the head, while bounce shifts it sideways too and writes no head parameter
            // at all.
            EXPECT_EQ(t.offsetX, 0);
            EXPECT_GT(t.offsetY, 0);
            EXPECT_LT(rig.animation.parameters().value(QStringLiteral("ParamAngle_HeadY")), 0);
        } else {
            EXPECT_NE(t.offsetX, 0);
            EXPECT_LT(t.offsetY, 0);
            EXPECT_FALSE(rig.animation.parameters().find(QStringLiteral("ParamAngle_HeadY")));
        }
    }
}

TEST(RoomAnimation, TheLastFrameClearsParametersAndTransformAtOnce)
{
    Rig rig;
    RoomAnimation &animation = rig.animation;
    animation.enqueue(plan(R"({"expression": "smile", "motion": "sway", "durationMs": 1000})"));
    // Nineteen frames, one short of the end, and the pose is still there.
    playFor(animation, 950);
    ASSERT_TRUE(animation.current());
    EXPECT_FALSE(animation.parameters().isEmpty());
    EXPECT_NE(animation.transform(), BodyTransform{});
    EXPECT_EQ(animation.expression(), "smile");

    QSignalSpy changes(&animation, &RoomAnimation::changed);
    // The twentieth frame reaches 1000 ms. Parameters, transform and expression reset within it,
    // with no fade afterwards and a single signal.
    animation.advance(0.05);
    EXPECT_FALSE(animation.current());
    EXPECT_TRUE(animation.parameters().isEmpty());
    EXPECT_EQ(animation.transform(), BodyTransform{});
    EXPECT_EQ(animation.expression(), "neutral");
    EXPECT_EQ(animation.status(), "idle");
    EXPECT_EQ(changes.count(), 1);
}

TEST(RoomAnimation, CustomCommandsQueueTheirStepsInOrder)
{
    Rig rig;
    RoomAnimation &animation = rig.animation;
    animation.enqueue(plan(R"({"motion": "nod", "durationMs": 5000, "priority": 10})"));
    animation.advance(0.05);
    // Waits behind the nod, so that the order below shows where the steps of a command go relative
    // to plans already queued.
    animation.enqueue(plan(R"({"motion": "sway", "interruptPolicy": "queue"})"));

    // The first step asks to replace, so it ends the nod and goes to the front. The others name no
    // policy, get "queue" and line up behind the waiting sway.
    animation.custom(plan(R"({"sequence": [{"expression": "smile", "interruptPolicy": "replace"},
                                           {"expression": "angry"}, {"expression": "shy"}]})"));
    EXPECT_FALSE(animation.current());
    ASSERT_EQ(animation.queue().size(), 4u);
    EXPECT_EQ(animation.queue()[0].at("expression"), "smile");
    EXPECT_EQ(modeOf(animation.queue()[0]), "replace");
    EXPECT_EQ(animation.queue()[1].at("bodyPose"), "sway");
    EXPECT_EQ(animation.queue()[2].at("expression"), "angry");
    EXPECT_EQ(modeOf(animation.queue()[2]), "queue");
    // The stored expression is not the one given: "shy" is kept as "bsmile".
    EXPECT_EQ(animation.queue()[3].at("expression"), "bsmile");

    // A plan without an expression comes back from its second reading with the neutral one, and
    // with the neutral expression's actions.
    animation.custom(plan(R"({"parameters": {"ParamCheek": 0.4}})"));
    // Index 4 is this command, placed behind the four plans from before.
    EXPECT_EQ(animation.queue()[4].at("behaviorActions").size(), 2u);

    // Anything but an object is refused with one message, even an array whose element would be a
    // valid step. An empty object has the right type but nothing to play, and gets another
    // message.
    const struct
    {
        Json value;
        const char *failure;
    } refused[] = {
        {Json::array({{{"expression", "smile"}}}), "ApiFailure: Live2D 指令必须是 JSON 对象"},
        {"smile", "ApiFailure: Live2D 指令必须是 JSON 对象"},
        {3, "ApiFailure: Live2D 指令必须是 JSON 对象"},
        {Json::object(), "ApiFailure: 没有可执行的 Live2D 表情、语义动作或参数"},
    };
    for (const auto &r : refused) {
        EXPECT_EQ(test_support::failureText([&] { animation.custom(r.value); }), QString::fromUtf8(r.failure))
            << r.value.dump();
    }
    // The refused commands left the queue alone: four plans plus the one with ParamCheek.
    EXPECT_EQ(animation.queue().size(), 5u);
}

TEST(RoomAnimation, ReactionsQueueTheInferredPlanWithoutAccents)
{
    Rig rig;
    RoomAnimation &animation = rig.animation;
    // The second argument marks the reaction as streaming speech; the call without it further down
    // must leave out the source key altogether.
    animation.react(QStringLiteral("Alright."), true);
    ASSERT_EQ(animation.queue().size(), 1u);
    const Json &reaction = animation.queue().front();
    EXPECT_EQ(reaction.at("source"), "streaming-speech");
    EXPECT_EQ(reaction.at("behaviorActions").size(), 2u);
    EXPECT_EQ(reaction.at("durationMs"), 1900);
    animation.react(QStringLiteral("Alright."));
    EXPECT_FALSE(animation.queue().back().contains("source"));
    EXPECT_EQ(animation.lastFailure(), "");
}

TEST(RoomAnimation, ClearReturnsToNeutralAndKeepsHistory)
{
    Rig rig;
    RoomAnimation &animation = rig.animation;
    animation.enqueue(plan(R"({"expression": "smile", "motion": "lean_left", "durationMs": 3000})"));
    animation.enqueue(plan(R"({"motion": "sway", "interruptPolicy": "queue"})"));
    // Long enough for the first plan to start and enter the history, while the second still waits.
    // Clearing thus has both a current plan and a queue to empty.
    playFor(animation, 1000);
    QSignalSpy changes(&animation, &RoomAnimation::changed);
    animation.clear();
    // One signal for the whole reset, not one for each thing that is cleared.
    EXPECT_EQ(changes.count(), 1);
    EXPECT_FALSE(animation.current());
    EXPECT_TRUE(animation.queue().empty());
    EXPECT_TRUE(animation.parameters().isEmpty());
    EXPECT_EQ(animation.transform(), BodyTransform{});
    EXPECT_EQ(animation.expression(), "neutral");
    EXPECT_EQ(animation.status(), "idle");
    EXPECT_EQ(animation.history().size(), 1u);

    const Json debug = animation.debug();
    std::vector<std::string> keys;
    for (auto it = debug.begin(); it != debug.end(); ++it)
        keys.push_back(it.key());
    // Comparing vectors checks the order as well as the names, so the debug object has to keep its
    // keys as they were inserted and not sorted.
    EXPECT_EQ(keys, (std::vector<std::string>{"status", "ready", "current", "remaining", "expression", "parameters",
                                              "history", "engine"}));
    // The key stays present with a null value when nothing plays, so a reader can rely on it.
    EXPECT_EQ(debug.at("current"), nullptr);
    EXPECT_EQ(debug.at("engine"), "legacy");
    EXPECT_EQ(debug.at("history").size(), 1u);
}
