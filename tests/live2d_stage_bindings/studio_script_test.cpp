// The shipped studio-motion script in the built host, spoken to as the room animation does.

#include "live2d_stage/bindings/studio_runtime.h"
#include "live2d_stage/semantics/live2d_semantics.h"

#include "core/bundle_assets.h"
#include "failure_text.h"
#include "printers.h"

#include <QFile>

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <tuple>
#include <vector>

using core::Json;
using live2d_stage::Live2DSemantics;
using live2d_stage::StudioRuntime;

namespace {

// Loads the shipped script and leaves it reset with the given seed and idle at 1000 ms. Tests
// therefore begin their own clocks at 1000 and only move them forward. An unreadable file is
// reported by the EXPECT and does not stop the helper.
std::unique_ptr<StudioRuntime> shippedScript(int seed)
{
    QFile file(core::bundleAssetPath(QStringLiteral("assets/live2d/studio-motion.js")));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
    std::unique_ptr<StudioRuntime> runtime = live2d_stage::createStudioRuntime(QString::fromUtf8(file.readAll()));
    runtime->invoke({{"kind", "reset"}, {"seed", seed}, {"now", 1000.0}});
    runtime->invoke({{"kind", "state"}, {"value", {{"mode", "idle"}}}});
    return runtime;
}

// Runs a control through the semantics step, so the script receives the normalised plan and not
// the raw control. A control that yields no plan throws at value() instead of sending an empty
// act.
Json planOf(const char *control)
{
    return Live2DSemantics::step(Json::parse(control)).value();
}

// Offers a plan at the given time and returns the script's verdict. A verdict that is not a
// boolean fails the test and counts as a refusal, since only a JSON true compares equal to true.
bool accepted(StudioRuntime &runtime, double now, const Json &plan)
{
    const Json reply = runtime.invoke({{"kind", "act"}, {"now", now}, {"value", plan}});
    EXPECT_TRUE(reply.at("accepted").is_boolean()) << reply.dump();
    return reply.at("accepted") == true;
}

Json frameAt(StudioRuntime &runtime, double now, double mouth = 0)
{
    return runtime.invoke({{"kind", "frame"}, {"now", now}, {"mouth", mouth}});
}

// The default character's parameters and their ranges, from its source.
std::map<std::string, std::pair<double, double>> characterRanges()
{
    // Reading the ranges from the character's source, not from a copy in the test, makes the range
    // check follow changes to the character.
    QFile file(QStringLiteral(ORVESSA_SOURCE_DIR "/tools/puppet/character.puppet.json"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    const Json source = Json::parse(file.readAll().toStdString());
    std::map<std::string, std::pair<double, double>> ranges;
    for (const Json &row : source.at("parameters"))
        ranges[row.at("id").get<std::string>()] = {row.at("min").get<double>(), row.at("max").get<double>()};
    return ranges;
}

// Every plan the catalog can express: each action at full strength and each expression.
std::vector<Json> busyPlans()
{
    std::vector<Json> plans;
    // The side follows the number of plans already built, so it alternates: right for the first
    // action, left for the second, and so on. The replace policy lets each plan take over while
    // the one before it still plays.
    for (const Json &row : Live2DSemantics::actions()) {
        plans.push_back(Live2DSemantics::step({{"actions", Json::array({{{"type", row.at("id")},
                                                                         {"intensity", 1},
                                                                         {"side", plans.size() % 2 ? "left" : "right"}}})},
                                               {"interruptPolicy", "replace"}})
                            .value());
    }
    for (const char *expression : {"smile", "closed_smile", "surprised", "angry", "crying", "fire", "shy"})
        plans.push_back(Live2DSemantics::step({{"expression", expression}, {"intensity", 1}, {"interruptPolicy", "replace"}}).value());
    // The last plan sets two parameters directly at full weight, so the range check also covers
    // values that a control names itself.
    plans.push_back(planOf(R"({"expression": "smile", "interruptPolicy": "replace",
                               "parameters": [{"id": "ParamAngleX", "value": 30, "weight": 1, "durationMs": 2000},
                                              {"id": "ParamHairSide", "value": 30, "weight": 1, "durationMs": 2000}]})"));
    return plans;
}

} // namespace

TEST(StudioScript, AnswersEveryKindWithAnObject)
{
    std::unique_ptr<StudioRuntime> runtime = shippedScript(7);
    EXPECT_TRUE(runtime->invoke({{"kind", "state"}, {"now", 1000.0}, {"value", {{"mode", "thinking"}}}}).is_object());
    EXPECT_TRUE(accepted(*runtime, 1000, planOf(R"({"expression": "smile"})")));
    const Json frame = frameAt(*runtime, 1016, 0.5);
    ASSERT_TRUE(frame.at("parameters").is_array());
    EXPECT_EQ(frame.at("expression"), "smile");
    EXPECT_EQ(frame.at("planActive"), true);
    for (const Json &row : frame.at("parameters")) {
        EXPECT_TRUE(row.at("id").is_string());
        EXPECT_TRUE(row.at("value").is_number());
        EXPECT_EQ(row.at("weight"), 1);
    }
    // The mouth opening is the caller's to give: the 0.5 sent with the frame must come back
    // unchanged, even with an expression playing.
    const auto mouth = std::find_if(frame.at("parameters").begin(), frame.at("parameters").end(),
                                    [](const Json &row) { return row.at("id") == "ParamMouthOpenY"; });
    ASSERT_NE(mouth, frame.at("parameters").end());
    EXPECT_EQ(mouth->at("value"), 0.5);
    EXPECT_TRUE(runtime->invoke({{"kind", "reset"}, {"seed", 8}, {"now", 2000.0}}).is_object());
    // A message of an unknown kind still gets an object, so a caller can read each reply the same
    // way.
    EXPECT_TRUE(runtime->invoke({{"kind", "unknown"}}).is_object());
}

// Follows one runtime through a chain of plans, so each verdict depends on the plan accepted
// before it. Neither the calls nor their times can be reordered on their own.
TEST(StudioScript, AcceptsAndRefusesByThePlansPolicy)
{
    std::unique_ptr<StudioRuntime> runtime = shippedScript(3);
    EXPECT_TRUE(accepted(*runtime, 1000, planOf(R"({"motion": "sway", "durationMs": 3000, "priority": 5})")));
    EXPECT_FALSE(accepted(*runtime, 1100, planOf(R"({"motion": "nod", "priority": 3})")));
    EXPECT_FALSE(accepted(*runtime, 1100, planOf(R"({"motion": "nod", "priority": 9, "interruptPolicy": "queue"})")));
    EXPECT_FALSE(accepted(*runtime, 1100, planOf(R"({"motion": "nod", "priority": 9, "interruptPolicy": "ignore"})")));
    // The sway began at 1000 and lasts 3000 ms, so at 2800 it is 1800 / 3000 = 60 % through. Past
    // that point a plan of priority 3 may follow one of priority 5, which was refused at 1100.
    EXPECT_TRUE(accepted(*runtime, 2800, planOf(R"({"motion": "nod", "priority": 3, "durationMs": 3000})")))
        << "past 58 % of the playing plan";
    // Only 100 ms of the nod's 3000 have passed, so here it is the higher priority, 7 over 3, that
    // wins. The protect policy then holds off even priority 10, and only replace breaks through.
    EXPECT_TRUE(accepted(*runtime, 2900, planOf(R"({"motion": "bounce", "priority": 7, "interruptPolicy": "protect"})")));
    EXPECT_FALSE(accepted(*runtime, 3000, planOf(R"({"motion": "nod", "priority": 10})"))) << "held";
    EXPECT_TRUE(accepted(*runtime, 3000, planOf(R"({"motion": "nod", "priority": 0, "interruptPolicy": "replace"})")));

    // This nod names no duration and runs for 1200 ms from 3000. The end is exclusive: active at
    // 4199, over at 4200.
    const Json frame = frameAt(*runtime, 3000 + 1199);
    EXPECT_EQ(frame.at("planActive"), true);
    EXPECT_EQ(frameAt(*runtime, 3000 + 1200).at("planActive"), false);
    EXPECT_TRUE(accepted(*runtime, 4300, planOf(R"({"motion": "nod", "interruptPolicy": "ignore"})")))
        << "nothing plays any more";
}

TEST(StudioScript, StaysWithinTheCharactersRanges)
{
    const auto ranges = characterRanges();
    ASSERT_EQ(ranges.size(), 25u);
    std::unique_ptr<StudioRuntime> runtime = shippedScript(11);
    // The clock and the runtime run on across all plans, so the check also covers the change from
    // one plan to the next.
    double now = 1000;
    size_t mostRows = 0;
    const std::vector<Json> plans = busyPlans();
    const char *const modes[] = {"idle", "thinking", "speaking"};
    for (size_t p = 0; p < plans.size(); ++p) {
        runtime->invoke({{"kind", "state"}, {"now", now}, {"value", {{"mode", modes[p % 3]}}}});
        // A refused plan would leave the previous one playing and its own values untested, so the
        // test stops here.
        ASSERT_TRUE(accepted(*runtime, now, plans[p]));
        // 150 frames at 60 a second give each plan 2.5 s, while the mouth steps from 0 to 1 in
        // sixths.
        for (int f = 0; f < 150; ++f) {
            now += 1000.0 / 60;
            const Json frame = frameAt(*runtime, now, (f % 7) / 6.0);
            mostRows = std::max(mostRows, frame.at("parameters").size());
            for (const Json &row : frame.at("parameters")) {
                const std::string id = row.at("id").get<std::string>();
                const auto range = ranges.find(id);
                ASSERT_NE(range, ranges.end()) << id;
                const double value = row.at("value").get<double>();
                ASSERT_GE(value, range->second.first) << id << " in plan " << p;
                ASSERT_LE(value, range->second.second) << id << " in plan " << p;
            }
        }
    }
    // Some frame must carry 25 rows, as many as the character has parameters; otherwise the range
    // check could pass on frames that hold almost nothing.
    EXPECT_EQ(mostRows, 25u);
}

TEST(StudioScript, TheSameSeedGivesTheSameFrames)
{
    const auto performance = [](int seed) {
        std::unique_ptr<StudioRuntime> runtime = shippedScript(seed);
        std::vector<Json> frames;
        double now = 1000;
        accepted(*runtime, now, planOf(R"({"expression": "smug", "actions": ["smirk", "head_tilt", "blink"]})"));
        for (int f = 0; f < 600; ++f) {
            now += 1000.0 / 60;
            // The mode changes in the middle of the run, about 3.35 s in, so the replay covers a
            // state change as well as the plan.
            if (f == 200)
                runtime->invoke({{"kind", "state"}, {"now", now}, {"value", {{"mode", "thinking"}}}});
            frames.push_back(frameAt(*runtime, now, 0.2));
        }
        return frames;
    };
    const std::vector<Json> first = performance(42);
    EXPECT_EQ(performance(42), first);
    // Without this the equality above would also hold for a script that ignores its seed.
    EXPECT_NE(performance(43), first);
}

// The room animation reads the script's frames where the engine keeps them; they must read as
// their JSON text does, through every plan the catalog can express.
TEST(StudioScript, FramesReadInPlaceAsTheirJsonText)
{
    using live2d_stage::StudioFrame;
    using Reading = std::tuple<std::vector<std::tuple<QString, std::optional<double>, std::optional<double>>>,
                               std::optional<QString>, bool>;
    // Copies a frame into plain values that can be compared and printed. Only the first rowCount
    // rows belong to the frame.
    const auto reading = [](const StudioFrame &frame) {
        Reading read{{}, frame.expression, frame.planActive};
        for (std::size_t at = 0; at < frame.rowCount; ++at)
            std::get<0>(read).emplace_back(frame.rows[at].id, frame.rows[at].value, frame.rows[at].weight);
        return read;
    };
    // Each way of reading needs its own runtime, because asking for a frame moves the script on.
    // The same seed and the same messages keep the two in step.
    std::unique_ptr<StudioRuntime> direct = shippedScript(5);
    std::unique_ptr<StudioRuntime> throughText = shippedScript(5);
    // Both frames are filled again on each pass, so a value left over from an earlier frame would
    // show up as a difference.
    StudioFrame directFrame, decodedFrame;
    double now = 1000;
    size_t planFrames = 0;
    for (const Json &plan : busyPlans()) {
        EXPECT_EQ(accepted(*direct, now, plan), accepted(*throughText, now, plan));
        for (int f = 0; f < 40; ++f) {
            now += 1000.0 / 60;
            const Json message{{"kind", "frame"}, {"now", now}, {"mouth", (f % 5) / 4.0}};
            direct->invokeFrame(message, directFrame);
            // The qualified name calls the base class's own invokeFrame and bypasses any override,
            // which gives the reading to compare with.
            throughText->StudioRuntime::invokeFrame(message, decodedFrame);
            ASSERT_EQ(reading(directFrame), reading(decodedFrame)) << "frame " << f << " of " << plan.dump();
            planFrames += directFrame.planActive;
        }
    }
    // Equal readings prove little if no plan ever played, so at least one compared frame must have
    // had an active plan.
    EXPECT_GT(planFrames, 0u);
    EXPECT_EQ(directFrame.rowCount, 25u);
}
