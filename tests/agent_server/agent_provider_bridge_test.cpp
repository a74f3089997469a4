/*
 * Follows a model call through the whole chain: the rig posts a chat completion to the bridge, the
 * facade calls a fake provider, and the scripted answer comes back as a chat completion stream or
 * a single object. Provider answers are queued with rig.provider.answer() before the request that
 * uses them is sent. After the call the tests look at both ends, the requests the provider
 * received and the reply, and at what the facade keeps: its continuations and its last failure.
 * Error answers, broken streams, time limits, cancelling and reused call ids are covered the same
 * way.
 */
#include "bridge_fixture.h"

#include "core/json.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace agent;
using core::Json;
using test_support::FakeModelProvider;
using test_support::ScriptedResponse;

namespace {

// The path on the provider's side. The bridge serves the same path with /model in front of it.
const QByteArray kPath = "/v1/chat/completions";

// Frames one server-sent event: a data line closed by a blank line. The prefix "data: " is 6
// characters long, which is why the tests below cut events with mid(6).
QByteArray event(const Json &data)
{
    return "data: " + QByteArray::fromStdString(core::jsonDump(data)) + "\n\n";
}

// Builds a chunk as the bridge should send it. The answer number ends the id, so all chunks of a
// first answer carry chatcmpl-room-1; the members of rest are laid over the fixed ones.
Json chunk(int answer, Json rest)
{
    Json value = {{"id", "chatcmpl-room-" + std::to_string(answer)}, {"object", "chat.completion.chunk"}, {"model", "room-model"}};
    for (auto &[key, member] : rest.items())
        value[key] = member;
    return value;
}

// A null finish stays in the chunk as an explicit null, which the byte comparison below relies on.
Json choice(Json delta, Json finish)
{
    return {{"choices", Json::array({{{"index", 0}, {"delta", std::move(delta)}, {"finish_reason", std::move(finish)}}})}};
}

QString errorMessage(const core::HttpExchange &exchange)
{
    return core::fromUtf8(Json::parse(exchange.body.toStdString())["error"]["message"].get<std::string>());
}

} // namespace

TEST(AgentProviderBridge, StreamsTextAndToolCallsChunkByChunk)
{
    BridgeRig rig;
    const Json call = {{"id", "call_1"}, {"type", "function"}, {"function", {{"name", "fs_list"}, {"arguments", "{\"path\":\".\"}"}}}};
    const Json call2 = {{"id", "call_2"}, {"type", "function"}, {"function", {{"name", "fs_read"}, {"arguments", "{\"path\":\"a\"}"}}}};
    Json indexed = call, indexed2 = call2;
    // Streamed tool calls carry their position in the list as index, which the plain call objects
    // lack.
    indexed["index"] = 0;
    indexed2["index"] = 1;
    // The text events leave finish_reason out, and the last one holds the finish and the usage
    // together, the latter under input_tokens and output_tokens. The bridge is expected to even
    // out all of this.
    rig.provider.answer(kPath, ScriptedResponse::eventStream({
        event({{"choices", Json::array({{{"index", 0}, {"delta", {{"content", "Hel"}}}}})}}),
        event({{"choices", Json::array({{{"index", 0}, {"delta", {{"content", "lo"}}}}})}}),
        event({{"choices", Json::array({{{"index", 0}, {"delta", {{"tool_calls", Json::array({indexed, indexed2})}}}}})}}),
        event({{"choices", Json::array({{{"index", 0}, {"delta", Json::object()}, {"finish_reason", "tool_calls"}}})},
               {"usage", {{"input_tokens", 3}, {"output_tokens", 4}}}}),
        "data: [DONE]\n\n",
    }, 10));

    const core::HttpExchange answer = rig.completion(userTask(true));
    ASSERT_EQ(answer.status, 200);
    EXPECT_EQ(answer.contentType, "text/event-stream; charset=utf-8");
    EXPECT_EQ(answer.headerValues("Cache-Control"), QList<QByteArray>{"no-cache"});
    Json listed = Json::array({{{"index", 0}, {"id", "call_1"}, {"type", "function"}, {"function", call["function"]}},
                               {{"index", 1}, {"id", "call_2"}, {"type", "function"}, {"function", call2["function"]}}});
    // Compared byte for byte. Each delta is passed on as its own chunk with a null finish_reason
    // added, and the usage moves to a separate chunk with empty choices after the finish, renamed
    // and summed: 3 + 4 = 7.
    const QByteArray expected = event(chunk(1, choice({{"content", "Hel"}}, nullptr)))
                                + event(chunk(1, choice({{"content", "lo"}}, nullptr)))
                                + event(chunk(1, choice({{"tool_calls", listed}}, nullptr)))
                                + event(chunk(1, choice(Json::object(), "tool_calls")))
                                + event(chunk(1, {{"choices", Json::array()},
                                                  {"usage", {{"prompt_tokens", 3}, {"completion_tokens", 4}, {"total_tokens", 7}}}}))
                                + "data: [DONE]\n\n";
    EXPECT_EQ(answer.body, expected);

    // The provider got the room's key and a streamed request, and the calls are remembered.
    const auto requests = rig.provider.requests(kPath);
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer sk-room-secret");
    EXPECT_EQ(rig.provider.bodies(kPath)[0]["stream"], true);
    EXPECT_TRUE(rig.facade->continuations().contains("call_1"));
    ASSERT_FALSE(rig.progress.isEmpty());
    // Progress opens with the connecting notice and ends in the tools phase, because the answer
    // finished with tool calls.
    EXPECT_EQ(rig.progress[0].text(), "正在连接模型");
    EXPECT_EQ(rig.progress.last().data(), Json({{"activity", true}, {"phase", "tools"}}));
}

TEST(AgentProviderBridge, WholeAnswerAndTheResendWithoutStreaming)
{
    BridgeRig rig;
    // Two answers are queued for one request: a refusal of streaming, then a whole reply. The
    // facade has to recognise the refusal and ask again with stream set to false, while the caller
    // still gets the stream it asked for.
    rig.provider.answer(kPath, FakeModelProvider::json(400, {{"error", {{"message", "Stream mode is not supported for this model"}}}}));
    rig.provider.answer(kPath, FakeModelProvider::whole("openai", "whole reply", {{"call_9", "fs_list", {{"path", "."}}}}));
    const core::HttpExchange streamed = rig.completion(userTask(true));
    ASSERT_EQ(streamed.status, 200);
    const QList<core::Json> bodies = rig.provider.bodies(kPath);
    ASSERT_EQ(bodies.size(), 2);
    EXPECT_EQ(bodies[0]["stream"], true);
    EXPECT_EQ(bodies[1]["stream"], false);
    // An event ends in two line feeds, so after the split the events sit at even positions:
    // lines[0] holds the text and lines[2] the tool call. Text, call, finish, usage and [DONE]
    // make five events, hence at least 10 lines.
    const QList<QByteArray> lines = streamed.body.split('\n');
    ASSERT_GE(lines.size(), 10);
    EXPECT_EQ(Json::parse(lines[0].mid(6).toStdString())["choices"][0]["delta"]["content"], "whole reply");
    EXPECT_EQ(Json::parse(lines[2].mid(6).toStdString())["choices"][0]["delta"]["tool_calls"][0]["id"], "call_9");
    EXPECT_TRUE(streamed.body.endsWith("data: [DONE]\n\n"));

    // Not streamed: one completion object.
    rig.facade->beginTurn();
    rig.provider.answer(kPath, FakeModelProvider::whole("openai", "plain"));
    const core::HttpExchange whole = rig.completion(userTask(false));
    ASSERT_EQ(whole.status, 200);
    EXPECT_EQ(whole.contentType, "application/json; charset=utf-8");
    const Json object = Json::parse(whole.body.toStdString());
    EXPECT_EQ(object["object"], "chat.completion");
    // An answer without calls has no tool_calls member at all, not an empty list.
    EXPECT_EQ(object["choices"][0]["message"], Json({{"role", "assistant"}, {"content", "plain"}}));
    EXPECT_EQ(object["choices"][0]["finish_reason"], "stop");
    EXPECT_EQ(object["model"], "room-model");
}

TEST(AgentProviderBridge, FailuresOfTheModelCall)
{
    // The 422 keeps its status but gets a message about tools, since the provider rejected the
    // function field. The body [1,2] is valid JSON yet no object, so it counts as a protocol
    // failure and gives 502. A null message means that the beginning of the text is checked
    // instead.
    const struct
    {
        const char *name;
        ScriptedResponse answer;
        int status;
        const char *message;
    } cases[] = {
        {"tools refused", FakeModelProvider::json(422, {{"detail", "Unknown field: function"}}), 422,
         "tools unsupported: 请使用结构化兼容模式"},
        {"rate limited", FakeModelProvider::json(429, {{"error", "slow down"}}), 429, nullptr},
        {"not an answer", ScriptedResponse::json(200, "[1,2]"), 502, "Agent 模型连接或协议异常"},
    };
    for (const auto &item : cases) {
        SCOPED_TRACE(item.name);
        // A fresh rig for each row, so that lastFailure() can't be left over from the row before.
        BridgeRig rig;
        rig.provider.answer(kPath, item.answer);
        const core::HttpExchange answer = rig.completion(userTask(false));
        EXPECT_EQ(answer.status, item.status);
        if (item.message)
            EXPECT_EQ(errorMessage(answer), QString::fromUtf8(item.message));
        else
            EXPECT_TRUE(errorMessage(answer).startsWith("Agent 模型失败（HTTP 429）")) << errorMessage(answer).toStdString();
        // Has to stop the test when nothing is stored, because the next line dereferences it.
        ASSERT_TRUE(rig.facade->lastFailure());
        EXPECT_EQ(rig.facade->lastFailure()->message(), errorMessage(answer));
    }
}

TEST(AgentProviderBridge, FailureAfterTextEndsTheStreamWithAnError)
{
    BridgeRig rig;
    // The provider sends one piece of text and then drops the connection without a finish or
    // [DONE].
    rig.provider.answer(kPath, ScriptedResponse::eventStream(
                                   {event({{"choices", Json::array({{{"index", 0}, {"delta", {{"content", "partial"}}}}})}})})
                                   .closeMidBody());
    const core::HttpExchange answer = rig.completion(userTask(true));
    // The status was already sent along with the first text, so it stays 200 and the failure can
    // reach the caller only as an event.
    ASSERT_EQ(answer.status, 200);
    EXPECT_TRUE(answer.body.startsWith(event(chunk(1, choice({{"content", "partial"}}, nullptr)))));
    EXPECT_FALSE(answer.body.contains("[DONE]"));
    // Trimming removes the blank line that closes the last event; otherwise the last element of
    // the split would be empty.
    const QByteArray last = answer.body.trimmed().split('\n').last();
    const Json error = Json::parse(last.mid(6).toStdString());
    EXPECT_EQ(error["error"]["message"], core::toUtf8(rig.facade->lastFailure()->message()));

    // Before any text the agent server gets a status instead.
    rig.provider.answer(kPath, ScriptedResponse::eventStream({}).closeMidBody());
    // Here the connection breaks before any text was passed on, so the failure can still be given
    // as a real status.
    const core::HttpExchange early = rig.completion(userTask(true));
    EXPECT_EQ(early.status, 502);
}

TEST(AgentProviderBridge, InjectedLimitsTimeTheCallOut)
{
    // The limits stand in the order total, head, gap. Each row cuts one of them to 150 or 300 ms
    // and leaves the others at 20 seconds, so a quick 504 can come from that limit alone. In the
    // gap and total rows some text arrives first and the connection then stays open.
    const struct
    {
        const char *name;
        AgentModelTimings timings;
        ScriptedResponse answer;
    } cases[] = {
        {"head", {std::chrono::seconds(20), std::chrono::milliseconds(150), std::chrono::seconds(20)}, ScriptedResponse::silence()},
        {"gap", {std::chrono::seconds(20), std::chrono::seconds(20), std::chrono::milliseconds(150)},
         ScriptedResponse::eventStream({event({{"choices", Json::array({{{"index", 0}, {"delta", {{"content", "a"}}}}})}})}).stayOpen()},
        {"total", {std::chrono::milliseconds(300), std::chrono::seconds(20), std::chrono::seconds(20)},
         ScriptedResponse::eventStream({event({{"choices", Json::array({{{"index", 0}, {"delta", {{"content", "a"}}}}})}})}, 100).stayOpen()},
    };
    for (const auto &item : cases) {
        SCOPED_TRACE(item.name);
        BridgeRig rig(QStringLiteral("/v1/chat/completions"), item.timings);
        rig.provider.answer(kPath, item.answer);
        const core::HttpExchange answer = rig.completion(userTask(false));
        EXPECT_EQ(answer.status, 504);
        EXPECT_EQ(errorMessage(answer), "Agent 模型响应超时");
    }
}

TEST(AgentProviderBridge, CancelStopsTheCallAndClosesItsConnection)
{
    BridgeRig rig;
    rig.provider.answer(kPath, ScriptedResponse::silence());
    // The task is kept instead of awaited, as the call has to be under way while the test cancels
    // it.
    QCoro::Task<core::HttpExchange> pending = rig.send("/model/v1/chat/completions", userTask(true), rig.bearer());
    // Cancelling before the provider has the request would test a call that never went out.
    ASSERT_TRUE(rig.provider.http().waitForRequests(1));
    rig.facade->cancel();
    const core::HttpExchange answer = test_support::waitFor(std::move(pending));
    EXPECT_EQ(answer.status, 502);
    EXPECT_EQ(errorMessage(answer), "Agent 已停止");
    // The connection may close a little after the answer arrives, so the count is polled.
    EXPECT_TRUE(QTest::qWaitFor([&] { return rig.provider.http().openConnectionCount() == 0; }, 5000));
}

TEST(AgentProviderBridge, AReusedCallIdStopsTheTurn)
{
    BridgeRig rig;
    rig.provider.answer(kPath, FakeModelProvider::whole("openai", "", {{"call_1", "fs_list", Json::object()}}));
    ASSERT_EQ(rig.completion(userTask(false)).status, 200);
    // Repeats the first answer's call with its id and arguments and adds the result, so the
    // conversation itself is valid and the refusal below can only concern the new answer.
    const Json followUp = {{"stream", false},
                           {"messages", Json::array({{{"role", "user"}, {"content", "task"}},
                                                     {{"role", "assistant"}, {"content", ""},
                                                      {"tool_calls", Json::array({{{"id", "call_1"}, {"type", "function"},
                                                                                   {"function", {{"name", "fs_list"}, {"arguments", "{}"}}}}})}},
                                                     {{"role", "tool"}, {"tool_call_id", "call_1"}, {"content", "{}"}}})}};
    // The provider hands out call_1 a second time. Calls are remembered by id, so accepting it
    // would leave two calls under one key; the turn ends with 502 instead.
    rig.provider.answer(kPath, FakeModelProvider::whole("openai", "", {{"call_1", "fs_list", Json::object()}}));
    const core::HttpExchange answer = rig.completion(followUp);
    EXPECT_EQ(answer.status, 502);
    EXPECT_EQ(errorMessage(answer), "模型重复使用工具调用标识，操作已停止");
}

TEST(AgentProviderBridge, UsageFallsBackToInputAndOutputTokens)
{
    // Without the OpenAI names the input and output counts are used, and a missing total is
    // summed: 3 + 4 = 7.
    EXPECT_EQ(openAiUsage({{"input_tokens", 3}, {"output_tokens", 4}}),
              Json({{"prompt_tokens", 3}, {"completion_tokens", 4}, {"total_tokens", 7}}));
    // A total that is given stays as it is: 9, although the two parts add up to 1.
    EXPECT_EQ(openAiUsage({{"prompt_tokens", 1}, {"total_tokens", 9}}),
              Json({{"prompt_tokens", 1}, {"completion_tokens", 0}, {"total_tokens", 9}}));
    EXPECT_EQ(openAiUsage(Json::object()), Json({{"prompt_tokens", 0}, {"completion_tokens", 0}, {"total_tokens", 0}}));
}
