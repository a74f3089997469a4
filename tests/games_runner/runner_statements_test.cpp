/*
 * Builds small block projects, runs them for one tick and reads the outcome from the sprite, the
 * draw order, the threads and the keys. Each table row supplies a function that adds blocks to
 * "Hero" and a function that checks the result; runCase joins them around a fresh project, so rows
 * don't depend on one another. The order inside a run matters: blocks go in before the runtime is
 * made, and sound hooks are set before the green flag. playedSounds is the one state shared
 * between rows. The last test makes its own project because it needs a sprite without sounds,
 * which "Hero" is not.
 */
#include "project_builder.h"

#include "printers.h"

#include <gtest/gtest.h>

#include <functional>

using namespace runner_test;
using games::MiralenRuntime;
using games::MiralenSprite;

namespace {

// The sounds the current case asked the player for.
QStringList playedSounds;

// One row of the table: what to build, and what must hold after the tick. Both functions are
// generic lambdas in the table, stored here under fixed signatures.
struct StatementCase
{
    const char *name;
    // Runs while the project is still being built, so besides returning the block for the script
    // it may change the sprite itself, as the row that sets the direction does.
    std::function<std::string(TargetBuilder &)> statement;
    // Called once, after the tick, with the runtime first so that a row can look beyond the
    // sprite.
    std::function<void(MiralenRuntime &, MiralenSprite &)> check;
};

// Runs one statement in the flag script of "Hero" (at (0, 0), facing 90, two costumes, one
// sound), beside "Other" at (30, 40), for one tick.
void runCase(const StatementCase &c)
{
    // Names the row in each failure message, since the rows share the same assertion code.
    SCOPED_TRACE(c.name);
    ProjectBuilder project;
    // The stage owns this empty list; the row that adds 3 to "log" needs it and reads it back from
    // the stage.
    project.stage().list("log", "log", Json::array());
    auto &hero = project.sprite("Hero");
    hero.boxCostume("stand", 10, 10, 5, 5).boxCostume("jump", 10, 10, 5, 5).sound("step", 4410, 44100);
    hero.variable("v1", "score", 5);
    project.sprite("Other").boxCostume("o", 10, 10, 5, 5).set("x", 30).set("y", 40);
    hero.whenFlag({c.statement(hero)});
    auto runtime = project.runtime();
    // The list outlives a single run, so a name left by an earlier row would break the exact
    // comparisons in the sound rows.
    playedSounds.clear();
    // Replaces real playback: the hook notes the name and nothing is heard. It has to be in place
    // before the tick, because that is when the sound blocks run.
    runtime->setSoundHooks([](MiralenSprite &, const core::Json &sound, bool) { playedSounds << core::jsonText(sound, "name"); }, {});
    runtime->greenFlag(false);
    runtime->tick();
    // Looked up after the tick, so the checks see the sprite of the running project and not the
    // builder's description of it.
    auto &sprite = spriteNamed(*runtime, "Hero");
    c.check(*runtime, sprite);
}

TEST(RunnerStatements, Effects)
{
    const StatementCase cases[] = {
        {"go to x y", [](auto &h) { return h.block("motion_gotoxy", {{"X", numberInput(10)}, {"Y", numberInput(-5)}}); },
         [](auto &, auto &s) { EXPECT_EQ(std::pair(s.x, s.y), std::pair(10.0, -5.0)); }},
        {"move steps facing up",
         [](auto &h) {
             // Direction 0 points up, so ten steps lead from (0, 0) to (0, 10) instead of along x.
             h.set("direction", 0);
             return h.block("motion_movesteps", {{"STEPS", numberInput(10)}});
         },
         [](auto &, auto &s) {
             // The x part gets a tolerance because a right angle turned into radians can leave a
             // tiny remainder instead of an exact 0.
             EXPECT_NEAR(s.x, 0, 1e-12);
             EXPECT_EQ(s.y, 10);
         }},
        {"go to a sprite", [](auto &h) { return h.block("motion_goto", {{"TO", textInput("Other")}}); },
         [](auto &, auto &s) { EXPECT_EQ(std::pair(s.x, s.y), std::pair(30.0, 40.0)); }},
        {"go to a random place", [](auto &h) { return h.block("motion_goto", {{"TO", textInput("_random_")}}); },
         [](auto &, auto &s) {
             // The stage is taken as half-open, so 240 and 180 themselves are out of range. A
             // sprite that never moved from (0, 0) would pass this line, hence the next one.
             EXPECT_TRUE(s.x >= -240 && s.x < 240 && s.y >= -180 && s.y < 180);
             EXPECT_NE(s.x, 0);
         }},
        {"step towards passes the point",
         [](auto &h) { return h.block("dovramoremotion_steptowards", {{"X", numberInput(3)}, {"Y", numberInput(4)}, {"STEPS", numberInput(10)}}); },
         [](auto &, auto &s) {
             // The point (3, 4) is 5 away, so 10 steps cover the distance twice and end at (6, 8);
             // stopping at the target would give (3, 4).
             EXPECT_NEAR(s.x, 6, 1e-12);
             EXPECT_NEAR(s.y, 8, 1e-12);
         }},
        {"size clamped low", [](auto &h) { return h.block("looks_setsizeto", {{"SIZE", numberInput(0)}}); },
         [](auto &, auto &s) { EXPECT_EQ(s.size, 0.001); }},
        {"size clamped high", [](auto &h) { return h.block("looks_changesizeby", {{"CHANGE", numberInput(2e6)}}); },
         [](auto &, auto &s) { EXPECT_EQ(s.size, 1e6); }},
        {"effect names lower-cased",
         [](auto &h) {
             // The two blocks spell the effect differently but must add up under one key: 5 for
             // "GHOST" plus 2 for "ghost" gives a single entry of 7.
             const auto first = h.block("looks_changeeffectby", {{"CHANGE", numberInput(5)}}, {{"EFFECT", field("GHOST")}});
             return h.chain({first, h.block("looks_changeeffectby", {{"CHANGE", numberInput(2)}}, {{"EFFECT", field("ghost")}})});
         },
         [](auto &, auto &s) { EXPECT_EQ(s.effects, (std::map<QString, double>{{"ghost", 7}})); }},
        {"unknown costume name goes to the last",
         [](auto &h) { return h.block("looks_switchcostumeto", {{"COSTUME", textInput("nothing")}}); },
         [](auto &, auto &s) { EXPECT_EQ(s.costume, 1); }},
        {"next costume wraps",
         [](auto &h) { return h.chain({h.block("looks_nextcostume"), h.block("looks_nextcostume")}); },
         [](auto &, auto &s) { EXPECT_EQ(s.costume, 0); }},
        {"to the back",
         [](auto &h) { return h.block("looks_gotofrontback", {}, {{"FRONT_BACK", field("back")}}); },
         [](auto &r, auto &s) { EXPECT_EQ(r.drawOrder().front().get(), &s); }},
        {"forward past the front is clamped",
         [](auto &h) { return h.block("looks_goforwardbackwardlayers", {{"NUM", numberInput(5)}}, {{"FORWARD_BACKWARD", field("forward")}}); },
         [](auto &r, auto &s) { EXPECT_EQ(r.drawOrder().back().get(), &s); }},
        {"volume clamped",
         [](auto &h) {
             // Clamping happens at the first block, not at the end: 150 becomes 100, and 30 less
             // is 70. Without it the volume would be 120 here.
             return h.chain({h.block("sound_setvolumeto", {{"VOLUME", numberInput(150)}}),
                             h.block("sound_changevolumeby", {{"VOLUME", numberInput(-30)}})});
         },
         [](auto &, auto &s) { EXPECT_EQ(s.volume, 70); }},
        {"stretch", [](auto &h) { return h.block("stretch_setStretch", {{"X", numberInput(50)}, {"Y", numberInput(200)}}); },
         [](auto &, auto &s) { EXPECT_EQ(std::pair(s.stretchX, s.stretchY), std::pair(50.0, 200.0)); }},
        {"hide", [](auto &h) { return h.block("looks_hide"); }, [](auto &, auto &s) { EXPECT_FALSE(s.visible); }},
        {"rotation style", [](auto &h) { return h.block("motion_setrotationstyle", {}, {{"STYLE", field("left-right")}}); },
         [](auto &, auto &s) { EXPECT_EQ(s.rotationStyle, "left-right"); }},
        {"animated text",
         [](auto &h) {
             // Five blocks in one chain all take effect within the single tick, so the "shake"
             // animation must not hold the script up the way "type" does below.
             return h.chain({h.block("text_animateText", {{"TEXT", textInput("hi")}}, {{"ANIMATE", field("shake")}}),
                             h.block("text_setFont", {}, {{"FONT", field("Pixel")}}),
                             h.block("text_setColor", {{"COLOR", textInput("#ff0000")}}),
                             h.block("text_setOutlineWidth", {{"WIDTH", numberInput(2)}}),
                             h.block("text_setShakeIntensity", {{"NUM", numberInput(3)}})});
         },
         [](auto &r, auto &s) {
             EXPECT_EQ(s.text, "hi");
             EXPECT_EQ(s.textAnimation, "shake");
             // The start time is the clock of the tick that ran the block, and the clock has not
             // moved since.
             EXPECT_EQ(s.textStart, r.clock());
             EXPECT_EQ(s.textFont, "Pixel");
             EXPECT_EQ(s.textColor, "#ff0000");
             EXPECT_EQ(s.textOutlineWidth, 2);
             EXPECT_EQ(s.textShake, 3);
         }},
        {"typed text waits for its letters",
         [](auto &h) {
             // The hide block is a marker: it runs only once the typing block lets the script go
             // on.
             return h.chain({h.block("text_animateText", {{"TEXT", textInput("hello")}}, {{"ANIMATE", field("type")}}),
                             h.block("looks_hide")});
         },
         [](auto &r, auto &s) {
             // Still visible means that the script has not reached the hide block yet.
             EXPECT_TRUE(s.visible);
             // Five letters give a wait of 4/15 s, about 0.267 s, counted from the clock of this
             // tick.
             EXPECT_NEAR(r.threads().front()->waitUntil, r.clock() + 4.0 / 15, 1e-12);
         }},
        {"simulated key press and wait",
         [](auto &h) {
             // The key goes in under its browser name and is looked up below as "left arrow", the
             // form normalizeKey gives it.
             return h.block("quillombKeySimulation_pressKey",
                            {{"KEY", textInput("ArrowLeft")}, {"SECONDS", numberInput(0.5)}, {"AND_WAIT", textInput("true")}});
         },
         [](auto &r, auto &) {
             // The stored value is the moment of expiry, not the duration.
             EXPECT_EQ(r.tappedKeys().at("left arrow"), r.clock() + 0.5);
             // The thread is still there because AND_WAIT is "true"; a script that had finished
             // would leave none.
             EXPECT_EQ(r.threads().size(), 1u);
         }},
        {"set a variable by name only changes nothing",
         [](auto &h) { return h.setVariable("score", numberInput(9)); },
         [](auto &r, auto &s) {
             // Hero declares this variable with the id "v1" and the value 5. The block gives just
             // the name, so the stored value stays 5 and not 9.
             EXPECT_EQ(s.variables.front().value.text(), "5");
             EXPECT_EQ(r.readVariable(s, "score").text(), "5"); // the name still finds it
         }},
        {"change a variable makes a float",
         [](auto &h) { return h.changeVariable("v1", 1); },
         [](auto &, auto &s) { EXPECT_EQ(s.variables.front().value.text(), "6.0"); }},
        {"add to a list keeps the value",
         [](auto &h) { return h.block("data_addtolist", {{"ITEM", numberInput(3)}}, {{"LIST", field("log", "log")}}); },
         [](auto &r, auto &) { EXPECT_EQ(games::MiralenValue(r.listItems(r.stage(), "log")).text(), "[3]"); }},
        {"play step", [](auto &h) { return h.block("sound_play", {{"SOUND_MENU", textInput("step")}}); },
         [](auto &r, auto &) {
             // The plain play block asks for the sound and goes on, so the script ends in the same
             // tick and leaves no thread, unlike the play-until-done row below.
             EXPECT_EQ(playedSounds, QStringList{"step"});
             EXPECT_TRUE(r.threads().empty());
         }},
        {"play step by number", [](auto &h) { return h.block("sound_playuntildone", {{"SOUND_MENU", textInput("1")}}); },
         [](auto &r, auto &) {
             // No sound is called "1", so the menu text is taken as a position, and the first
             // sound is "step".
             EXPECT_EQ(playedSounds, QStringList{"step"});
             // The wait comes from the sound's own data: 4410 samples at 44100 per second last 0.1
             // s.
             EXPECT_NEAR(r.threads().front()->waitUntil, r.clock() + 0.1, 1e-12);
         }},
        {"delete this clone is nothing for a sprite",
         [](auto &h) { return h.chain({h.block("control_delete_this_clone"), h.block("looks_hide")}); },
         [](auto &, auto &s) { EXPECT_FALSE(s.visible); }},
    };
    // Rows run in table order, each against its own project and runtime.
    for (const auto &c : cases)
        runCase(c);
}

// A play-until-done block on a sprite with no sounds must neither call the hook nor hold up the
// script.
TEST(RunnerStatements, SoundMenuWithoutSoundsDoesNothing)
{
    ProjectBuilder project;
    auto &quiet = project.sprite("Quiet");
    // The hide block after the sound block shows whether the script went on within the same tick.
    quiet.whenFlag({quiet.block("sound_playuntildone", {{"SOUND_MENU", textInput("nothing")}}), quiet.block("looks_hide")});
    auto runtime = project.runtime();
    bool called = false;
    // Any request sets the flag, whatever the sound, so a fallback to some default sound would be
    // noticed too.
    runtime->setSoundHooks([&](MiralenSprite &, const core::Json &, bool) { called = true; }, {});
    runtime->greenFlag(false);
    runtime->tick();
    EXPECT_FALSE(called);
    EXPECT_FALSE(spriteNamed(*runtime, "Quiet").visible); // and does not wait
}

} // namespace
