/*
 * Checks what the runtime's adjustments do to a running project: the score cycle with its phases,
 * the speed limits, the ending of certain receivers, the shortening of a long sound wait and the
 * repair of one block chain. The small projects here contain only the variables, sprites and block
 * ids a test needs. The tests play the part of the missing scripts by writing variables
 * themselves, then tick and read the outcome. Most effects appear on a tick, but the broadcast
 * effects are checked straight after the broadcast and the chain repair straight after the runtime
 * is built.
 */
#include "project_builder.h"

#include "printers.h"

#include <gtest/gtest.h>

using namespace runner_test;
using Phase = games::MiralenProjectAdjustments::Phase;

namespace {

// The rig uses each of these texts as both the id and the name of a stage variable, and the tests
// look variables up by name.
const std::string kScore = "分数";
const std::string kMood = "心情值";
const std::string kCycleScore = "轮回分数";
const std::string kStarted = "轮回启动完成";
const std::string kResetDone = "轮回重置完成";
const std::string kChanging = "关卡轮换中";
const std::string kCycleMood = "轮回心情";
const std::string kSpeed = "背景速度（我跑步速度";
const std::string kJump = "跳起？";

// The runner project's stage variables, a start button with a running script, and a tick helper.
struct CycleRig
{
    ProjectBuilder project;
    // Null until start() runs, so set(), get(), phase() and tick() may be called only after it.
    std::unique_ptr<games::MiralenRuntime> runtime;

    CycleRig()
    {
        auto &stage = project.stage();
        for (const auto &name : {kScore, kMood, kCycleScore, kStarted, kResetDone, kChanging, kCycleMood})
            stage.variable(name, name, 0);
        // A nonzero start value, so a test can tell an untouched speed from one that was raised or
        // lowered.
        stage.variable(kSpeed, kSpeed, 3);
        auto &button = project.sprite("开始游戏");
        button.boxCostume("button", 10, 10, 5, 5);
        // An empty forever loop does not finish by itself, so if this thread ends, something else
        // ended it.
        button.whenFlag({button.block("control_forever")});
    }
    games::MiralenRuntime &start()
    {
        runtime = project.runtime();
        runtime->restart();
        return *runtime;
    }
    void set(const std::string &name, games::MiralenValue value) { runtime->setVariableByName(QString::fromStdString(name), value); }
    double get(const std::string &name) const { return stageNumber(*runtime, QString::fromStdString(name)); }
    Phase phase() const { return runtime->adjustments().phase(); }
    void tick() { runtime->tick(); }
};

// Score and mood are both high enough for a level change, but the started flag stays 0. Nothing
// may be armed, counted or sped up.
TEST(RunnerAdjustments, InertUntilTheProjectStartsItsFirstCycle)
{
    CycleRig rig;
    rig.start();
    rig.set(kScore, qint64(25000));
    rig.set(kMood, qint64(5));
    rig.tick();
    EXPECT_FALSE(rig.runtime->adjustments().isArmed());
    EXPECT_EQ(rig.phase(), Phase::Idle);
    EXPECT_EQ(rig.get(kCycleScore), 0);
    EXPECT_EQ(rig.get(kSpeed), 3);
}

// Mood keeps its initial 0. The cycle arms and counts 25000 - 0 = 25000, far beyond the 10,000
// that changes the level in the next test, yet phase and speed stay as they were.
TEST(RunnerAdjustments, MoodZeroNeverChangesLevelNorSpeed)
{
    CycleRig rig;
    rig.start();
    rig.set(kStarted, qint64(1));
    rig.set(kScore, qint64(25000));
    rig.tick();
    EXPECT_TRUE(rig.runtime->adjustments().isArmed());
    EXPECT_EQ(rig.phase(), Phase::Idle);
    EXPECT_EQ(rig.get(kCycleScore), 25000);
    EXPECT_EQ(rig.get(kSpeed), 3);
}

// Walks one whole round, Idle to Reset to Start and back to Idle. Each step relies on the state
// left by the one before, so the order of the blocks matters.
TEST(RunnerAdjustments, FullCycleFromTenThousandPoints)
{
    CycleRig rig;
    auto &runtime = rig.start();
    rig.set(kStarted, qint64(1));
    rig.set(kMood, qint64(4));
    // One point short of the change: 9999 - 0 = 9999.
    rig.set(kScore, qint64(9999));
    rig.tick();
    EXPECT_EQ(rig.phase(), Phase::Idle);
    EXPECT_EQ(rig.get(kCycleScore), 9999);
    EXPECT_EQ(rig.get(kSpeed), 3); // no floor below 10,000 points

    const double clockBefore = runtime.clock();
    rig.set(kScore, qint64(10000)); // exactly 10,000 above the base
    rig.tick();
    EXPECT_EQ(rig.phase(), Phase::Reset);
    // The base moves from 0 to the score that triggered the change, so the cycle score starts over
    // at 10000 - 10000 = 0.
    EXPECT_EQ(runtime.adjustments().baseScore(), 10000);
    EXPECT_EQ(rig.get(kChanging), 1);
    EXPECT_EQ(rig.get(kCycleMood), 4);
    EXPECT_EQ(rig.get(kStarted), 0);
    EXPECT_EQ(rig.get(kCycleScore), 0);
    EXPECT_GT(runtime.clock(), clockBefore); // the cycle's green flag keeps the clock
    auto &button = spriteNamed(runtime, "开始游戏");
    EXPECT_FALSE(button.visible);
    // Finished threads may still be in the list, so a thread passes if it belongs to another
    // sprite or is marked done.
    for (const auto &thread : runtime.threads())
        EXPECT_TRUE(thread->sprite.get() != &button || thread->done);

    // Stands in for the project's own reset script, which the rig does not have. The adjustments
    // wait for this flag before moving on to Start.
    rig.set(kResetDone, qint64(1));
    rig.tick();
    EXPECT_EQ(rig.phase(), Phase::Start);
    EXPECT_EQ(runtime.adjustments().baseScore(), 10000); // its own "游戏开始" keeps the base

    // Again done in place of a script. The cycle score is now 12000 - 10000 = 2000, which gives a
    // speed floor of 8 + 1.35 * log2(1 + 2000 / 2000) = 9.35.
    rig.set(kStarted, qint64(1));
    rig.set(kScore, qint64(12000));
    rig.tick();
    EXPECT_EQ(rig.phase(), Phase::Idle);
    EXPECT_EQ(rig.get(kChanging), 0);
    EXPECT_EQ(rig.get(kCycleScore), 2000);
    EXPECT_NEAR(rig.get(kSpeed), 9.35, 1e-9);

    rig.set(kSpeed, 11.0); // above the floor: kept
    rig.tick();
    EXPECT_EQ(rig.get(kSpeed), 11);
    rig.set(kSpeed, 15.0); // above the cap: lowered
    rig.tick();
    EXPECT_EQ(rig.get(kSpeed), 14);
    // Speed goes back to 3 first, because the 14 left by the cap would hide the floor. The score
    // is one short of the next change: 19999 - 10000 = 9999, so the floor is about 11.49 and the
    // cap of 14 does not come into play.
    rig.set(kSpeed, 3.0);
    rig.set(kScore, qint64(19999));
    rig.tick();
    // Compared exactly, so the expression has to round just as the adjusted speed does; reordering
    // its terms could break the test.
    EXPECT_EQ(rig.get(kSpeed), std::min(14.0, 8 + 1.35 * std::log2(1 + 9999.0 / 2000)));
}

// The same message that keeps the base during a cycle clears everything when it comes while idle.
// There is no tick after the broadcast, so the reset must happen inside broadcast() itself.
TEST(RunnerAdjustments, GameStartWhileIdleResetsTheCycle)
{
    CycleRig rig;
    auto &runtime = rig.start();
    rig.set(kStarted, qint64(1));
    rig.set(kScore, qint64(500));
    rig.tick();
    ASSERT_TRUE(runtime.adjustments().isArmed());
    runtime.broadcast("游戏开始");
    EXPECT_FALSE(runtime.adjustments().isArmed());
    EXPECT_EQ(rig.get(kStarted), 0);
    EXPECT_EQ(rig.get(kCycleScore), 0);
}

TEST(RunnerAdjustments, DeathEndsTheEnemyEvents)
{
    CycleRig rig;
    auto &s = rig.project.stage();
    for (const std::string name : {"瑄客召唤仪式", "瑄客老母来", "别的事"})
        s.whenReceived(name, {s.block("control_wait", {{"DURATION", numberInput(10)}})});
    auto &runtime = rig.start();
    // Lists the messages whose receivers are still running, in thread order. Threads under other
    // hats, such as the button's green flag, have no BROADCAST_OPTION and drop out, as do finished
    // ones.
    const auto receivers = [&] {
        QStringList names;
        for (const auto &thread : runtime.threads()) {
            const QString option = games::readField(thread->sprite->blocks->block(thread->hat), "BROADCAST_OPTION");
            if (!option.isEmpty() && !thread->done)
                names << option;
        }
        return names.join(',');
    };
    for (const char *name : {"瑄客召唤仪式", "瑄客老母来", "别的事"})
        runtime.broadcast(name);
    rig.tick();
    EXPECT_EQ(receivers(), "瑄客召唤仪式,瑄客老母来,别的事");
    runtime.broadcast("死亡重开");
    EXPECT_EQ(receivers(), "别的事");
    // Both are sent again so that the second ending message meets new receivers, not ones that the
    // death message already ended.
    for (const char *name : {"瑄客召唤仪式", "瑄客老母来"})
        runtime.broadcast(name);
    runtime.broadcast("音游结束");
    EXPECT_EQ(receivers(), "别的事");
}

// The script writes "after" only once its sound wait is over, so that variable shows whether the
// wait was cut. The sprite "Other" runs the same script with the same sound and must go on
// waiting.
TEST(RunnerAdjustments, LongStageSoundWaitIsCutShortAtEightThousand)
{
    CycleRig rig;
    auto &s = rig.project.stage();
    s.variable("after", "after", 0).sound("瑄客来了", 441000, 44100); // ten seconds
    const auto play = [](TargetBuilder &t) { return t.block("sound_playuntildone", {{"SOUND_MENU", textInput("瑄客来了")}}); };
    s.whenFlag({play(s), s.setVariable("after", numberInput(1))});
    auto &other = rig.project.sprite("Other");
    other.variable("mine", "mine", 0).sound("瑄客来了", 441000, 44100);
    other.whenFlag({play(other), other.setVariable("mine", numberInput(1))});
    // start() is not used here, because it restarts at once. The hooks must be in place before
    // restart(), when the flag scripts begin to play.
    rig.runtime = rig.project.runtime();
    QStringList played;
    rig.runtime->setSoundHooks(
        [&](games::MiralenSprite &sprite, const core::Json &sound, bool untilDone) {
            played << QString("%1:%2:%3").arg(sprite.name(), core::jsonText(sound, "name")).arg(untilDone);
        },
        {});
    rig.runtime->restart();
    EXPECT_EQ(played.join(' '), "Stage:瑄客来了:1 Other:瑄客来了:1");

    // The cycle is not armed, so "轮回分数" stays what the test writes.
    rig.set(kCycleScore, qint64(7999));
    // At 7999 the wait must hold for several ticks, which also shows that the ten-second sound has
    // not simply ended.
    for (int i = 0; i < 5; ++i)
        rig.tick();
    EXPECT_EQ(rig.get("after"), 0);
    rig.set(kCycleScore, qint64(8000));
    rig.tick();
    EXPECT_EQ(rig.get("after"), 1);
    // "mine" is the only variable this sprite declares, so front() is the right one.
    EXPECT_EQ(games::number(spriteNamed(*rig.runtime, "Other").variables.front().value), 0); // only the stage's
}

// The heroine's landing script: lM, then ce, then the falling loop cf.
struct HeroineRig
{
    ProjectBuilder project;
    // Refers to an element inside project, so project must be declared, and thereby constructed,
    // first.
    TargetBuilder &heroine;
    // The defaults satisfy every condition of the repair; each argument lets a test break exactly
    // one of them.
    explicit HeroineRig(const std::string &name = "珀音", bool jumpVariable = true,
                        const std::string &loopOpcode = "control_repeat_until")
        : heroine(project.sprite(name))
    {
        if (jumpVariable)
            project.stage().variable("jump-id", kJump, 0);
        project.stage().variable("landed", "landed", 0).variable("falls", "falls", 0);
        heroine.boxCostume("stand", 10, 10, 5, 5);
        // These blocks get fixed ids because the tests find them, and the links between them, by
        // id.
        heroine.blockWithId("lM", "data_setvariableto", {{"VALUE", numberInput(1)}}, {{"VARIABLE", field("landed", "landed")}});
        heroine.blockWithId("ce", "data_changevariableby", {{"VALUE", numberInput(1)}}, {{"VARIABLE", field("falls", "falls")}});
        // "falls" counts what ran: "ce" adds one and each pass of the loop adds one more, so a
        // final value of 1 means that the loop was never entered.
        const auto body = heroine.changeVariable("falls", 1);
        heroine.blockWithId("cf", loopOpcode, {{"CONDITION", textInput("false")}, {"SUBSTACK", substackInput(body)}});
        heroine.chain({heroine.block("event_whenflagclicked"), "lM", "ce", "cf"});
        heroine.script("control_start_as_clone", {heroine.block("control_wait", {{"DURATION", numberInput(100)}})});
    }
};

// Building the runtime is enough to change the chain, so the table is checked before any script
// runs. A new block goes between "lM" and "ce", and "ce" loses its next block, which cuts off the
// loop "cf".
TEST(RunnerAdjustments, DismountRepair)
{
    HeroineRig rig;
    auto runtime = rig.project.runtime();
    auto &heroine = spriteNamed(*runtime, "珀音");
    const auto &table = *heroine.blocks;
    EXPECT_EQ(table.id(table.next(table.indexOf("lM"))), "orvessa-dismount-falling");
    const core::Json &falling = table.block(table.indexOf("orvessa-dismount-falling"));
    EXPECT_EQ(falling["fields"]["VARIABLE"], Json::array({kJump, "jump-id"}));
    EXPECT_EQ(falling["parent"], "lM");
    EXPECT_EQ(table.block(table.indexOf("ce"))["parent"], "orvessa-dismount-falling");
    EXPECT_EQ(table.next(table.indexOf("ce")), games::MiralenBlockTable::kNone);

    runtime->greenFlag(false);
    runtime->tick();
    EXPECT_EQ(stageText(*runtime, QString::fromStdString(kJump)), "1");
    EXPECT_EQ(stageNumber(*runtime, "falls"), 1); // "ce" ran, the loop did not
    // With the loop cut off, the landing script runs to its end and leaves no thread behind.
    EXPECT_TRUE(runtime->threads().empty());

    // A clone made later runs the target's own script.
    runtime->createClone(runtime->findSprite("珀音"));
    // The newest clone is the last sprite in the list. Its table has the original links and not
    // the inserted block.
    const auto &cloneTable = *runtime->sprites().back()->blocks;
    EXPECT_EQ(cloneTable.id(cloneTable.next(cloneTable.indexOf("lM"))), "ce");
    EXPECT_EQ(cloneTable.indexOf("orvessa-dismount-falling"), games::MiralenBlockTable::kMissing);
}

TEST(RunnerAdjustments, DismountRepairNeedsEveryCondition)
{
    const struct
    {
        const char *why;
        // Each rig is constructed directly in the array. A copied rig would have a heroine
        // reference that still points into the project of the rig it was copied from.
        HeroineRig rig;
    } cases[] = {
        {"another sprite", HeroineRig("别人")},
        {"no jump flag", HeroineRig("珀音", false)},
        {"another loop", HeroineRig("珀音", true, "control_forever")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        auto runtime = c.rig.project.runtime();
        // Looks through every sprite, so an inserted block would be noticed wherever it landed;
        // the link check applies only to the one that has "lM".
        for (const auto &sprite : runtime->sprites()) {
            const auto &table = *sprite->blocks;
            EXPECT_EQ(table.indexOf("orvessa-dismount-falling"), games::MiralenBlockTable::kMissing);
            if (table.indexOf("lM") >= 0) {
                EXPECT_EQ(table.id(table.next(table.indexOf("lM"))), "ce");
            }
        }
    }
}

} // namespace

namespace {

TEST(RunnerAdjustments, ScoreIsAlwaysAWholeNumberInRange)
{
    CycleRig rig;
    rig.start();
    // Fractions are cut off (12.7 gives 12), numeric text is converted, and negatives, NaN and
    // other text give 0. The upper limit is 2^53 - 1, the end of the range in which a double holds
    // every whole number exactly. The score is read without a tick in between.
    const std::pair<games::MiralenValue, qint64> cases[] = {
        {12.7, 12}, {"300", 300}, {qint64(-3), 0}, {"NaN", 0}, {"Infinity", 9007199254740991}, {"-Infinity", 0},
        {"many", 0}, {1e300, 9007199254740991},
    };
    for (const auto &[value, score] : cases) {
        rig.set(kScore, value);
        EXPECT_EQ(rig.runtime->score(), score) << value.text().toStdString();
    }
}

} // namespace
