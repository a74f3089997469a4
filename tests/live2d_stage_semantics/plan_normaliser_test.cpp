// Plans made from control objects, sequences and free reply text.

#include "live2d_stage/semantics/live2d_semantics.h"
#include "printers.h"

#include <gtest/gtest.h>

using core::Json;
using live2d_stage::Live2DSemantics;

namespace {

// Iteration follows the order in which the object stores its keys. Comparing the result with
// kPlanKeys, which is not alphabetical, therefore checks the order of the keys as well as their
// names.
std::vector<std::string> keysOf(const Json &object)
{
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it)
        keys.push_back(it.key());
    return keys;
}

// Lists the action types in plan order. The at() calls throw on a missing key, so a plan without
// behaviorActions fails the test instead of passing as an empty list.
std::vector<std::string> stepTypesOf(const Json &plan)
{
    std::vector<std::string> types;
    for (const Json &entry : plan.at("behaviorActions"))
        types.push_back(entry.at("type").get<std::string>());
    return types;
}

// For controls that must give a plan. ASSERT_TRUE cannot be used in a function that returns a
// value, so a missing plan is recorded with EXPECT_TRUE and replaced by an empty object. The
// caller's next at() then throws, and no empty optional is dereferenced.
Json stepOf(const char *control)
{
    const std::optional<Json> plan = Live2DSemantics::step(Json::parse(control));
    EXPECT_TRUE(plan.has_value()) << control;
    return plan.value_or(Json::object());
}

// The keys of a plan without a source, in output order. A plan that carries "source" has it in
// second place, after "expression".
const std::vector<std::string> kPlanKeys = {"expression", "emotion", "expressionMix", "motion", "bodyPose",
                                            "behaviorActions", "parameters", "intensity", "durationMs", "delayMs",
                                            "priority", "interruptPolicy", "speechStyle"};

} // namespace

TEST(PlanNormaliser, NothingPlayableGivesNoPlan)
{
    EXPECT_FALSE(Live2DSemantics::step(Json::object()));
    // The first expression key decides, even when a later one would resolve.
    EXPECT_FALSE(Live2DSemantics::step(Json::parse(R"({"expression": "unknown", "emotion": "happy"})")));
    // An unknown action and an unknown parameter id are both dropped, which leaves nothing to
    // play.
    EXPECT_FALSE(Live2DSemantics::step(Json::parse(R"({"actions": ["moonwalk"], "parameters": {"ParamNope": 1}})")));
    // A bare string is not a control object, even when it is the name of a known expression.
    EXPECT_FALSE(Live2DSemantics::step(Json("smile")));
}

TEST(PlanNormaliser, APoseAloneBecomesOneActionOfTheGivenDuration)
{
    Json plan = stepOf(R"({"motion": "nod", "durationMs": 2800})");
    EXPECT_EQ(keysOf(plan), kPlanKeys);
    // The priority is 7 * 0.72 + 1 + 1.5 * 0.65 = 5.04 + 1 + 0.975 = 7.015, with 0.65 as the
    // intensity when none is given. The 0.4 that an expression adds is absent here, and the
    // interrupt policy repeats the same number.
    EXPECT_NEAR(plan.at("priority").get<double>(), 7.015, 1e-9);
    EXPECT_NEAR(plan.at("interruptPolicy").at("priority").get<double>(), 7.015, 1e-9);
    // Both priorities are computed fractions that need a tolerance. With them erased, the rest of
    // the plan can be compared exactly with the literal below.
    plan.erase("priority");
    plan["interruptPolicy"].erase("priority");
    // Without an expression in the control the plan still says "neutral", but its mix holds one
    // unnamed entry of full weight, and no neutral actions join the nod.
    const Json expected = Json::parse(R"({
        "expression": "neutral", "emotion": null, "expressionMix": [{"expression": "", "weight": 1.0}],
        "motion": "nod", "bodyPose": "nod",
        "behaviorActions": [{"type": "nod", "side": "", "target": "", "intensity": 0.65, "durationMs": 2800,
                             "delayMs": 0, "style": ""}],
        "parameters": [], "intensity": 0.65, "durationMs": 2800, "delayMs": 0,
        "interruptPolicy": {"mode": "blend", "minHoldMs": 260, "blendInMs": 300, "blendOutMs": 520},
        "speechStyle": null})");
    EXPECT_EQ(plan, expected);
    EXPECT_EQ(keysOf(plan.at("behaviorActions")[0]),
              (std::vector<std::string>{"type", "side", "target", "intensity", "durationMs", "delayMs", "style"}));
}

TEST(PlanNormaliser, AnExpressionTopsItsActionsUpFromTheReferenceRow)
{
    // "joy" is a synonym that resolves to "smile", and the plan and its mix carry only the
    // resolved name.
    const Json joy = stepOf(R"({"expression": "joy"})");
    EXPECT_EQ(joy.at("expression"), "smile");
    EXPECT_EQ(stepTypesOf(joy), (std::vector<std::string>{"look_at_chat", "smile", "nod"}));
    EXPECT_EQ(joy.at("expressionMix"), Json::parse(R"([{"expression": "smile", "weight": 1.0}])"));
    // Nod's priority 7, plus the expression's bonus.
    EXPECT_NEAR(joy.at("priority").get<double>(), 7 * 0.72 + 1 + 1.5 * 0.65 + 0.4, 1e-9);
    EXPECT_EQ(joy.at("durationMs"), 1700); // the smile ends last, 100 + 1600 ms after the start

    // Up to five actions, none of a type already there.
    const Json fire = stepOf(R"({"expression": "fire", "actions": ["nod", "bounce"]})");
    // The two given actions stay in front in their own order, and three more fill the list up to
    // five.
    EXPECT_EQ(stepTypesOf(fire), (std::vector<std::string>{"nod", "bounce", "look_at_chat", "emphasis", "ear_wiggle"}));
    const Json full = stepOf(R"({"expression": "fire", "actions": ["nod", "bounce", "sway", "wink", "blink"]})");
    // Five given actions leave no room, so nothing is added.
    EXPECT_EQ(stepTypesOf(full).size(), 5u);
}

TEST(PlanNormaliser, ControlFieldsAreReadFromSynonymsAndNestedObjects)
{
    // The outer object and the nested "live2d" object both name an expression, and the nested one
    // wins. The rest is read from both levels, with the intensity given as a string.
    const Json plan = stepOf(R"({
        "expression": "smile", "live2d": {"expression": "smug", "intensity": "0.9"},
        "mood": "teasing", "source": "streaming-speech", "speech_style": {"speed": 1.1},
        "pose": "lean in", "duration": 1.5, "delay": 40, "priority": 3, "interrupt": "queue",
        "params": [{"id": "ParamCheek", "value": 0.5}]})");
    EXPECT_EQ(keysOf(plan).at(1), "source");
    EXPECT_EQ(plan.at("expression"), "smug");
    EXPECT_EQ(plan.at("source"), "streaming-speech");
    EXPECT_EQ(plan.at("emotion"), "teasing");
    // The string "0.9" is read as a number.
    EXPECT_EQ(plan.at("intensity"), 0.9);
    // The pose's space becomes an underscore, and its action goes ahead of those the expression
    // brings.
    EXPECT_EQ(plan.at("motion"), "lean_in");
    EXPECT_EQ(stepTypesOf(plan).front(), "lean_in");
    // The 1.5 is not taken as seconds, which would give 1500, and comes out as 800.
    EXPECT_EQ(plan.at("durationMs"), 800); // plan-level durations count in milliseconds
    EXPECT_EQ(plan.at("delayMs"), 40);
    // A priority in the control replaces the computed one, both in the plan and in its interrupt
    // policy.
    EXPECT_EQ(plan.at("priority"), 3);
    EXPECT_EQ(plan.at("interruptPolicy").at("mode"), "queue");
    EXPECT_EQ(plan.at("interruptPolicy").at("priority"), 3);
    EXPECT_EQ(plan.at("speechStyle"), Json::parse(R"({"speed": 1.1})"));
    EXPECT_EQ(plan.at("parameters").size(), 1u);

    // An unaccepted source removes the whole key; it is not passed on as null or as an empty
    // string.
    EXPECT_FALSE(stepOf(R"({"expression": "smile", "source": "typed"})").contains("source"));
}

TEST(PlanNormaliser, TheExpressionMixSumsSortsAndLeadsTheExpression)
{
    // Seven entries leave three. "smile" and its synonym "joy" add up to 0.3 + 0.45 = 0.75,
    // "angry" has no weight and counts 0.5, and "fire" keeps 0.2. The faint "shy", the unknown
    // "nobody" and "dizzy" do not appear. The weights are not scaled to a total of 1: here they
    // come to 1.45.
    const Json plan = stepOf(R"({"expression": "smile", "expressionMix": [
        {"expression": "angry"},
        {"key": "smile", "weight": 0.3},
        {"id": "joy", "weight": "0.45"},
        {"expression": "shy", "weight": 0.01},
        {"expression": "nobody", "weight": 1},
        {"expression": "fire", "weight": 0.2},
        {"expression": "dizzy", "weight": 0.1}]})");
    EXPECT_EQ(plan.at("expression"), "smile");
    const Json mix = plan.at("expressionMix");
    // The mix is indexed below, so a wrong size must end the test here.
    ASSERT_EQ(mix.size(), 3u);
    EXPECT_EQ(mix[0].at("expression"), "smile");
    EXPECT_NEAR(mix[0].at("weight").get<double>(), 0.75, 1e-12);
    EXPECT_EQ(mix[1], Json::parse(R"({"expression": "angry", "weight": 0.5})"));
    EXPECT_EQ(mix[2], Json::parse(R"({"expression": "fire", "weight": 0.2})"));

    // The heaviest entry becomes the expression.
    const Json led = stepOf(R"({"expression": "smile", "expressionMix": [{"expression": "angry", "weight": 0.9},
                                                                          {"expression": "smile", "weight": 0.4}]})");
    EXPECT_EQ(led.at("expression"), "angry");
}

TEST(PlanNormaliser, APlanStepsAgainToTheSameMeaning)
{
    // A finished plan is itself a valid control. The policy goes in as a short string and comes
    // out as an object, so step() has to read both forms alike for the two plans to be equal.
    const Json plan = stepOf(R"({"expression": "smug", "actions": ["smirk", "head_tilt"], "interruptPolicy": "protect"})");
    EXPECT_EQ(Live2DSemantics::step(plan), plan);
    // A plan without an expression gains the neutral one, and with it the neutral actions.
    const Json bare = stepOf(R"({"parameters": {"ParamCheek": 0.5}})");
    EXPECT_EQ(bare.at("behaviorActions"), Json::array());
    EXPECT_EQ(stepTypesOf(Live2DSemantics::step(bare).value()), (std::vector<std::string>{"look_at_chat", "breathe"}));
}

TEST(PlanNormaliser, SequencesPlayUpToTwelveSteps)
{
    // An empty sequence counts as none, and the control itself is played as the only step.
    EXPECT_EQ(Live2DSemantics::sequence(Json::parse(R"({"sequence": [], "expression": "smile"})")).size(), 1u);
    Json twenty = {{"sequence", Json::array()}};
    for (int i = 0; i < 20; ++i)
        twenty["sequence"].push_back({{"expression", i % 2 ? "smile" : "angry"}});
    const Json twelve = Live2DSemantics::sequence(twenty);
    ASSERT_EQ(twelve.size(), 12u);
    // Odd indices are "smile", so finding it at index 11 fits keeping the first twelve entries in
    // their order.
    EXPECT_EQ(twelve[11].at("expression"), "smile");

    // The sequence is also found inside "act". Its middle entry resolves to nothing and is
    // skipped, so the bounce moves up to index 1.
    const Json nested = Live2DSemantics::sequence(
        Json::parse(R"({"act": {"sequence": [{"expression": "smile"}, {"motion": "moonwalk"}, {"motion": "bounce"}]}})"));
    ASSERT_EQ(nested.size(), 2u);
    EXPECT_EQ(nested[1].at("bodyPose"), "bounce");
    // Neither a number nor a bare string is a usable entry. Because the sequence is not empty, the
    // outer expression does not step in for it, unlike in the empty case above.
    EXPECT_EQ(Live2DSemantics::sequence(Json::parse(R"({"sequence": [1, "smile"], "expression": "smile"})")),
              Json::array());
    EXPECT_EQ(Live2DSemantics::sequence(Json::parse(R"({"emotion": "unknown"})")), Json::array());
    EXPECT_EQ(Live2DSemantics::sequence(Json::array()), Json::array());
}

TEST(PlanNormaliser, InferReadsMoodAndGesturesFromReplyText)
{
    // Text without any known mood still gives a complete neutral plan, where step() would give
    // none. The emotion is "neutral" here and not null, and the second action starts 100 ms after
    // the first.
    const Json calm = Live2DSemantics::infer(QStringLiteral("Alright."));
    EXPECT_EQ(calm.at("expression"), "neutral");
    EXPECT_EQ(calm.at("emotion"), "neutral");
    EXPECT_EQ(calm.at("behaviorActions"), Json::parse(R"([
        {"type": "look_at_chat", "side": "", "target": "", "intensity": 0.65, "durationMs": 1000, "delayMs": 0, "style": ""},
        {"type": "breathe", "side": "", "target": "", "intensity": 0.65, "durationMs": 1800, "delayMs": 100, "style": ""}
    ])"));

    // The types are compared in order. A gesture read from the text can stand before the mood's
    // own actions, as shake_head and ear_perk do, and upper case matches too, as "SO HAPPY" shows.
    const struct
    {
        const char *text;
        const char *expression;
        std::vector<std::string> types;
    } cases[] = {
        // "no" is found inside "not" and "know".
        {"I do not know", "neutral", {"shake_head", "look_at_chat", "breathe"}},
        {"That makes me SO HAPPY", "smile", {"look_at_chat", "smile", "nod"}},
        {"我今天很开心", "smile", {"look_at_chat", "breathe", "smile", "nod"}},
        {"略略略，吐舌", "tongue", {"look_at_chat", "tongue_out", "ear_wiggle", "smirk", "wink"}},
        {"她的猫耳竖起来了", "neutral", {"ear_perk", "look_at_chat", "smile", "breathe"}},
        {"I'm so fired up!", "fire", {"look_at_chat", "breathe", "emphasis", "bounce", "ear_wiggle"}},
        {"*sob* I'm crying", "tears", {"look_at_chat", "breathe", "shiver"}},
    };
    for (const auto &c : cases) {
        // Names the text in a failure message, since the rows share the same expectations.
        SCOPED_TRACE(c.text);
        const Json plan = Live2DSemantics::infer(QString::fromUtf8(c.text));
        EXPECT_EQ(plan.at("expression"), c.expression);
        EXPECT_EQ(stepTypesOf(plan), c.types);
    }
}
