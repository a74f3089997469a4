// The lenient readers, the indexes and the action normaliser of the semantics catalog.

#include "live2d_stage/semantics/live2d_semantics.h"
#include "live2d_stage/semantics/semantics_catalog.h"
#include "printers.h"

#include <gtest/gtest.h>

#include <cmath>

using core::Json;
using live2d_stage::Live2DSemantics;

namespace {

// Requires a type on each entry; at() throws on a missing key, which fails the test instead of
// yielding a shorter list.
std::vector<std::string> typesOf(const Json &entries)
{
    std::vector<std::string> types;
    for (const Json &entry : entries)
        types.push_back(entry.at("type").get<std::string>());
    return types;
}

std::vector<double> delaysOf(const Json &entries)
{
    std::vector<double> delays;
    for (const Json &entry : entries)
        delays.push_back(entry.at("delayMs").get<double>());
    return delays;
}

} // namespace

// Outer blanks go first, then each run of blanks and dashes becomes a single underscore, as "a \t-
// -b" shows. Numbers are turned into their text with the dot kept, while null and blank text both
// give the empty token.
TEST(Live2DSemantics, TokensFoldCaseBlanksAndDashes)
{
    const struct
    {
        Json value;
        const char *token;
    } cases[] = {
        {" Look At-Chat ", "look_at_chat"},
        {"a \t- -b", "a_b"},
        {"Lean_Left", "lean_left"},
        {1.5, "1.5"},
        {3, "3"},
        {nullptr, ""},
        {"   ", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value.dump());
        EXPECT_EQ(Live2DSemantics::token(c.value), QString::fromUtf8(c.token));
    }
}

TEST(Live2DSemantics, DefinitionsResolveIdsAndAliasesOfTheEarliestRow)
{
    const struct
    {
        const char *name;
        const char *id;
    } cases[] = {
        {"LOOK-AT CHAT", "look_at_chat"},
        {"left", "lean_left"},
        {"Smug", "smirk"},
        {"tap body", "emphasis"},
        {"reset", "reset"},
        {"kemonomimi", "ear_perk"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Names are folded like tokens before the lookup, which is how "LOOK-AT CHAT" finds
        // look_at_chat. An unknown or null name gives a null pointer, so the ASSERT has to come
        // before the row is read.
        const Json *row = Live2DSemantics::definition(Json(c.name));
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->at("id"), c.id);
    }
    EXPECT_EQ(Live2DSemantics::definition(Json("moonwalk")), nullptr);
    EXPECT_EQ(Live2DSemantics::definition(Json()), nullptr);

    // Every id and alias of the 24 rows, none shared.
    EXPECT_EQ(Live2DSemantics::actions().size(), 24u);
    EXPECT_EQ(live2d_stage::SemanticsCatalog::instance().actionIndex.size(), 81);
}

TEST(Live2DSemantics, ExpressionsResolveThroughTheReferenceRows)
{
    const struct
    {
        const char *name;
        const char *id;
    } cases[] = {
        {"shy", "bsmile"},   // an earlier row carries the word as its emotion
        {"crying", "tears"}, // likewise
        {"joy", "smile"},
        {"Happy", "smile"},
        {"平静", "neutral"},
        {"fired up", "fire"},
        {"unknown", ""},
        {"", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // An unknown name and an empty one both give an empty id, so callers cannot tell the two
        // apart by the result.
        EXPECT_EQ(Live2DSemantics::expression(Json(c.name)), QString::fromUtf8(c.id));
    }
}

TEST(Live2DSemantics, BoundReadsNumbersAndNumericTextAndKeepsItsFallback)
{
    const struct
    {
        Json value;
        // Readable numbers are clamped, so "2" gives 1 and -3 gives 0. Values that are not finite
        // numbers, a boolean included, give the fallback: true is not read as 1.
        double min, max, fallback, expected;
    } cases[] = {
        {"abc", 0, 1, 0.65, 0.65},
        {"2", 0, 1, 0.65, 1},
        {" 0.25 ", 0, 1, 0.65, 0.25},
        {-3, 0, 1, 0.65, 0},
        {std::nan(""), 0, 1, 0.4, 0.4},
        {"Infinity", 0, 1, 0.4, 0.4},
        {true, 0, 1, 0.4, 0.4},
        {nullptr, 0, 10, 12, 12}, // a fallback outside the range is returned unchanged
        {"1e3", 0, 5000, 1, 1000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value.dump());
        EXPECT_EQ(Live2DSemantics::bound(c.value, c.min, c.max, c.fallback), c.expected);
    }
}

TEST(Live2DSemantics, ActionsWithoutDelayStartOneAfterAnother)
{
    // A bare string is not taken as a list of one; only the array form yields entries.
    EXPECT_EQ(Live2DSemantics::normalizeActions(Json("smile"), 0.65), Json::array());

    // Each action without a written delay moves the running delay on by 72 % of its duration, so
    // nod starts at 1400 × 0.72 = 1008 and overlaps the end of smile.
    const Json entries = Live2DSemantics::normalizeActions(Json::parse(R"(["smile", {"type": "nod"}])"), 0.65);
    const Json expected = Json::parse(R"([
        {"type": "smile", "side": "", "target": "", "intensity": 0.65, "durationMs": 1400, "delayMs": 0, "style": ""},
        {"type": "nod", "side": "", "target": "", "intensity": 0.65, "durationMs": 1200, "delayMs": 1008, "style": ""}
    ])");
    EXPECT_EQ(entries, expected);

    // A null delay still counts as written: it takes the running delay and does not move it.
    const Json withNull =
        Live2DSemantics::normalizeActions(Json::parse(R"(["smile", {"type": "nod", "delay": null}, "blink"])"), 0.65);
    // Had the null been treated as absent, nod would have added 1200 × 0.72 = 864 and blink would
    // start at 1872.
    EXPECT_EQ(delaysOf(withNull), (std::vector<double>{0, 1008, 1008}));

    // The running delay is not clamped, only written delays are.
    Json longOnes = Json::array();
    for (int i = 0; i < 8; ++i)
        longOnes.push_back({{"type", "sway"}, {"durationMs", 9000}});
    // The duration is clamped before it feeds the running delay: 9000 becomes 5200, and each step
    // is 5200 × 0.72 = 3744. The fifth entry thus starts at 14,976, past the 12,000 limit that
    // holds for written delays.
    const Json eight = Live2DSemantics::normalizeActions(longOnes, 0.5);
    ASSERT_EQ(eight.size(), 8u);
    EXPECT_EQ(eight[7].at("durationMs"), 5200);
    EXPECT_EQ(eight[7].at("delayMs"), 7 * 3744);
    EXPECT_GT(eight[4].at("delayMs").get<double>(), 12000);
    EXPECT_EQ(Live2DSemantics::normalizeActions(Json::parse(R"([{"type": "nod", "delayMs": 99999}])"), 0.5)[0]
                  .at("delayMs"),
              12000);
}

TEST(Live2DSemantics, ActionFieldsAreReadLeniently)
{
    const Json raw = Json::parse(R"([
        {"action": "Head Tilt", "side": "random", "duration": "1.5", "strength": 4},
        {"name": "wink", "direction": "l", "seconds": 0.1, "target": "  chat  ", "style": "Quick Snap"},
        {"type": "moonwalk"},
        42,
        {"motion": "wink", "durationMs": 99999, "offset": 0.25},
        {"id": "head_tilt", "side": "UP"}
    ])");
    // Six items go in and four come out, since the unknown name and the bare number are dropped
    // without leaving a gap. The type may stand under action, name, type, motion or id.
    const Json entries = Live2DSemantics::normalizeActions(raw, 0.3);
    ASSERT_EQ(typesOf(entries), (std::vector<std::string>{"head_tilt", "wink", "wink", "head_tilt"}));
    EXPECT_EQ(entries[0].at("side"), "right"); // the action's own default side
    // The text "1.5" under duration is read as seconds. The strength of 4 is cut to 1.
    EXPECT_EQ(entries[0].at("durationMs"), 1500);
    EXPECT_EQ(entries[0].at("intensity"), 1);
    EXPECT_EQ(entries[1].at("side"), "left");
    // 0.1 seconds are 100 ms, raised to the lower limit of 260.
    EXPECT_EQ(entries[1].at("durationMs"), 260);
    EXPECT_EQ(entries[1].at("target"), "chat");
    // The style is folded like a token, lower case and underscores included; the target above
    // loses its outer blanks.
    EXPECT_EQ(entries[1].at("style"), "quick_snap");
    EXPECT_EQ(entries[1].at("intensity"), 0.3);
    EXPECT_EQ(entries[1].at("delayMs"), 1080); // unknown items do not move the running delay
    EXPECT_EQ(entries[2].at("side"), "");      // wink has no default side
    EXPECT_EQ(entries[2].at("durationMs"), 5200);
    // The offset of 0.25 is in seconds. As a written delay it leaves the running delay alone, so
    // the next entry follows from the one before: 1080 plus 260 × 0.72 = 187.2, rounded to 187.
    EXPECT_EQ(entries[2].at("delayMs"), 250);
    EXPECT_EQ(entries[3].at("side"), "up");
    EXPECT_EQ(entries[3].at("delayMs"), 1080 + 187);

    // Only the first eight items count, even when some of them are dropped.
    Json nine = Json::array();
    for (int i = 0; i < 8; ++i)
        nine.push_back("moonwalk");
    nine.push_back("nod");
    // The cut to eight happens before unknown names are dropped, so the valid nod in ninth place
    // is never reached.
    EXPECT_EQ(Live2DSemantics::normalizeActions(nine, 0.5), Json::array());
}

TEST(Live2DSemantics, TargetsScaleByIntensityOnTheEntrySide)
{
    const Json tilt = Live2DSemantics::targets(
        {{"type", "head_tilt"}, {"side", "left"}, {"intensity", 0.5}, {"durationMs", 900}, {"delayMs", 40}});
    ASSERT_EQ(tilt.size(), 3u);
    EXPECT_EQ(tilt[0].at("id"), "ParamAngle_HeadZ");
    // Half intensity halves the value, so the full tilt to the left is -9 here and -4.5 for the
    // third target. Duration and delay are passed through from the entry.
    EXPECT_DOUBLE_EQ(tilt[0].at("value").get<double>(), -4.5);
    EXPECT_DOUBLE_EQ(tilt[2].at("value").get<double>(), -2.25);
    EXPECT_EQ(tilt[0].at("weight"), 0.82);
    EXPECT_EQ(tilt[0].at("durationMs"), 900);
    EXPECT_EQ(tilt[0].at("delayMs"), 40);

    const Json wink = Live2DSemantics::targets({{"type", "wink"}, {"side", "left"}});
    ASSERT_EQ(wink.size(), 1u);
    EXPECT_EQ(wink[0].at("id"), "ParamEyeLOpen");
    // No side at all reads the list of side "", and a missing intensity counts 0.72.
    const Json smile = Live2DSemantics::targets({{"type", "smile"}});
    ASSERT_EQ(smile.size(), 4u);
    EXPECT_DOUBLE_EQ(smile[1].at("value").get<double>(), 0.08 * 0.72);
    EXPECT_EQ(Live2DSemantics::targets({{"type", "nod"}}), Json::array());
    // A side without a list of its own gives no targets; it does not fall back to the list of side
    // "".
    EXPECT_EQ(Live2DSemantics::targets({{"type", "smile"}, {"side", "sideways"}}), Json::array());
}

TEST(Live2DSemantics, PolicyKeepsKnownModesAndClampsItsTimes)
{
    const Json fromText = Live2DSemantics::policy(Json("Replace"), 4);
    // Comparing the dumped text also pins the key order and the number type: priority is written
    // as 4.0, not 4. The priority comes from the second argument because plain text supplies only
    // the mode.
    EXPECT_EQ(fromText.dump(),
              R"({"mode":"replace","priority":4.0,"minHoldMs":260.0,"blendInMs":300.0,"blendOutMs":520.0})");
    const Json fromObject = Live2DSemantics::policy(
        Json::parse(R"({"type": "PROTECT", "priority": "12", "min_hold_ms": 9000, "blend_in_ms": -5, "blendOutMs": "x"})"),
        4);
    // Text "12" is read as a number and cut to 10, the hold time is cut to 5000 and the negative
    // blend is raised to 0. The unreadable "x" gets the default of 520.
    EXPECT_EQ(fromObject, Json::parse(R"({"mode":"protect","priority":10,"minHoldMs":5000,"blendInMs":0,"blendOutMs":520})"));
    EXPECT_EQ(Live2DSemantics::policy(Json("sometimes"), 3).at("mode"), "blend");
    // A bare number is not taken as a priority, so the fallback of 3 stays.
    EXPECT_EQ(Live2DSemantics::policy(Json(7), 3).at("priority"), 3);
}

TEST(Live2DSemantics, ParametersKeepKnownControlsWithinTheirRanges)
{
    // Ids match whatever their case. A value that cannot be read, such as "abc" or true, drops the
    // whole entry instead of taking a default, and a bare id is dropped too. Numbers outside the
    // limits are clamped: target 3 to 1, weight 2 to 1 and time 20000 to 12000.
    const Json listed = Live2DSemantics::parameters(Json::parse(R"([
        {"id": "ParamUnknown", "value": 1},
        {"param": "paramanglex", "value": "0.5"},
        {"key": "ParamEyeBallX", "target": 3, "weight": 2, "time": 20000, "offsetMs": 40},
        {"name": "ParamCheek", "value": "abc"},
        {"id": "ParamCheek", "value": true},
        "ParamCheek",
        {"id": "fire", "amount": 0.4}
    ])"));
    EXPECT_EQ(listed, Json::parse(R"([
        {"id": "ParamAngleX", "value": 0.5, "weight": 0.85, "durationMs": 900, "delayMs": 0},
        {"id": "ParamEyeBallX", "value": 1, "weight": 1, "durationMs": 12000, "delayMs": 40},
        {"id": "fire", "value": 0.4, "weight": 0.85, "durationMs": 900, "delayMs": 0}
    ])"));

    // An object names one parameter per key; a value's own fields (and "id") win.
    const Json keyed = Live2DSemantics::parameters(
        Json::parse(R"({"ParamAngleY": -50, "x": {"id": "ParamCheek", "value": 0.2, "duration": 100}})"));
    // The key serves as the id only when the value brings none, so "x" gives way to ParamCheek.
    // The angle of -50 is clamped to the control's own range, and the duration of 100 is raised to
    // 250.
    EXPECT_EQ(keyed, Json::parse(R"([
        {"id": "ParamAngleY", "value": -30, "weight": 0.85, "durationMs": 900, "delayMs": 0},
        {"id": "ParamCheek", "value": 0.2, "weight": 0.85, "durationMs": 250, "delayMs": 0}
    ])"));

    Json twenty = Json::array();
    for (int i = 0; i < 20; ++i)
        twenty.push_back({{"id", "ParamAngleZ"}, {"value", i}});
    const Json kept = Live2DSemantics::parameters(twenty);
    ASSERT_EQ(kept.size(), 18u);
    // The counter is used as the value, so 17 in the last place shows that the first eighteen are
    // kept and the rest cut. Entries that repeat an id are not merged.
    EXPECT_EQ(kept[17].at("value"), 17);
    EXPECT_EQ(Live2DSemantics::parameters(Json("ParamAngleX")), Json::array());
}
