/*
 * Checks the values that reporter blocks give, without running any script. Blocks are built on a
 * small project, a runtime is made from that project, and evaluate() is called with a block id and
 * the sprite it runs for. One table covers single blocks by text and by kind; the later tests
 * cover short-circuiting, failures, random ranges, keys and touching. The random tests mostly call
 * randomBetween() directly, so that the source of draws can be chosen.
 */
#include "project_builder.h"

#include "games/runner_game/miralen_reporters.h"
#include "failure_text.h"
#include "printers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>

using namespace runner_test;
using games::MiralenValue;

namespace {

// Compared beside the text, because text alone is ambiguous: "11" is an Integer when read through
// sensing_of but Text when it comes out of a join.
enum class Kind { Integer, Float, Text, Bool };

// Text is the fallback for a value that is none of the other three kinds, so a Text result does
// not by itself prove that a string is held.
Kind kindOf(const MiralenValue &value)
{
    if (value.isInteger())
        return Kind::Integer;
    if (value.isFloat())
        return Kind::Float;
    if (value.isBool())
        return Kind::Bool;
    return Kind::Text;
}

// A project whose sprite "Hero" holds the blocks a case adds; returns the value of the block the
// case names.
MiralenValue evaluateIn(const std::function<std::string(ProjectBuilder &, TargetBuilder &)> &build)
{
    // Project and runtime live only for this call and the result is returned by value, so no case
    // can see state left by another.
    ProjectBuilder project;
    // Ids and names differ here on purpose: the id is "stageVar" and the name "shared". A case
    // that asks for "shared" as both can therefore only succeed through the name, while the list
    // case passes the real id "stageList".
    project.stage().variable("stageVar", "shared", 11).list("stageList", "stageItems", Json::array({"s"}));
    TargetBuilder &hero = project.sprite("Hero");
    // The items are a whole number, a text and a fraction, so the item cases can tell that an
    // entry keeps its stored kind: item 1 is the Integer 1, the last one the Float 3.5. The x of
    // 12 gives the distance case its 3-4-5 triangle, from (12, 0) to (15, 4).
    hero.set("x", 12).variable("heroVar", "mine", "own").list("items", "items", Json::array({1, "two", 3.5}));
    hero.boxCostume("idle", 10, 10, 5, 5).boxCostume("run", 10, 10, 5, 5);
    // The build step must add its blocks before the runtime is made from the project; the id it
    // returns is the block to evaluate.
    const std::string id = build(project, hero);
    auto runtime = project.runtime();
    return runtime->evaluate(spriteNamed(*runtime, "Hero"), Json(id));
}

MiralenValue reporter(const std::string &opcode, Json inputs, Json fields = Json::object())
{
    // Capturing by reference is enough, as evaluateIn() calls the lambda before it returns.
    return evaluateIn([&](ProjectBuilder &, TargetBuilder &hero) { return hero.block(opcode, inputs, fields); });
}

TEST(RunnerReporters, EdgeCases)
{
    // Each row builds its block in the project of evaluateIn() and gives both the text and the
    // kind expected. Out-of-range letters and items give an empty Text, while a missing sprite,
    // variable or list length gives the Integer 0.
    const struct
    {
        const char *name;
        std::function<std::string(ProjectBuilder &, TargetBuilder &)> build;
        QString text;
        Kind kind;
    } cases[] = {
        {"add of texts is a float",
         [](auto &, auto &h) { return h.block("operator_add", {{"NUM1", textInput("2")}, {"NUM2", textInput("2")}}); },
         "4.0", Kind::Float},
        {"join of a sum",
         [](auto &, auto &h) {
             // A sum is a Float even when both operands are whole, and the join keeps its text
             // form: 2 + 2 reads "4.0", so the result is "4.0x" and not "4x".
             const auto sum = h.block("operator_add", {{"NUM1", numberInput(2)}, {"NUM2", numberInput(2)}});
             return h.block("operator_join", {{"STRING1", reporterInput(sum)}, {"STRING2", textInput("x")}});
         },
         "4.0x", Kind::Text},
        {"divide by zero", [](auto &, auto &h) { return h.block("operator_divide", {{"NUM1", numberInput(-1)}, {"NUM2", numberInput(0)}}); },
         "-Infinity", Kind::Float},
        {"round half away", [](auto &, auto &h) { return h.block("operator_round", {{"NUM", numberInput(-2.5)}}); }, "-3",
         Kind::Integer},
        {"floor", [](auto &, auto &h) { return h.block("operator_mathop", {{"NUM", numberInput(2.7)}}, {{"OPERATOR", field("floor")}}); },
         "2", Kind::Integer},
        {"ceiling", [](auto &, auto &h) { return h.block("operator_mathop", {{"NUM", numberInput(2.1)}}, {{"OPERATOR", field("ceiling")}}); },
         "3", Kind::Integer},
        {"abs of -0", [](auto &, auto &h) { return h.block("operator_mathop", {{"NUM", textInput("-0")}}, {{"OPERATOR", field("abs")}}); },
         "0.0", Kind::Float},
        {"10 ^", [](auto &, auto &h) { return h.block("operator_mathop", {{"NUM", numberInput(2)}}, {{"OPERATOR", field("10 ^")}}); },
         "100.0", Kind::Float},
        {"atan in degrees", [](auto &, auto &h) { return h.block("operator_mathop", {{"NUM", numberInput(1)}}, {{"OPERATOR", field("atan")}}); },
         "45.0", Kind::Float},
        {"unknown mathop", [](auto &, auto &h) { return h.block("operator_mathop", {{"NUM", numberInput(2)}}, {{"OPERATOR", field("cube")}}); },
         "0", Kind::Integer},
        {"letter 0", [](auto &, auto &h) { return h.block("operator_letter_of", {{"STRING", textInput("abc")}, {"LETTER", numberInput(0)}}); },
         "", Kind::Text},
        {"letter past the end",
         [](auto &, auto &h) { return h.block("operator_letter_of", {{"STRING", textInput("abc")}, {"LETTER", numberInput(4)}}); }, "",
         Kind::Text},
        {"letter 2.9 truncated",
         [](auto &, auto &h) { return h.block("operator_letter_of", {{"STRING", textInput("abc")}, {"LETTER", numberInput(2.9)}}); },
         "b", Kind::Text},
        {"length in UTF-16 units", [](auto &, auto &h) { return h.block("operator_length", {{"STRING", textInput("a😀")}}); }, "3",
         Kind::Integer},
        {"contains ignores case",
         [](auto &, auto &h) { return h.block("operator_contains", {{"STRING1", textInput("Hello")}, {"STRING2", textInput("ELL")}}); },
         "true", Kind::Bool},
        {"equals ignores case",
         [](auto &, auto &h) { return h.block("operator_equals", {{"OPERAND1", textInput("Apple")}, {"OPERAND2", textInput("APPLE")}}); },
         "true", Kind::Bool},
        {"gt is numeric", [](auto &, auto &h) { return h.block("operator_gt", {{"OPERAND1", textInput("10")}, {"OPERAND2", textInput("9")}}); },
         "true", Kind::Bool},
        {"item last", [](auto &, auto &h) { return h.block("data_itemoflist", {{"INDEX", textInput("last")}}, {{"LIST", field("items", "items")}}); },
         "3.5", Kind::Float},
        {"item as stored", [](auto &, auto &h) { return h.block("data_itemoflist", {{"INDEX", numberInput(1)}}, {{"LIST", field("items", "items")}}); },
         "1", Kind::Integer},
        {"item out of range",
         [](auto &, auto &h) { return h.block("data_itemoflist", {{"INDEX", numberInput(4)}}, {{"LIST", field("items", "items")}}); }, "",
         Kind::Text},
        {"stage list by id",
         [](auto &, auto &h) { return h.block("data_lengthoflist", {}, {{"LIST", field("stageItems", "stageList")}}); }, "1",
         Kind::Integer},
        {"missing list is empty",
         [](auto &, auto &h) { return h.block("data_lengthoflist", {}, {{"LIST", field("nothing", "nothing")}}); }, "0", Kind::Integer},
        {"list input yields the list", [](auto &, auto &h) { return h.block("operator_join", {{"STRING1", listInput("items", "items")}, {"STRING2", textInput("")}}); },
         "[1, two, 3.5]", Kind::Text},
        {"variable by name falls back to the stage",
         [](auto &, auto &h) { return h.block("operator_join", {{"STRING1", variableInput("shared", "shared")}, {"STRING2", textInput("")}}); }, "11", Kind::Text},
        {"goto menu", [](auto &, auto &h) { return h.block("motion_goto_menu", {}, {{"TO", field("_mouse_")}}); }, "_mouse_", Kind::Text},
        {"costume menu", [](auto &, auto &h) { return h.block("looks_costume", {}, {{"COSTUME", field("run")}}); }, "run", Kind::Text},
        {"menu inside an opcode", [](auto &, auto &h) { return h.block("pen_menu_colorParam", {}, {{"colorParam", field("color")}}); },
         "color", Kind::Text},
        {"costume name", [](auto &, auto &h) { return h.block("looks_costumenumbername", {}, {{"NUMBER_NAME", field("name")}}); }, "idle",
         Kind::Text},
        {"costume number", [](auto &, auto &h) { return h.block("looks_costumenumbername", {}, {{"NUMBER_NAME", field("number")}}); }, "1",
         Kind::Integer},
        {"of a missing sprite",
         [](auto &, auto &h) { return h.block("sensing_of", {{"OBJECT", textInput("Nobody")}}, {{"PROPERTY", field("x position")}}); },
         "0", Kind::Integer},
        {"of a sprite's position",
         [](auto &, auto &h) { return h.block("sensing_of", {{"OBJECT", textInput("Hero")}}, {{"PROPERTY", field("x position")}}); },
         "12.0", Kind::Float},
        {"of a variable, then the stage's",
         [](auto &, auto &h) { return h.block("sensing_of", {{"OBJECT", textInput("Hero")}}, {{"PROPERTY", field("shared")}}); }, "11",
         Kind::Integer},
        {"of a missing variable",
         [](auto &, auto &h) { return h.block("sensing_of", {{"OBJECT", textInput("_stage_")}}, {{"PROPERTY", field("mine")}}); }, "0",
         Kind::Integer},
        {"is clone", [](auto &, auto &h) { return h.block("quarnclonesplus_isClone"); }, "false", Kind::Bool},
        {"unknown reporter", [](auto &, auto &h) { return h.block("argument_reporter_string_number"); }, "0", Kind::Integer},
        {"distance", [](auto &, auto &h) { return h.block("dovramoremotion_distanceto", {{"X", numberInput(15)}, {"Y", numberInput(4)}}); },
         "5.0", Kind::Float},
    };
    for (const auto &c : cases) {
        // Puts the row's name into the message of a failed check, since all rows share the same
        // two expectations.
        SCOPED_TRACE(c.name);
        const MiralenValue value = evaluateIn(c.build);
        EXPECT_EQ(value.text(), c.text);
        EXPECT_EQ(kindOf(value), c.kind);
    }
}

TEST(RunnerReporters, AndOrEvaluateTheSecondOperandOnlyWhenNeeded)
{
    // A second operand that would fail (a whole number from NaN) is never read when the first decides.
    const auto failing = [](TargetBuilder &h) { return h.block("operator_round", {{"NUM", textInput("NaN")}}); };
    // The text "false" counts as false, which settles the "and". The failing block is still built
    // and wired in, so evaluating it would throw and end the test.
    EXPECT_EQ(evaluateIn([&](auto &, auto &h) {
                  return h.block("operator_and", {{"OPERAND1", textInput("false")}, {"OPERAND2", reporterInput(failing(h))}});
              }).text(),
              "false");
    // The text "yes" counts as true, which settles the "or" before the second operand is reached.
    EXPECT_EQ(evaluateIn([&](auto &, auto &h) {
                  return h.block("operator_or", {{"OPERAND1", textInput("yes")}, {"OPERAND2", reporterInput(failing(h))}});
              }).text(),
              "true");
}

TEST(RunnerReporters, NonFiniteWholeNumbersFail)
{
    // The failure text starts with the error's name and a colon; section(':', 0, 0) keeps the part
    // before the first colon, so the wording after it may change freely.
    EXPECT_EQ(test_support::failureText([] { reporter("operator_round", {{"NUM", textInput("Infinity")}}); }).section(':', 0, 0),
              "NonFiniteNumberError");
    // A list index has to become a whole number too, so NaN fails here instead of giving the empty
    // text of an index that is merely out of range.
    EXPECT_EQ(test_support::failureText([] {
                  reporter("data_itemoflist", {{"INDEX", textInput("NaN")}}, {{"LIST", field("items", "items")}});
              }).section(':', 0, 0),
              "NonFiniteNumberError");
}

// A source with chosen draws, for the ends of a range that real draws would hardly ever hit.
// Fractions come from nextUniform; whole draws are the largest allowed, bound - 1, so bound must
// be at least 1 or the unsigned subtraction wraps.
struct ScriptedRandom : games::MiralenRandomSource
{
    double nextUniform = 0;
    double uniform() override { return nextUniform; }
    quint64 below(quint64 bound) override { return bound - 1; }
};

TEST(RunnerReporters, RandomWholeRangesIncludeBothEnds)
{
    games::MiralenGeneratorRandom random(11);
    // The second pair has its bounds swapped and must give the same set, so the order of the two
    // arguments does not matter.
    for (const auto &[from, to] : {std::pair{1.0, 3.0}, std::pair{3.0, 1.0}}) {
        std::set<double> seen;
        // With three equally likely values, 200 draws miss a given one with a chance of (2/3)^200,
        // far too small to matter.
        for (int i = 0; i < 200; ++i)
            seen.insert(games::randomBetween(random, from, to));
        // Comparing whole sets also rules out fractions and values outside the range, not just a
        // missing end.
        EXPECT_EQ(seen, (std::set<double>{1, 2, 3}));
    }
    // Also as the block: a float, even for whole bounds.
    EXPECT_TRUE(reporter("operator_random", {{"FROM", numberInput(1)}, {"TO", numberInput(3)}}).isFloat());
}

TEST(RunnerReporters, RandomDecimalRangeStaysHalfOpen)
{
    // One bound with a fraction, 2.5, is enough to get fractional draws from the lower bound up
    // to, but not including, the upper one.
    games::MiralenGeneratorRandom random(5);
    for (int i = 0; i < 200; ++i) {
        const double value = games::randomBetween(random, 1, 2.5);
        EXPECT_GE(value, 1);
        EXPECT_LT(value, 2.5);
    }
    // The largest draw below 1 rounds 1 + u * 1.5 up to 2.5 itself; the range must still exclude it.
    ScriptedRandom largest;
    // This is 1 - 2^-53, the largest double below 1. Doubles from 2 to 4 lie 2^-51 apart, so a sum
    // just under 2.5 has no value of its own and is rounded to 2.5.
    largest.nextUniform = std::nextafter(1.0, 0.0);
    // Makes sure the chosen draw really hits the rounding case; without that the next two checks
    // would pass without testing it.
    ASSERT_EQ(1 + largest.nextUniform * 1.5, 2.5);
    EXPECT_LT(games::randomBetween(largest, 1, 2.5), 2.5);
    // With swapped bounds it is still the larger value, 2.5, that is left out, not whichever is
    // passed second.
    EXPECT_LT(games::randomBetween(largest, 2.5, 1), 2.5);
    // Equal bounds leave nothing between them, so the one value is returned although it is also
    // the upper bound.
    EXPECT_EQ(games::randomBetween(largest, 2.5, 2.5), 2.5);
}

TEST(RunnerReporters, RandomRangeWiderThanTheSourceFails)
{
    ScriptedRandom random;
    // 0 to 4294967295 holds 2^32 whole values, the widest range accepted. The largest draw, 2^32 -
    // 1, must come back as the upper end itself.
    EXPECT_EQ(games::randomBetween(random, 0, 4294967295.0), 4294967295.0);
    // One more value, 2^32 + 1 in all, is refused with an error rather than drawn from a cut-down
    // range.
    EXPECT_EQ(test_support::failureText([&] { games::randomBetween(random, 0, 4294967296.0); }).section(':', 0, 0),
              "RandomRangeError");
}

// Reads the key blocks between key events with no tick in between, so a change of key state has to
// show at once.
TEST(RunnerReporters, KeysAndPointer)
{
    ProjectBuilder project;
    TargetBuilder &hero = project.sprite("Hero");
    const auto any = hero.block("sensing_keypressed", {{"KEY_OPTION", textInput("any")}});
    const auto up = hero.block("sensing_keypressed", {{"KEY_OPTION", textInput("ArrowUp")}});
    const auto space = hero.block("sensing_keypressed", {{"KEY_OPTION", textInput("vizid")}});
    auto runtime = project.runtime();
    auto &sprite = spriteNamed(*runtime, "Hero");
    EXPECT_EQ(runtime->evaluate(sprite, Json(any)).text(), "false");
    runtime->key("ArrowUp", true);
    EXPECT_EQ(runtime->evaluate(sprite, Json(up)).text(), "true");
    EXPECT_EQ(runtime->evaluate(sprite, Json(any)).text(), "true");
    // The press was spelled "ArrowUp" and the release "arrowup"; the key only reads as up again if
    // both spellings mean the same key.
    runtime->key("arrowup", false);
    // A tap is one call without a matching release, yet the key must still read as pressed just
    // afterwards. The " " given here and the block's own option name must also resolve to one key.
    runtime->tapKey(" ", 1);
    EXPECT_EQ(runtime->evaluate(sprite, Json(up)).text(), "false");
    EXPECT_EQ(runtime->evaluate(sprite, Json(space)).text(), "true");
}

} // namespace

namespace {

TEST(RunnerReporters, TouchingByNameIncludesClones)
{
    ProjectBuilder project;
    auto &hero = project.sprite("Hero");
    hero.boxCostume("idle", 10, 10, 5, 5);
    project.sprite("Rock").boxCostume("rock", 10, 10, 5, 5).set("x", 100);
    // Builds the block in two layers: a menu reporter holds the target's name in a field, and the
    // touching block takes that reporter as its input. The name is thus evaluated on each ask and
    // not read straight from the outer block.
    const auto touching = [&](const std::string &what) {
        return hero.block("sensing_touchingobject", {{"TOUCHINGOBJECTMENU", reporterInput(hero.block("sensing_touchingobjectmenu", {},
                                                                                                        {{"TOUCHINGOBJECTMENU", field(what)}}))}});
    };
    const auto rock = touching("Rock");
    const auto edge = touching("_edge_");
    const auto mouse = touching("_mouse_");
    auto runtime = project.runtime();
    auto &sprite = spriteNamed(*runtime, "Hero");
    // Evaluates afresh on each call, so one block id can be asked again after sprites, clones or
    // the pointer have moved.
    const auto ask = [&](const std::string &id) { return runtime->evaluate(sprite, Json(id)).text(); };
    EXPECT_EQ(ask(rock), "false");
    // The original Rock stays at x = 100, out of reach; only its clone is moved. New clones go to
    // the end of sprites(), which is why back() finds it.
    runtime->createClone(runtime->findSprite("Rock"));
    // Hero's box is 10 wide and centred on 0, so it spans -5 to 5; the clone now spans -1 to 9 and
    // overlaps it.
    runtime->sprites().back()->x = 4;
    EXPECT_EQ(ask(rock), "true"); // the clone counts
    // The mark alone is enough: no tick has run, so the clone is still in the list and must be
    // skipped by its flag.
    runtime->sprites().back()->deleted = true;
    EXPECT_EQ(ask(rock), "false");

    EXPECT_EQ(ask(edge), "false");
    // The box now spans 233 to 243, so its right side touches the edge while its centre is still
    // short of it.
    sprite.x = 238;
    EXPECT_EQ(ask(edge), "true");
    // 237 lies within Hero's 233 to 243. The later (0, 0) is where Hero stood at first, so it also
    // shows that the current position is used.
    runtime->setPointerPosition(237, 0);
    EXPECT_EQ(ask(mouse), "true");
    runtime->setPointerPosition(0, 0);
    EXPECT_EQ(ask(mouse), "false");
}

} // namespace
