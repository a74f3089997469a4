// The room animation driving a studio-motion script, against a runtime that records every
// message and answers as each test tells it.

#include "live2d_stage/animation/room_animation.h"

#include "core/failures.h"
#include "failure_text.h"
#include "fake_clock.h"
#include "printers.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using core::Json;
using live2d_stage::BodyTransform;
using live2d_stage::RoomAnimation;
using live2d_stage::StudioRuntime;

namespace {

// What the script saw and how it answers; outlives the runtime the animation owns.
struct Script
{
    // Holds only messages that got an answer: invoke throws for a disposed runtime or a set
    // failure before it records anything.
    std::vector<Json> messages;
    // Gets the plan itself, which is the "value" of an act message, not the whole message. A plan
    // is recorded before this is asked, so refused offers count in ofKind("act") too.
    std::function<bool(const Json &plan)> accepts = [](const Json &) { return true; };
    // The default answer has no members at all, so a test that cares about parameters, expression
    // or planActive has to set its own.
    std::function<Json(const Json &frame)> frame = [](const Json &) { return Json::object(); };
    // While set, each invoke throws a StateError with this text and leaves no trace in messages.
    // Resetting it makes the runtime answer again.
    std::optional<QString> failure;
    int disposals = 0;

    std::vector<std::string> kinds() const
    {
        std::vector<std::string> kinds;
        for (const Json &message : messages)
            kinds.push_back(message.at("kind").get<std::string>());
        return kinds;
    }
    // Returns copies, so a result stays usable while later frames add to messages or a test clears
    // them.
    std::vector<Json> ofKind(const char *kind) const
    {
        std::vector<Json> found;
        for (const Json &message : messages) {
            if (message.at("kind") == kind)
                found.push_back(message);
        }
        return found;
    }
};

// Keeps a reference to the script but its own disposed flag, so several runtimes can share one
// script and still be disposed one by one.
class RecordingStudio final : public StudioRuntime
{
public:
    explicit RecordingStudio(Script &script) : m_script(script) {}

    Json invoke(const Json &message) override
    {
        // Both checks come before the recording below, and disposal is checked first, so a
        // disposed runtime reports that even when the script also has a failure set.
        if (m_disposed)
            throw core::StateError(QStringLiteral("Studio motion runtime is disposed"));
        if (m_script.failure)
            throw core::StateError(*m_script.failure);
        m_script.messages.push_back(message);
        const std::string kind = message.at("kind").get<std::string>();
        if (kind == "act")
            return {{"accepted", m_script.accepts(message.at("value"))}};
        if (kind == "frame")
            return m_script.frame(message);
        return Json::object();
    }

    void dispose() override
    {
        // A repeated dispose is not counted, so disposals is the number of runtimes released
        // rather than the number of calls.
        if (!m_disposed)
            ++m_script.disposals;
        m_disposed = true;
    }

private:
    Script &m_script;
    bool m_disposed = false;
};

// Lists keys in the order the object iterates them. The tests expect "kind", "seed", "now", which
// is not alphabetical, so they depend on Json keeping insertion order.
std::vector<std::string> keysOf(const Json &object)
{
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it)
        keys.push_back(it.key());
    return keys;
}

// Cuts the time into frames of at most 50 ms and converts each to the seconds advance takes: 120
// ms becomes 50, 50 and 20. The small bound stops a rounding remainder from causing one more,
// nearly empty frame; zero or less plays nothing.
void playStudioFor(RoomAnimation &animation, double ms)
{
    for (; ms > 1e-9; ms -= 50)
        animation.advance(std::min(ms, 50.0) / 1000);
}

// The member order matters: members are destroyed in reverse, so the animation, with the runtime
// it owns, goes before the script and the clock they refer to.
struct StudioRig
{
    test_support::FakeClock clock;
    Script script;
    RoomAnimation animation{clock};
    // Not owned. It points into the runtime held by the animation and is valid only until the
    // animation lets go of it.
    StudioRuntime *runtime = nullptr;

    explicit StudioRig(bool ready = true)
    {
        animation.setReady(ready);
        attach();
    }
    void attach()
    {
        // The raw pointer has to be taken before the move, which leaves the local pointer empty.
        auto studio = std::make_unique<RecordingStudio>(script);
        runtime = studio.get();
        animation.attachStudio(std::move(studio));
    }
};

} // namespace

// Attaching sends a reset at 1000 and then the state. From there the studio clock moves only by
// the time given to advance: 1000 + 50 = 1050, then 1070.
TEST(StudioDriving, MessagesCarryTheirKeysInOrderOnTheStudioClock)
{
    StudioRig rig;
    RoomAnimation &animation = rig.animation;
    Script &script = rig.script;
    ASSERT_EQ(script.kinds(), (std::vector<std::string>{"reset", "state"}));
    // A reference into the vector, read only before the next message arrives, because a push_back
    // may move the elements.
    const Json &reset = script.messages[0];
    EXPECT_EQ(keysOf(reset), (std::vector<std::string>{"kind", "seed", "now"}));
    EXPECT_TRUE(reset.at("seed").is_number_integer());
    EXPECT_GE(reset.at("seed").get<int>(), 0);
    EXPECT_EQ(reset.at("now"), 1000);
    // The state that follows a reset carries no "now", unlike the one sent later when the activity
    // changes.
    EXPECT_EQ(script.messages[1], Json::parse(R"({"kind": "state", "value": {"mode": "idle"}})"));
    EXPECT_EQ(animation.debug().at("engine"), "venloe-live2d-studio");

    animation.advance(0.05, 0.4);
    animation.setActivity(QStringLiteral("thinking"));
    // Setting the activity it already has sends nothing, which is why the list below holds a
    // single state between the two frames.
    animation.setActivity(QStringLiteral("thinking"));
    animation.enqueue(Json::parse(R"({"motion": "nod"})"));
    // The plan was enqueued at 1050 with nothing playing, so this advance offers it. The clock
    // moves first, then the act goes out, then the frame, both stamped 1070.
    animation.advance(0.02, 0.1);
    ASSERT_EQ(script.kinds(), (std::vector<std::string>{"reset", "state", "frame", "state", "act", "frame"}));
    // Comparing the dumped text pins the key order and the floating-point form of the time as well
    // as the values. The mouth is the second argument of advance.
    EXPECT_EQ(script.messages[2].dump(), R"({"kind":"frame","now":1050.0,"mouth":0.4})");
    EXPECT_EQ(script.messages[3].dump(), R"({"kind":"state","now":1050.0,"value":{"mode":"thinking"}})");
    const Json &act = script.messages[4];
    EXPECT_EQ(keysOf(act), (std::vector<std::string>{"kind", "now", "value"}));
    EXPECT_EQ(act.at("now"), 1070);
    EXPECT_EQ(act.at("value").at("bodyPose"), "nod");
    EXPECT_EQ(script.messages[5].at("now"), 1070);
    EXPECT_EQ(animation.status(), "playing");
    EXPECT_EQ(animation.history().size(), 1u);
}

// The plan starts on the animation's own engine, without a studio. Attaching one moves it from
// current to the queue unchanged, without a changed signal, and clears the pose; the next frame
// offers it to the script.
TEST(StudioDriving, AttachingPutsThePlayingPlanBackForTheScript)
{
    test_support::FakeClock clock;
    RoomAnimation animation(clock);
    animation.setReady(true);
    animation.enqueue(Json::parse(R"({"expression": "smile", "motion": "sway", "durationMs": 3000})"));
    playStudioFor(animation, 500);
    ASSERT_TRUE(animation.current());
    // Copied by value, because attaching empties current() and the plan is compared with the queue
    // and the act message afterwards.
    const Json playing = *animation.current();

    Script script;
    QSignalSpy changes(&animation, &RoomAnimation::changed);
    animation.attachStudio(std::make_unique<RecordingStudio>(script));
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(animation.status(), "playing");
    EXPECT_FALSE(animation.current());
    ASSERT_EQ(animation.queue().size(), 1u);
    EXPECT_EQ(animation.queue().front(), playing);
    EXPECT_TRUE(animation.parameters().isEmpty());
    EXPECT_EQ(animation.transform(), BodyTransform{});

    animation.advance(0.05);
    ASSERT_EQ(script.ofKind("act").size(), 1u);
    EXPECT_EQ(script.ofKind("act")[0].at("value"), playing);
    EXPECT_TRUE(animation.current());

    // A second runtime replaces the first, which is disposed; the clock starts again.
    Script second;
    // The plan accepted by the first script is playing again by now, so replacing the runtime puts
    // it back into the queue a second time.
    animation.attachStudio(std::make_unique<RecordingStudio>(second));
    EXPECT_EQ(script.disposals, 1);
    EXPECT_EQ(second.messages.at(0).at("now"), 1000);
    EXPECT_EQ(animation.queue().size(), 1u);
}

// With a plan playing, enqueue itself asks the script and acts on the answer: an accepted plan
// becomes the current one, a refused one is dropped or waits depending on its interruptPolicy.
// Plans with the queue policy or a delay skip this and go straight to the queue.
TEST(StudioDriving, UndelayedPlansAreOfferedAtOnceWhileOnePlays)
{
    StudioRig rig;
    RoomAnimation &animation = rig.animation;
    Script &script = rig.script;
    animation.enqueue(Json::parse(R"({"motion": "nod", "durationMs": 5000})"));
    EXPECT_TRUE(script.ofKind("act").empty()) << "with nothing playing, a plan waits for the next frame";
    animation.advance(0.05);
    ASSERT_TRUE(animation.current());

    // Created after the first plan has started, so the counts cover only the enqueue calls below.
    QSignalSpy changes(&animation, &RoomAnimation::changed);
    // Taking over from the playing plan is one visible change, so exactly one signal is expected
    // although a plan was both added and started.
    animation.enqueue(Json::parse(R"({"motion": "sway", "priority": 1})"));
    EXPECT_EQ(animation.current()->at("bodyPose"), "sway");
    EXPECT_EQ(animation.status(), "playing");
    EXPECT_EQ(changes.count(), 1);

    script.accepts = [](const Json &) { return false; };
    animation.enqueue(Json::parse(R"({"motion": "bounce", "interruptPolicy": "ignore"})"));
    EXPECT_TRUE(animation.queue().empty()) << "a refused ignore plan is dropped";
    EXPECT_EQ(animation.status(), "playing");
    EXPECT_EQ(changes.count(), 1);

    animation.enqueue(Json::parse(R"({"motion": "bounce"})"));
    EXPECT_EQ(animation.queue().size(), 1u) << "a refused blend plan waits";
    EXPECT_EQ(animation.status(), "queued");

    // Four by now: the nod, the sway and both refused bounces, since refusals are recorded too.
    // The two plans below must not raise it.
    const size_t offered = script.ofKind("act").size();
    animation.enqueue(Json::parse(R"({"motion": "lean_in", "interruptPolicy": "queue"})"));
    animation.enqueue(Json::parse(R"({"motion": "lean_in", "delayMs": 100})"));
    EXPECT_EQ(script.ofKind("act").size(), offered) << "queued and delayed plans are never offered at once";
    // The refused bounce and the two lean_in plans.
    EXPECT_EQ(animation.queue().size(), 3u);
}

// Enqueued at 1000 with a 400 ms delay, the plan is offered at 1400, refused, and offered again
// 400 ms later at 1800. The first run ends at 2000; the next 400 ms reach 2400 and hold the offer
// that is accepted.
TEST(StudioDriving, AWaitingPlanIsOfferedAfterItsDelayAndAgainAfterARefusal)
{
    StudioRig rig;
    RoomAnimation &animation = rig.animation;
    Script &script = rig.script;
    script.accepts = [](const Json &) { return false; };
    animation.enqueue(Json::parse(R"({"motion": "nod", "delayMs": 400})"));
    playStudioFor(animation, 1000);
    const std::vector<Json> acts = script.ofKind("act");
    ASSERT_EQ(acts.size(), 2u);
    EXPECT_EQ(acts[0].at("now"), 1400);
    EXPECT_EQ(acts[1].at("now"), 1800);
    EXPECT_EQ(animation.queue().size(), 1u);
    EXPECT_FALSE(animation.current());

    script.accepts = [](const Json &) { return true; };
    playStudioFor(animation, 400);
    EXPECT_TRUE(animation.current());
    EXPECT_TRUE(animation.queue().empty());
}

// An animation that is not ready offers nothing, so plans pile up. Each carries its index in
// speechStyle: 0 to 32 are sent, and 31 at the back shows that the newest plan is the one turned
// away, not the oldest.
TEST(StudioDriving, TheQueueDropsTheThirtyThirdPlan)
{
    StudioRig rig(false);
    for (int i = 0; i < 33; ++i)
        rig.animation.enqueue({{"motion", "nod"}, {"speechStyle", i}});
    ASSERT_EQ(rig.animation.queue().size(), 32u);
    EXPECT_EQ(rig.animation.queue().back().at("speechStyle"), 31);
    EXPECT_EQ(rig.animation.status(), "pending");
    EXPECT_TRUE(rig.script.ofKind("act").empty());
}

// Bad rows are skipped one by one without failing the frame. Two junk entries come first, so
// rows[n + 2] is the row of Pn, and each line below spoils a different id.
TEST(StudioDriving, FrameRowsAreReadLeniently)
{
    StudioRig rig;
    RoomAnimation &animation = rig.animation;
    rig.script.frame = [](const Json &) {
        Json rows = Json::array({7, "text"});
        for (int i = 0; i < 300; ++i)
            rows.push_back({{"id", "P" + std::to_string(i)}, {"value", i}, {"weight", 1}});
        // P1 gets a text for its value and P2 a weight that is not a number; both are left out.
        // P3's weight of 1.7 is cut to 1, P4 is renamed by a numeric id that reads as "42", and P5
        // loses its weight.
        rows[3]["value"] = "0.5";
        rows[4]["weight"] = std::nan("");
        rows[5]["weight"] = 1.7;
        rows[6]["id"] = 42;
        rows[7].erase("weight");
        return Json{{"parameters", rows}, {"expression", "smile"}, {"planActive", true}};
    };
    animation.advance(0.02, 0.5);
    // Reading ends with P211, the 212th object row, and the rows of P1, P2 and P5 yield nothing,
    // which leaves 209. Skipped rows are not made up for by later ones, or P212 would appear.
    EXPECT_EQ(animation.parameters().size(), 212 - 3);
    EXPECT_FALSE(animation.parameters().find(QStringLiteral("P1")));
    EXPECT_FALSE(animation.parameters().find(QStringLiteral("P2")));
    EXPECT_EQ(animation.weights().value(QStringLiteral("P3")), 1);
    EXPECT_EQ(animation.parameters().value(QStringLiteral("42")), 4);
    EXPECT_EQ(animation.parameters().value(QStringLiteral("P211")), 211);
    EXPECT_FALSE(animation.parameters().find(QStringLiteral("P212")));
    EXPECT_EQ(animation.expression(), "smile");
    EXPECT_EQ(animation.transform(), BodyTransform{});

    // A null expression falls back to "neutral". The answer also has no parameters, so all ids
    // from the previous frame are now ones the script stopped sending.
    rig.script.frame = [](const Json &) { return Json{{"expression", nullptr}}; };
    animation.advance(0.02);
    EXPECT_EQ(animation.expression(), "neutral");
    // What the script stopped sending fades through the pose filter.
    EXPECT_EQ(animation.parameters().size(), 212 - 3);
    EXPECT_LT(animation.weights().value(QStringLiteral("P10")), 1);
}

// A plan ends once its duration is over and the script no longer reports planActive, whichever
// comes later. With 1200 ms of duration, a script active for 3000 ms holds it until 3000, while
// one active for 200 ms does not cut it short.
TEST(StudioDriving, APlanLastsItsDurationAndWhileTheScriptPlaysIt)
{
    const struct
    {
        double activeForMs;
        double endsAtMs;
    } cases[] = {{3000, 3000}, {200, 1200}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.activeForMs);
        StudioRig rig;
        RoomAnimation &animation = rig.animation;
        // A long plan has to be playing first, so that the nod below is offered and accepted
        // inside enqueue, at 1050, instead of waiting for a frame.
        animation.enqueue(Json::parse(R"({"motion": "sway", "durationMs": 9000})"));
        animation.advance(0.05);
        double actedAt = 0;
        // Captures actedAt by reference; no frame is asked for before it is set to 1050, the
        // studio time at which the nod starts.
        rig.script.frame = [&](const Json &frame) {
            return Json{{"planActive", frame.at("now").get<double>() - actedAt < c.activeForMs}};
        };
        actedAt = 1050;
        animation.enqueue(Json::parse(R"({"motion": "nod", "durationMs": 1200})"));
        ASSERT_EQ(animation.current()->at("bodyPose"), "nod");

        QSignalSpy changes(&animation, &RoomAnimation::changed);
        // Stops one frame short. In the first case that is 4000, 2950 ms after the start and still
        // active; the next frame at 4050 makes it 3000, which is no longer below the limit, and
        // the plan ends.
        playStudioFor(animation, c.endsAtMs - 50);
        EXPECT_TRUE(animation.current());
        animation.advance(0.05);
        EXPECT_FALSE(animation.current());
        EXPECT_EQ(animation.status(), "idle");
        EXPECT_EQ(changes.count(), 1);
    }
}

// Each clear sends a reset and an idle state, whether or not a plan was playing. The seed and the
// running clock are kept: the resets carry 1050 and 1100, not the 1000 of a fresh attachment.
TEST(StudioDriving, ClearResetsTheScriptWithTheSameSeed)
{
    StudioRig rig;
    RoomAnimation &animation = rig.animation;
    Script &script = rig.script;
    // A copy, since the messages it comes from are cleared below.
    const Json seed = script.messages[0].at("seed");
    animation.enqueue(Json::parse(R"({"motion": "nod"})"));
    animation.advance(0.05);
    script.messages.clear();

    animation.clear();
    animation.clear();
    animation.advance(0.05);
    animation.clear();
    const std::vector<Json> expected = {
        {{"kind", "reset"}, {"seed", seed}, {"now", 1050.0}},  {{"kind", "state"}, {"value", {{"mode", "idle"}}}},
        {{"kind", "reset"}, {"seed", seed}, {"now", 1050.0}},  {{"kind", "state"}, {"value", {{"mode", "idle"}}}},
        {{"kind", "frame"}, {"now", 1100.0}, {"mouth", 0.0}}, {{"kind", "reset"}, {"seed", seed}, {"now", 1100.0}},
        {{"kind", "state"}, {"value", {{"mode", "idle"}}}},
    };
    EXPECT_EQ(script.messages, expected);
    EXPECT_FALSE(animation.current());
    EXPECT_EQ(animation.status(), "idle");
}

// Calm replies take the accents head_tilt, nod and sway in turn while the side alternates. The
// happy reply gets a smile and uses up no turn: the reply after it still continues with nod on the
// right.
TEST(StudioDriving, CalmReactionsGetTakingTurnsAccents)
{
    StudioRig rig;
    RoomAnimation &animation = rig.animation;
    const struct
    {
        const char *reply;
        const char *accent;
        const char *side;
    } replies[] = {
        {"Alright.", "head_tilt", "left"},
        {"That makes me happy", nullptr, nullptr},
        {"Sure thing.", "nod", "right"},
        {"Okay then.", "sway", "left"},
    };
    for (const auto &r : replies) {
        SCOPED_TRACE(r.reply);
        animation.react(QString::fromLatin1(r.reply));
        // No frame is played in this test, so each reaction stays queued and the newest is at the
        // back.
        const Json &plan = animation.queue().back();
        const Json &last = plan.at("behaviorActions").back();
        // A row without an accent checks only the expression.
        if (!r.accent) {
            EXPECT_EQ(plan.at("expression"), "smile");
            continue;
        }
        EXPECT_EQ(last.at("type"), r.accent);
        EXPECT_EQ(last.at("side"), r.side);
        EXPECT_EQ(last.at("delayMs"), 520);
        EXPECT_EQ(last.at("durationMs"), 1800);
        EXPECT_EQ(last.at("intensity"), 0.62);
        EXPECT_EQ(plan.at("durationMs"), 2600);
    }
}

// A failing script makes advance and clear throw, whereas setActivity and react keep the failure
// in lastFailure and carry on. The state from before the failure has to survive, and detaching has
// to leave an animation that still plays.
TEST(StudioDriving, RuntimeFailuresReachTheCallerButNotTheRoom)
{
    StudioRig rig;
    RoomAnimation &animation = rig.animation;
    Script &script = rig.script;
    script.frame = [](const Json &) { return Json::parse(R"({"parameters": [{"id": "ParamAngleX", "value": 5, "weight": 1}]})"); };
    animation.advance(0.05);
    // Exactly 5 after one frame, because the pose filter lets the first value of a new id through
    // unsmoothed.
    ASSERT_EQ(animation.parameters().value(QStringLiteral("ParamAngleX")), 5);

    script.failure = QStringLiteral("execution timeout");
    EXPECT_EQ(test_support::failureText([&] { animation.advance(0.05); }), "StateError: execution timeout");
    EXPECT_EQ(animation.parameters().value(QStringLiteral("ParamAngleX")), 5) << "the frame's values stay";
    EXPECT_EQ(test_support::failureText([&] { animation.enqueue(Json::parse(R"({"motion": "nod"})")); }),
              test_support::kNoFailure)
        << "nothing plays, so nothing is offered";
    EXPECT_EQ(test_support::failureText([&] { animation.clear(); }), "StateError: execution timeout");

    // The room's turn goes on: the activity is kept, the failure noted.
    animation.setActivity(QStringLiteral("thinking"));
    EXPECT_EQ(animation.activity(), "thinking");
    EXPECT_EQ(animation.lastFailure(), "StateError: execution timeout");
    animation.react(QStringLiteral("Alright."));

    // A waiting plan the script could not be asked about stays first in line.
    const size_t waiting = animation.queue().size();
    EXPECT_EQ(test_support::failureText([&] { animation.advance(0.05); }), "StateError: execution timeout");
    EXPECT_EQ(animation.queue().size(), waiting);

    // Detaching hands the character back to the own engine.
    script.failure.reset();
    // Never attached, so detaching it must do nothing: the runtime is matched by identity. It
    // shares the script but is not disposed, which keeps disposals at 1.
    RecordingStudio stranger(script);
    animation.detachStudio(&stranger);
    EXPECT_TRUE(animation.hasStudio());
    animation.detachStudio(rig.runtime);
    EXPECT_FALSE(animation.hasStudio());
    EXPECT_EQ(script.disposals, 1);
    EXPECT_TRUE(animation.weights().isEmpty());
    EXPECT_EQ(animation.debug().at("engine"), "legacy");
    const size_t sent = script.messages.size();
    // The plan that waited through the failures now starts on the own engine, without a single
    // message to the script.
    playStudioFor(animation, 200);
    EXPECT_EQ(script.messages.size(), sent);
    EXPECT_TRUE(animation.current());
}

// After dispose an enqueue is still allowed, but it emits no changed signal.
TEST(StudioDriving, DisposeReleasesTheRuntimeAndEndsNotifications)
{
    StudioRig rig;
    QSignalSpy changes(&rig.animation, &RoomAnimation::changed);
    rig.animation.dispose();
    EXPECT_EQ(rig.script.disposals, 1);
    EXPECT_FALSE(rig.animation.hasStudio());
    rig.animation.enqueue(Json::parse(R"({"motion": "nod"})"));
    EXPECT_EQ(changes.count(), 0);
}
