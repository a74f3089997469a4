/*
 * Plays scripted tool-calling conversations between the client under test and a fake provider,
 * then checks what the model, the tool runner and the reader each got. A test queues one answer
 * per expected request on a path, runs a single turn to its end, and only then reads back the
 * recorded request bodies and tool calls. Calls in one answer are run and their results go into
 * the next request, until an answer comes without calls or the limits are reached. Those limits
 * show up here as at most three requests and four distinct calls for a turn.
 */
#include "llm_test_fixture.h"

using namespace llm_test;
using llm_test::InputClient;

namespace {

// The content the model gets when a call has no usable result: an unknown tool, a blank answer or
// a call past the budget. The reader of the turn sees none of it.
const std::string kFailed = R"({"ok":false,"error":"TOOL_FAILED"})";

// Parses the arguments at once, so a malformed literal throws in the test itself instead of
// reaching the fake as a broken call.
FakeToolCall callOf(const char *id, const char *name, const char *arguments = "{}")
{
    return FakeToolCall{QString::fromLatin1(id), QString::fromLatin1(name), Json::parse(arguments)};
}

// A client with the given tools offered and a scripted runner.
struct ToolClient
{
    FakeModelProvider provider;
    InputClient client{quickTimings()};
    // Holds its lists behind shared pointers that the runner copies, so answers added after
    // construction still count and recorded calls can be read once the turn is over.
    ToolScript script;

    explicit ToolClient(std::initializer_list<const char *> tools)
    {
        // Set to an array first, so that an empty tool list would still be sent as a list.
        client.input.tools = Json::array();
        for (const char *tool : tools)
            client.input.tools.push_back(toolDefinition(tool));
        // The input is kept on the client, and the InputClient overload of runTurn passes a copy
        // of it into each turn.
        client.input.runTool = script.runner();
    }
};

// The tool messages of a chat-completions body, in order.
std::vector<Json> toolMessages(const Json &body)
{
    // The order is kept because callers compare results by position with the calls that asked for
    // them.
    std::vector<Json> messages;
    for (const Json &message : body["messages"]) {
        if (message["role"] == "tool")
            messages.push_back(message);
    }
    return messages;
}

} // namespace

TEST(LlmToolRounds, TheSecondRequestCarriesCallAndResultInEachProtocolsForm)
{
    // Four protocols are reached directly and "proxy" goes through the site's relay, which has its
    // own path and request form.
    for (const QString &protocol : {QStringLiteral("openai"), QStringLiteral("responses"), QStringLiteral("anthropic"),
                                   QStringLiteral("ollama"), QStringLiteral("proxy")}) {
        SCOPED_TRACE(protocol.toStdString());
        ToolClient tools({"web_search"});
        const bool relay = protocol == u"proxy";
        const QByteArray path = relay ? QByteArray("/api/chat/stream") : pathOf(protocol).toUtf8();
        // Answers on one path are used in the order they were queued: the first asks for the tool,
        // the second gives the final text.
        tools.provider.answer(path, FakeModelProvider::stream(protocol, {}, {callOf("c1", "web_search", R"({"q":"雨"})")}));
        tools.provider.answer(path, FakeModelProvider::stream(protocol, {QStringLiteral("答")}));
        core::RoomSettings settings = relay ? settingsWith(QStringLiteral("https://api.provider.example/v1"), QStringLiteral("m"),
                                                          {{"llmProxy", true}})
                                            : directSettings(tools.provider, protocol);
        // The relay case needs this to reach the fake, because its llmUrl names a different host.
        settings.siteUrl = tools.provider.origin();
        const TurnOutcome outcome = runTurn(tools.client, settings, QStringLiteral("下雨吗"));
        ASSERT_EQ(outcome.failure, QString());
        // The blank line comes from the client between rounds, here even though the first round
        // brought no text.
        EXPECT_EQ(outcome.pieces, (QStringList{QStringLiteral("\n\n"), QStringLiteral("答")}));
        ASSERT_EQ(tools.script.calls->size(), 1);
        // The runner gets the arguments as JSON text and not as an object, whatever form the
        // protocol used on the wire.
        EXPECT_EQ(tools.script.calls->constFirst(), Json::parse(R"({"id":"c1","name":"web_search","arguments":"{\"q\":\"雨\"}"})"));

        const QList<Json> bodies = tools.provider.bodies(path);
        ASSERT_EQ(bodies.size(), 2);
        // bodies[0] is the question and bodies[1] the follow-up, which has to repeat the model's
        // call before giving its result.
        const Json &second = bodies[1];
        const std::string result = "result of web_search";
        if (protocol == u"openai") {
            EXPECT_EQ(toolMessages(second), (std::vector<Json>{{{"role", "tool"}, {"tool_call_id", "c1"}, {"content", result}}}));
            // The call message sits directly before its result, hence the index size - 2; the
            // shared id "c1" ties the two together.
            EXPECT_EQ(second["messages"][second["messages"].size() - 2]["tool_calls"][0]["id"], "c1");
        } else if (protocol == u"responses") {
            const Json &input = second["input"];
            EXPECT_EQ(input[input.size() - 2]["type"], "function_call");
            // Here call and result are separate items of the input list, linked by call_id.
            EXPECT_EQ(input.back(), (Json{{"type", "function_call_output"}, {"call_id", "c1"}, {"output", result}}));
        } else if (protocol == u"anthropic") {
            const Json &messages = second["messages"];
            EXPECT_EQ(messages[messages.size() - 2]["content"][0]["type"], "tool_use");
            // The result travels in a message with the user role, as a block that points back to
            // the tool_use id.
            EXPECT_EQ(messages.back(), Json::parse(R"({"role":"user","content":[{"type":"tool_result","tool_use_id":"c1",
                "content":"result of web_search","is_error":false}]})"));
        } else if (protocol == u"ollama") {
            // This form has no call id: the result is matched by tool name, and the repeated call
            // carries its arguments as an object.
            EXPECT_EQ(toolMessages(second), (std::vector<Json>{{{"role", "tool"}, {"tool_name", "web_search"}, {"content", result}}}));
            EXPECT_EQ(second["messages"][second["messages"].size() - 2]["tool_calls"],
                      Json::parse(R"([{"function":{"name":"web_search","arguments":{"q":"雨"}}}])"));
        } else {
            // The relay gets the results in a neutral form under agentTurns, next to a
            // continuation that names the protocol behind it. The first request must not have that
            // member, since no round has happened yet.
            EXPECT_EQ(second["agentTurns"][0]["results"],
                      Json::parse(R"([{"id":"c1","name":"web_search","content":"result of web_search","isError":false}])"));
            EXPECT_EQ(second["agentTurns"][0]["continuation"]["protocol"], "openai");
            EXPECT_EQ(second["tools"][0]["name"], "web_search");
            EXPECT_FALSE(bodies[0].contains("agentTurns"));
        }
    }
}

TEST(LlmToolRounds, CallsRunOnceWithinTheBudgetAndFailuresOnlyReachTheModel)
{
    // web_search has no scripted answer and so gives "result of web_search". clock returns 5000
    // characters flagged as an error, and notes returns only blanks, to show how each is passed
    // on.
    ToolClient tools({"web_search", "clock", "notes"});
    (*tools.script.answers)[QStringLiteral("clock")] = Json{{"content", std::string(5000, 'c')}, {"isError", true}};
    (*tools.script.answers)[QStringLiteral("notes")] = Json{{"content", " \n "}, {"isError", false}};
    const QByteArray path = "/v1/chat/completions";
    // Calls a and b differ only in the order of their members, so b counts as a repeat. The tool
    // of d was not offered, so it never reaches the runner and uses up no budget.
    tools.provider.answer(path, FakeModelProvider::stream(QStringLiteral("openai"), {QStringLiteral("先查")},
                                                          {callOf("a", "web_search", R"({"a":1,"b":[2,1]})"),
                                                           callOf("b", "web_search", R"({"b":[2,1],"a":1})"),
                                                           callOf("c", "clock"), callOf("d", "hack"), callOf("e", "notes")}));
    // After a, c and e, call f is the fourth distinct one and g the fifth. Call h repeats a from
    // the earlier round, so it still gets an answer although the budget is spent.
    tools.provider.answer(path, FakeModelProvider::stream(QStringLiteral("openai"), {},
                                                          {callOf("f", "web_search", R"({"q":"x"})"),
                                                           callOf("g", "web_search", R"({"q":"y"})"),
                                                           callOf("h", "web_search", R"({"a":1,"b":[2,1]})")}));
    tools.provider.answer(path, FakeModelProvider::stream(QStringLiteral("openai"), {QStringLiteral("好了")}));
    const TurnOutcome outcome = runTurn(tools.client, directSettings(tools.provider, QStringLiteral("openai")), QStringLiteral("q"));
    ASSERT_EQ(outcome.failure, QString());
    // Two tool rounds lie between the texts, yet only one blank line is given out.
    EXPECT_EQ(outcome.pieces, (QStringList{QStringLiteral("先查"), QStringLiteral("\n\n"), QStringLiteral("好了")}));

    // a, c, e and f ran; b and h repeated a, d was not offered, g was the fifth distinct call.
    QStringList ran;
    for (const Json &call : *tools.script.calls)
        ran.append(core::jsonText(call, "id"));
    EXPECT_EQ(ran, (QStringList{QStringLiteral("a"), QStringLiteral("c"), QStringLiteral("e"), QStringLiteral("f")}));

    const QList<Json> bodies = tools.provider.bodies(path);
    ASSERT_EQ(bodies.size(), 3);
    EXPECT_TRUE(bodies[0].contains("tools"));
    EXPECT_TRUE(bodies[1].contains("tools"));
    // With four calls run and two rounds done, the last request no longer offers tools.
    EXPECT_FALSE(bodies[2].contains("tools"));
    const std::vector<Json> results = toolMessages(bodies[2]);
    // Five calls plus three make eight results: repeated and refused calls are answered too, each
    // under its own id and in the order asked.
    ASSERT_EQ(results.size(), 8u);
    const std::string found = "result of web_search";
    // The 5000 characters of c are cut to 4000 and kept although the tool flagged an error, while
    // the blank answer of e is replaced by the failure text.
    const std::vector<std::pair<std::string, std::string>> expected{
        {"a", found}, {"b", found}, {"c", std::string(4000, 'c')}, {"d", kFailed},
        {"e", kFailed}, {"f", found}, {"g", kFailed}, {"h", found}};
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].first);
        EXPECT_EQ(results[i]["tool_call_id"], expected[i].first);
        EXPECT_EQ(results[i]["content"], expected[i].second);
    }
    EXPECT_EQ(kFailed.size(), 34u);
}

TEST(LlmToolRounds, TheThirdRequestOffersNoToolsAndMayNotCallThem)
{
    // Only two distinct calls run here, so it is the number of rounds that ends the offer and not
    // the budget of four calls.
    ToolClient tools({"web_search"});
    const QByteArray path = "/v1/chat/completions";
    tools.provider.answer(path, FakeModelProvider::stream(QStringLiteral("openai"), {}, {callOf("a", "web_search", R"({"q":1})")}));
    tools.provider.answer(path, FakeModelProvider::stream(QStringLiteral("openai"), {}, {callOf("b", "web_search", R"({"q":2})")}));
    tools.provider.answer(path, FakeModelProvider::stream(QStringLiteral("openai"), {}, {callOf("c", "web_search", R"({"q":3})")}));
    const TurnOutcome outcome = runTurn(tools.client, directSettings(tools.provider, QStringLiteral("openai")), QStringLiteral("q"));
    // A call in answer to a request without tools ends the turn with this failure. Call c is not
    // run, which leaves two recorded calls.
    EXPECT_EQ(outcome.failure, QStringLiteral("ApiFailure: 工具调用预算已用完，请缩小问题范围后重试"));
    const QList<Json> bodies = tools.provider.bodies(path);
    ASSERT_EQ(bodies.size(), 3);
    EXPECT_FALSE(bodies[2].contains("tools"));
    EXPECT_EQ(tools.script.calls->size(), 2);
}

TEST(LlmToolRounds, AMessagesRequestWithoutToolsAfterARoundDeclaresTheUsedOnesAndForbidsThem)
{
    // Four distinct calls in one answer spend the whole budget, so the second request may offer
    // nothing more.
    ToolClient tools({"web_search", "clock"});
    const QByteArray path = "/v1/messages";
    tools.provider.answer(path, FakeModelProvider::stream(QStringLiteral("anthropic"), {},
                                                          {callOf("a", "web_search", R"({"q":1})"), callOf("b", "web_search", R"({"q":2})"),
                                                           callOf("c", "web_search", R"({"q":3})"), callOf("d", "web_search", R"({"q":4})")}));
    tools.provider.answer(path, FakeModelProvider::stream(QStringLiteral("anthropic"), {QStringLiteral("完")}));
    ASSERT_EQ(runTurn(tools.client, directSettings(tools.provider, QStringLiteral("anthropic")), QStringLiteral("q")).failure, QString());
    const QList<Json> bodies = tools.provider.bodies(path);
    ASSERT_EQ(bodies.size(), 2);
    EXPECT_EQ(bodies[0]["tools"].size(), 2u);
    EXPECT_FALSE(bodies[0].contains("tool_choice"));
    // Unlike the chat-completions form, which drops the member, this one still declares web_search
    // because the history holds its calls. clock was never called and is left out.
    EXPECT_EQ(bodies[1]["tools"], Json::parse(R"([{"name":"web_search","description":"does web_search",
        "input_schema":{"type":"object","properties":{}}}])"));
    // The declaration alone would invite more calls, so tool_choice forbids them; the first
    // request leaves the choice open by not having the member.
    EXPECT_EQ(bodies[1]["tool_choice"], Json::parse(R"({"type":"none"})"));
}

TEST(LlmToolRounds, AnAnswerWithoutCallsEndsTheTurnAfterOneRequest)
{
    ToolClient tools({"web_search"});
    tools.provider.answer("/v1/chat/completions", FakeModelProvider::whole(QStringLiteral("openai"), QStringLiteral("直接答")));
    const TurnOutcome outcome = runTurn(tools.client, directSettings(tools.provider, QStringLiteral("openai")), QStringLiteral("q"));
    // With no tool round there is no blank line either, only the answer itself.
    EXPECT_EQ(outcome.pieces, QStringList{QStringLiteral("直接答")});
    EXPECT_EQ(tools.provider.requests().size(), 1);
    EXPECT_TRUE(tools.script.calls->isEmpty());
}
