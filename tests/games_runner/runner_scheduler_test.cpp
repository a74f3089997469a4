/*
 * Checks when scripts run, tick by tick: which thread goes on, which one yields and which one
 * ends. Each test adds scripts to a Rig's project, starts it, runs a counted number of ticks and
 * then reads stage variables, the log list or the thread list. Most tests call tick() directly so
 * that a count of ticks is exact; those about time, pausing or disposal go through restart() and
 * advance(). Scripts have to be in the project before its runtime is made.
 */
#include "project_builder.h"

#include "printers.h"

#include <gtest/gtest.h>

using namespace runner_test;

namespace {

// A project with a stage counter "c" and a stage list "log"; tests add their scripts.
struct Rig
{
    ProjectBuilder project;
    // Null until start() or the test itself fills it; the readers and ticks() below dereference it
    // unchecked.
    std::unique_ptr<games::MiralenRuntime> runtime;

    Rig()
    {
        project.stage().variable("c", "c", 0).variable("a", "a", 0).list("log", "log", Json::array());
    }
    // Starts the flag scripts but runs no tick, so their threads exist with nothing done yet.
    // restart() is not used here because it runs three ticks of its own, which would shift each
    // expected count.
    games::MiralenRuntime &start()
    {
        runtime = project.runtime();
        runtime->greenFlag(false);
        return *runtime;
    }
    double c() const { return stageNumber(*runtime, "c"); }
    double a() const { return stageNumber(*runtime, "a"); }
    QString log() const
    {
        // The list is read as text, as in "[A1-false, B-false]", so one comparison checks both
        // content and order.
        return games::MiralenValue(runtime->listItems(runtime->stage(), "log")).text();
    }
    // The block belongs to the given target but writes to the stage's list, so scripts of
    // different sprites record into one shared order.
    std::string logItem(TargetBuilder &target, Json item)
    {
        return target.block("data_addtolist", Json{{"ITEM", std::move(item)}}, Json{{"LIST", field("log", "log")}});
    }
    void ticks(int count)
    {
        // Bypasses advance(), so neither the clamp on elapsed time nor a left-over fraction of a
        // tick can change the count.
        for (int i = 0; i < count; ++i)
            runtime->tick();
    }
};

TEST(RunnerScheduler, ScriptThatOnlySetsVariablesEndsInItsTick)
{
    Rig rig;
    auto &s = rig.project.stage();
    s.whenFlag({s.setVariable("a", numberInput(5)), s.changeVariable("c", 1)});
    auto &runtime = rig.start();
    // The thread is there before the first tick, so finding none afterwards means that it ended
    // and not that it never started.
    ASSERT_EQ(runtime.threads().size(), 1u);
    rig.ticks(1);
    EXPECT_EQ(rig.a(), 5);
    EXPECT_EQ(rig.c(), 1);
    EXPECT_TRUE(runtime.threads().empty());
}

TEST(RunnerScheduler, WaitOfZeroGoesOnInTheNextTick)
{
    Rig rig;
    auto &s = rig.project.stage();
    // Even a wait of zero gives up the rest of the tick, so the second change is seen only after
    // the second tick.
    s.whenFlag({s.changeVariable("c", 1), s.block("control_wait", {{"DURATION", numberInput(0)}}), s.changeVariable("c", 1)});
    rig.start();
    rig.ticks(1);
    EXPECT_EQ(rig.c(), 1);
    rig.ticks(1);
    EXPECT_EQ(rig.c(), 2);
}

TEST(RunnerScheduler, ForeverRunsOnePassEachTick)
{
    Rig rig;
    auto &s = rig.project.stage();
    const auto body = s.changeVariable("c", 1);
    s.whenFlag({s.block("control_forever", {{"SUBSTACK", substackInput(body)}})});
    s.whenFlag({s.block("control_forever")}); // empty body: yields, never ends
    auto &runtime = rig.start();
    rig.ticks(5);
    EXPECT_EQ(rig.c(), 5);
    EXPECT_EQ(runtime.threads().size(), 2u);
}

TEST(RunnerScheduler, BroadcastRestartsItsReceivers)
{
    Rig rig;
    auto &s = rig.project.stage();
    s.whenReceived("go", {s.changeVariable("c", 1), s.block("control_wait", {{"DURATION", numberInput(10)}}),
                          s.setVariable("a", numberInput(99))});
    const auto go = [&] { return s.block("event_broadcast", {{"BROADCAST_INPUT", textInput("go")}}); };
    // The first "go" runs the receiver within tick 1, up to its 10 s wait. The zero wait puts the
    // second "go" into tick 2, where the receiver starts from its top again and c becomes 2. The
    // flag script has then ended, so the one thread left is the new receiver.
    s.whenFlag({go(), s.block("control_wait", {{"DURATION", numberInput(0)}}), go()});
    auto &runtime = rig.start();
    rig.ticks(1);
    EXPECT_EQ(rig.c(), 1);
    rig.ticks(1);
    EXPECT_EQ(rig.c(), 2);
    // The first receiver was replaced, not left waiting beside the second.
    EXPECT_EQ(runtime.threads().size(), 1u);
}

TEST(RunnerScheduler, ThreadBroadcastingItsOwnHatEndsItself)
{
    Rig rig;
    auto &s = rig.project.stage();
    // The broadcast restarts the very thread that sends it, which is why the block after it is out
    // of reach. The zero wait keeps this to one round per tick.
    s.whenReceived("again", {s.changeVariable("c", 1), s.block("control_wait", {{"DURATION", numberInput(0)}}),
                             s.block("event_broadcast", {{"BROADCAST_INPUT", textInput("again")}}),
                             s.setVariable("a", numberInput(1))});
    s.whenFlag({s.block("event_broadcast", {{"BROADCAST_INPUT", textInput("again")}})});
    auto &runtime = rig.start();
    rig.ticks(3);
    EXPECT_EQ(rig.c(), 3); // restarted in each tick
    EXPECT_EQ(rig.a(), 0); // the block after the broadcast never ran
    EXPECT_EQ(runtime.threads().size(), 1u);
}

// With tick n at n/30 s, the receiver's wait ends at 0.1167 s, between tick 3 (0.1) and tick 4
// (0.1333). The waiter started first and so has its turn first: in tick 4 it still finds the
// receiver alive, and it goes on in tick 5.
TEST(RunnerScheduler, BroadcastAndWait)
{
    Rig rig;
    auto &s = rig.project.stage();
    s.whenReceived("work", {s.block("control_wait", {{"DURATION", numberInput(0.05)}})});
    s.whenFlag({s.block("event_broadcastandwait", {{"BROADCAST_INPUT", textInput("nobody listens")}}), s.changeVariable("c", 1),
                s.block("event_broadcastandwait", {{"BROADCAST_INPUT", textInput("work")}}), s.changeVariable("c", 1)});
    rig.start();
    rig.ticks(1);
    EXPECT_EQ(rig.c(), 0);
    rig.ticks(1); // no receivers: on in the next tick
    EXPECT_EQ(rig.c(), 1);
    rig.ticks(2); // the receiver waits until 2/30 + 0.05 and ends in tick 4, after the waiter's turn
    EXPECT_EQ(rig.c(), 1);
    rig.ticks(1);
    EXPECT_EQ(rig.c(), 2);
}

TEST(RunnerScheduler, CloneLimitAndStartAsCloneInTheSameTick)
{
    Rig rig;
    auto &hero = rig.project.sprite("Hero");
    hero.boxCostume("idle", 10, 10, 5, 5);
    const auto clone = hero.block("control_create_clone_of", {{"CLONE_OPTION", textInput("_myself_")}});
    // The loop sits in a custom block so that all its passes run in one tick; a plain repeat would
    // make one clone per tick. The 301st request goes past the limit of 300 and is dropped without
    // an error.
    hero.procedure("make many", {hero.block("control_repeat", {{"TIMES", numberInput(301)}, {"SUBSTACK", substackInput(clone)}})});
    hero.whenFlag({hero.call("make many")});
    hero.script("control_start_as_clone", {hero.changeVariable("c", 1)});
    auto &runtime = rig.start();
    rig.ticks(1);
    EXPECT_EQ(runtime.cloneCount(), 300);
    EXPECT_EQ(rig.c(), 300); // every clone's script ran in the tick that made it
    // Hero and its 300 clones; the stage is not part of the draw order.
    EXPECT_EQ(runtime.drawOrder().size(), 301u);
    // A new green flag removes the clones of the previous run.
    runtime.greenFlag(false);
    EXPECT_EQ(runtime.cloneCount(), 0);
}

TEST(RunnerScheduler, DeletedCloneLeavesAtTheEndOfTheTick)
{
    Rig rig;
    auto &hero = rig.project.sprite("Hero");
    hero.boxCostume("idle", 10, 10, 5, 5);
    hero.whenFlag({hero.block("control_create_clone_of", {{"CLONE_OPTION", textInput("_myself_")}})});
    // Deleting ends the clone's own script at once, so the change after it never runs.
    hero.script("control_start_as_clone", {hero.block("control_delete_this_clone"), hero.changeVariable("c", 1)});
    auto &runtime = rig.start();
    rig.ticks(1);
    EXPECT_EQ(rig.c(), 0);
    EXPECT_EQ(runtime.cloneCount(), 0);
    EXPECT_EQ(runtime.drawOrder().size(), 1u);
}

TEST(RunnerScheduler, AdvanceRunsFixedTicks)
{
    Rig rig;
    auto &s = rig.project.stage();
    s.whenFlag({s.block("control_forever", {{"SUBSTACK", substackInput(s.changeVariable("c", 1))}})});
    // Skips Rig::start(), because the test needs a runtime that has not been started yet.
    rig.runtime = rig.project.runtime();
    auto &runtime = *rig.runtime;
    int notices = 0;
    QObject::connect(&runtime, &games::MiralenRuntime::changed, [&] { ++notices; });

    runtime.advance(1.0); // not running before restart
    EXPECT_EQ(notices, 0);
    runtime.restart();
    EXPECT_EQ(runtime.clock(), 0); // the settling ticks leave the clock alone
    // One pass for each of the three ticks restart() runs; together they give a single change
    // notice.
    EXPECT_EQ(rig.c(), 3);
    EXPECT_EQ(notices, 1);

    // 0.25 s is 7.5 ticks of 1/30 s, so seven run, c goes from 3 to 10, and half a tick is carried
    // over.
    runtime.advance(1.0); // clamped to 0.25 s: seven ticks, a sixtieth left over
    EXPECT_EQ(rig.c(), 10);
    EXPECT_NEAR(runtime.clock(), 7.0 / 30, 1e-12);
    // The carried 1/60 s plus the clamped 0.25 s is just eight ticks on paper, but rounding can
    // leave it slightly short. Both 17 and 18 are therefore accepted.
    runtime.advance(1.0);
    const double after = rig.c();
    EXPECT_GE(after, 17);
    EXPECT_LE(after, 18); // never more than eight
    notices = 0;
    // Zero, negative and NaN steps are ignored: they run no tick and send no notice.
    for (const double none : {0.0, -1.0, std::nan("")})
        runtime.advance(none);
    EXPECT_EQ(rig.c(), after);
    EXPECT_EQ(notices, 0);

    // setPaused() sends no notice itself, while togglePause() below sends one. Time passed in
    // during the pause runs no tick.
    runtime.setPaused(true);
    runtime.advance(0.25);
    EXPECT_EQ(rig.c(), after);
    EXPECT_EQ(notices, 0);
    runtime.togglePause();
    EXPECT_EQ(notices, 1);
    runtime.advance(1.0 / 30);
    EXPECT_GT(rig.c(), after);
}

TEST(RunnerScheduler, LoopsInsideCustomBlocksDoNotYield)
{
    Rig rig;
    auto &s = rig.project.stage();
    s.procedure("hundred", {s.block("control_repeat", {{"TIMES", numberInput(100)}, {"SUBSTACK", substackInput(s.changeVariable("c", 1))}})});
    s.whenFlag({s.call("hundred")});
    // The same loop outside a custom block yields after each pass, so a reaches 1 in the first
    // tick and needs all 100 ticks to finish.
    s.whenFlag({s.block("control_repeat", {{"TIMES", numberInput(100)}, {"SUBSTACK", substackInput(s.changeVariable("a", 1))}})});
    rig.start();
    rig.ticks(1);
    EXPECT_EQ(rig.c(), 100);
    EXPECT_EQ(rig.a(), 1);
    rig.ticks(98);
    EXPECT_EQ(rig.a(), 99);
    rig.ticks(1);
    EXPECT_EQ(rig.a(), 100);
}

TEST(RunnerScheduler, EndlessCustomBlockStopsAtTheStepBudgetAndGoesOn)
{
    Rig rig;
    auto &s = rig.project.stage();
    s.procedure("spin", {s.block("control_forever", {{"SUBSTACK", substackInput(s.changeVariable("c", 1))}})});
    s.whenFlag({s.call("spin")});
    rig.start();
    // 10,000 steps: the call, the forever, then a change and a loop resume per pass.
    rig.ticks(1);
    // 1 call + 1 forever + 4999 passes of 2 steps = 10,000.
    EXPECT_EQ(rig.c(), 4999);
    rig.ticks(1);
    // The thread goes on inside the loop, with no call or forever to pay for again: 10,000 / 2 =
    // 5000 more passes, 9999 in all.
    EXPECT_EQ(rig.c(), 9999);
}

TEST(RunnerScheduler, HatsStartByTargetThenCloneThenBlockOrder)
{
    Rig rig;
    auto &a = rig.project.sprite("A");
    auto &b = rig.project.sprite("B");
    for (auto *sprite : {&a, &b})
        sprite->boxCostume("idle", 10, 10, 5, 5);
    // The clone test is evaluated by whichever target runs the script, so the same block logs
    // "A1-false" for the sprite and "A1-true" for its clone.
    const auto tagged = [&](TargetBuilder &t, const std::string &name) {
        const auto isClone = t.block("quarnclonesplus_isClone");
        return rig.logItem(t, reporterInput(t.block("operator_join", {{"STRING1", textInput(name)}, {"STRING2", reporterInput(isClone)}})));
    };
    a.whenReceived("go", {tagged(a, "A1-")});
    a.whenReceived("go", {tagged(a, "A2-")});
    b.whenReceived("go", {tagged(b, "B-")});
    a.whenFlag({a.block("control_create_clone_of", {{"CLONE_OPTION", textInput("_myself_")}}),
                a.block("event_broadcast", {{"BROADCAST_INPUT", textInput("go")}})});
    rig.start();
    rig.ticks(1);
    // The clone is made before the broadcast, yet it comes after B, since it was added behind the
    // project's own sprites. Within one target the hats keep the order in which they were added.
    EXPECT_EQ(rig.log(), "[A1-false, A2-false, B-false, A1-true, A2-true]");
}

TEST(RunnerScheduler, ClickReachesOnlyTheFrontMostVisibleSpriteUnderThePoint)
{
    Rig rig;
    // Later sprites are drawn in front of earlier ones, and all three lie on the same spot. Front
    // is hidden, so the click has to pass through it to Middle and must not go on to Back.
    for (const std::string name : {"Back", "Middle", "Front"}) {
        auto &sprite = rig.project.sprite(name);
        sprite.boxCostume("idle", 20, 20, 10, 10);
        sprite.script("event_whenthisspriteclicked", {rig.logItem(sprite, textInput(name))});
        if (name == "Front")
            sprite.set("visible", false);
    }
    auto &runtime = rig.start();
    // The boxes reach only 10 from the centre, so this click hits no sprite and logs nothing.
    runtime.click(100, 100);
    rig.ticks(1);
    EXPECT_EQ(rig.log(), "[]");
    runtime.click(0, 0);
    rig.ticks(1);
    EXPECT_EQ(rig.log(), "[Middle]");
    EXPECT_TRUE(runtime.pointerDown());
}

TEST(RunnerScheduler, StopOptions)
{
    Rig rig;
    auto &s = rig.project.stage();
    const auto counting = [&](const std::string &id) {
        return s.block("control_forever", {{"SUBSTACK", substackInput(s.changeVariable(id, 1))}});
    };
    s.whenFlag({counting("c")});
    // The wait starts at 1/30 s and ends at 4/30 s, so the stop falls in tick 4. It spares the
    // thread that calls it, which goes on to count a.
    s.whenFlag({s.block("control_wait", {{"DURATION", numberInput(0.1)}}),
                s.block("control_stop", {}, {{"STOP_OPTION", field("other scripts in sprite")}}), counting("a")});
    auto &runtime = rig.start();
    rig.ticks(4);
    const double stopped = rig.c();
    rig.ticks(2);
    EXPECT_EQ(rig.c(), stopped);
    EXPECT_GT(rig.a(), 0);
    EXPECT_EQ(runtime.threads().size(), 1u);

    // Stopping all also ends the calling thread, so the change after it never runs, and advance()
    // does nothing from then on.
    Rig all;
    auto &stage = all.project.stage();
    stage.whenFlag({stage.block("control_stop", {}, {{"STOP_OPTION", field("all")}}), stage.changeVariable("c", 1)});
    auto &stopping = all.start();
    all.ticks(1);
    EXPECT_FALSE(stopping.isRunning());
    EXPECT_TRUE(stopping.threads().empty());
    stopping.advance(1);
    EXPECT_EQ(all.c(), 0);
}

TEST(RunnerScheduler, GlideEasesAndLandsExactly)
{
    Rig rig;
    auto &hero = rig.project.sprite("Hero");
    hero.boxCostume("idle", 10, 10, 5, 5);
    hero.whenFlag({hero.block("tolmarickTweening_tweenXY", {{"SEC", numberInput(0.1)}, {"X", numberInput(30)}, {"Y", numberInput(-30)},
                                                            {"MODE", textInput("Sine")}, {"DIRECTION", textInput("In Out")}}),
                   hero.changeVariable("c", 1)});
    auto &runtime = rig.start();
    auto &sprite = spriteNamed(runtime, "Hero");
    rig.ticks(1); // the glide starts at 1/30
    rig.ticks(1); // a third of the way: eased (1 - cos(pi/3)) / 2 = 0.25
    // A quarter of the way from 0 to 30, although a third of the time has passed.
    EXPECT_NEAR(sprite.x, 7.5, 1e-9);
    EXPECT_EQ(rig.c(), 0);
    // The glide is due to end at 4/30 s, so tick 5 is past it. The position is compared exactly,
    // as the end point must be free of rounding from the easing.
    rig.ticks(3);
    EXPECT_EQ(sprite.x, 30);
    EXPECT_EQ(sprite.y, -30);
    EXPECT_EQ(rig.c(), 1); // went on once the glide ended
}

} // namespace

namespace {

TEST(RunnerScheduler, DisposeStopsSoundsAndReleasesListeners)
{
    Rig rig;
    auto &s = rig.project.stage();
    s.whenFlag({s.block("control_forever", {{"SUBSTACK", substackInput(s.changeVariable("c", 1))}})});
    rig.project.sprite("Hero").boxCostume("idle", 10, 10, 5, 5);
    rig.runtime = rig.project.runtime();
    auto &runtime = *rig.runtime;
    int stops = 0;
    int notices = 0;
    runtime.setSoundHooks({}, [&] { ++stops; });
    QObject::connect(&runtime, &games::MiralenRuntime::changed, [&] { ++notices; });
    runtime.restart();
    // Gives Hero a body first, so that the count of 0 after dispose() means it was removed.
    runtime.physics().enable(runtime.findSprite("Hero"));
    // restart() has already sent a notice, so both counters start again from zero to count only
    // what dispose() and later calls cause.
    stops = 0;
    notices = 0;
    runtime.dispose();
    EXPECT_EQ(stops, 1);
    EXPECT_FALSE(runtime.isRunning());
    EXPECT_EQ(runtime.physics().bodyCount(), 0);
    // Both calls would normally send a notice; after dispose() neither a listener nor the stop
    // hook may be reached.
    runtime.togglePause();
    runtime.restart();
    EXPECT_EQ(notices, 0); // nobody listens any more
    EXPECT_EQ(stops, 1);   // nor plays
}

} // namespace
