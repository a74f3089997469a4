/*
 * Projects and scripts the runner cannot carry out must end in a named failure. Errors thrown
 * while runtime() loads a project, or out of a direct evaluate(), are turned into a string by
 * failureText; errors met by a started game are kept in runtime->failure() instead. Each test
 * builds its project in memory, creates the runtime from it and then starts, evaluates or clicks.
 * nestedChain supplies reporter chains on either side of the limit of 128 levels.
 */
#include "project_builder.h"

#include "failure_text.h"
#include "printers.h"

#include <gtest/gtest.h>

using namespace runner_test;

namespace {

// The text ends in the sprite name, so a test that compares against it must call its sprite Hero.
// Chains that are too deep and cycles share this one message.
const QString kNestingFailure = QStringLiteral("FormatError: 游戏条件表达式循环或嵌套过深：Hero");

TEST(RunnerFailures, MissingCostumeStopsTheGameNamingSpriteAndBlock)
{
    ProjectBuilder project;
    auto &hero = project.sprite("Hero");
    // Hero is given no costume. The move before looks_nextcostume must still take effect, which
    // the checks for x 5 and y 6 show.
    hero.whenFlag({hero.block("motion_gotoxy", {{"X", numberInput(5)}, {"Y", numberInput(6)}}),
                   hero.blockWithId("next-costume", "looks_nextcostume"), hero.changeVariable("never", 1)});
    // This endless script would keep its thread after the first one stops, so an empty thread list
    // shows that the failure ended the whole game.
    hero.whenFlag({hero.block("control_forever")});
    auto runtime = project.runtime();
    int notices = 0;
    QObject::connect(runtime.get(), &games::MiralenRuntime::changed, [&] { ++notices; });
    runtime->restart();

    ASSERT_TRUE(runtime->failure().has_value());
    EXPECT_EQ(runtime->failure()->kind(), "ModuloByZeroError");
    EXPECT_EQ(runtime->failure()->sprite, QString("Hero"));
    EXPECT_EQ(runtime->failure()->block, QString("next-costume"));
    EXPECT_EQ(spriteNamed(*runtime, "Hero").x, 5);
    EXPECT_EQ(spriteNamed(*runtime, "Hero").y, 6);
    EXPECT_TRUE(runtime->threads().empty());
    EXPECT_FALSE(runtime->isRunning());
    EXPECT_TRUE(runtime->isPaused());

    // Count again from zero, since the restart may already have sent notices. After a failure
    // neither togglePause nor advance may report a change.
    notices = 0;
    runtime->togglePause();
    EXPECT_TRUE(runtime->isPaused());
    EXPECT_EQ(notices, 0);
    runtime->advance(1);
    EXPECT_EQ(notices, 0);

    runtime->greenFlag(false); // a new start clears it
    EXPECT_FALSE(runtime->failure().has_value());
}

// A statement whose value is n reporters nested one inside the next through their first input;
// the innermost adds 1 and 1, each outer one adds 1, so the result is n + 1. The blocks are listed
// parent first or child first.
void nestedChain(TargetBuilder &hero, int depth, bool parentFirst)
{
    // Level 1 is the outermost reporter and level depth the innermost. With depth 2, r2 is 1 + 1 =
    // 2 and r1 is 2 + 1 = 3.
    const auto reporter = [&](int level) {
        const Json first = level < depth ? reporterInput("r" + std::to_string(level + 1)) : numberInput(1);
        hero.blockWithId("r" + std::to_string(level), "operator_add", {{"NUM1", first}, {"NUM2", numberInput(1)}});
    };
    if (parentFirst) {
        hero.blockWithId("set", "data_setvariableto", {{"VALUE", reporterInput("r1")}}, {{"VARIABLE", field("out", "out")}});
        for (int level = 1; level <= depth; ++level)
            reporter(level);
    } else {
        for (int level = depth; level >= 1; --level)
            reporter(level);
        hero.blockWithId("set", "data_setvariableto", {{"VALUE", reporterInput("r1")}}, {{"VARIABLE", field("out", "out")}});
    }
    const auto hat = hero.block("event_whenflagclicked");
    hero.chain({hat, "set"});
}

TEST(RunnerFailures, InputNestingLimitAtLoadWhicheverOrderTheBlocksAreListed)
{
    for (const bool parentFirst : {true, false}) {
        SCOPED_TRACE(parentFirst ? "parent first" : "child first");
        // Both sides of the limit: 128 levels load and 129 are refused, and the listing order must
        // not shift that border.
        for (const auto &[depth, failure] : {std::pair{128, test_support::kNoFailure}, std::pair{129, kNestingFailure}}) {
            ProjectBuilder project;
            project.stage().variable("out", "out", 0);
            nestedChain(project.sprite("Hero"), depth, parentFirst);
            EXPECT_EQ(test_support::failureText([&] { project.runtime(); }), failure) << depth;
        }
    }
}

// Loading and running must agree on the limit, or a chain that loads could still fail in play. 128
// additions starting from 1 give 129.
TEST(RunnerFailures, ChainAcceptedAtLoadRunsToItsEnd)
{
    ProjectBuilder project;
    project.stage().variable("out", "out", 0);
    nestedChain(project.sprite("Hero"), 128, true);
    auto runtime = project.runtime();
    runtime->restart();
    EXPECT_FALSE(runtime->failure().has_value());
    EXPECT_EQ(stageText(*runtime, "out"), "129.0");
}

TEST(RunnerFailures, NestingPastTheLimitFailsWhileRunning)
{
    // Loads: the deepest chain in the table is 128 levels below "r1". Evaluated as an input of
    // another block, it reaches 129.
    ProjectBuilder project;
    project.stage().variable("out", "out", 0);
    auto &hero = project.sprite("Hero");
    nestedChain(hero, 129, true);
    // With this statement left in, r1 would be its input and the 129 reporters would be refused at
    // load.
    hero.blocks().erase("set");
    auto runtime = project.runtime();
    auto &sprite = spriteNamed(*runtime, "Hero");
    // r2 heads 128 reporters, r2 to r129, so it still evaluates; r1 adds one more level and fails.
    EXPECT_EQ(runtime->evaluate(sprite, Json("r2")).text(), "129.0");
    EXPECT_EQ(test_support::failureText([&] { runtime->evaluate(sprite, Json("r1")); }), kNestingFailure);
    // The depth count recovers after the failure.
    EXPECT_EQ(runtime->evaluate(sprite, Json("r2")).text(), "129.0");
}

TEST(RunnerFailures, CyclesAreRefusedAtLoad)
{
    ProjectBuilder itself;
    itself.sprite("Hero").blockWithId("loop", "operator_add", {{"NUM1", reporterInput("loop")}});
    EXPECT_EQ(test_support::failureText([&] { itself.runtime(); }), kNestingFailure);

    ProjectBuilder pair;
    auto &hero = pair.sprite("Hero");
    hero.blockWithId("a", "operator_not", {{"OPERAND", reporterInput("b")}});
    hero.blockWithId("b", "operator_not", {{"OPERAND", reporterInput("a")}});
    EXPECT_EQ(test_support::failureText([&] { pair.runtime(); }), kNestingFailure);

    // Sharing a reporter is no cycle.
    ProjectBuilder shared;
    auto &sharing = shared.sprite("Hero");
    sharing.blockWithId("leaf", "motion_xposition");
    sharing.blockWithId("sum", "operator_add", {{"NUM1", reporterInput("leaf")}, {"NUM2", reporterInput("leaf")}});
    EXPECT_EQ(test_support::failureText([&] { shared.runtime(); }), test_support::kNoFailure);
}

TEST(RunnerFailures, MalformedClickTargetFailsTheGameInsteadOfThrowing)
{
    ProjectBuilder project;
    auto &hero = project.sprite("Hero");
    // The width is text where a number is needed. runtime() is not wrapped in failureText here, so
    // loading has to accept this costume, and the error must surface through failure() after the
    // click.
    hero.costume(Json{{"name", "no size"}, {"rotationCenterX", 0}, {"rotationCenterY", 0}, {"imageWidth", "wide"},
                       {"alphaBounds", Json::array({0, 0, 4, 4})}});
    auto runtime = project.runtime();
    runtime->setMasks(QByteArray(4, '\xff'));
    runtime->restart();
    runtime->click(0.5, -0.5);
    ASSERT_TRUE(runtime->failure().has_value());
    EXPECT_EQ(runtime->failure()->kind(), "FormatError");
}

} // namespace
