/*
 * Checks how agentRequestBody() turns a conversation in chat completion form into the body for one
 * of four protocols, picked by the endpoint in the room settings. Calls and results after the last
 * user message form the live round and must pair up; finished rounds before it shrink to their
 * text. When a continuation is known for a call, the model's own items are sent back in place of a
 * rebuilt call, after the call has been compared with the remembered one. A conversation that
 * breaks these rules ends in a core::ApiFailure.
 */
#include "agent/server/agent_request_body.h"

#include "core/failures.h"
#include "core/room_settings.h"
#include "room_context/wire/model_call.h"

#include <gtest/gtest.h>

using namespace agent;
using core::Json;

namespace {

// The order matters: kProtocols and the expected bodies use the same indexes, and several tests
// pick an endpoint by number, such as 2 for the Messages protocol.
const char *const kEndpoints[] = {
    "https://api.openai.example/v1/chat/completions",
    "https://api.openai.example/v1/responses",
    "https://api.anthropic.example/v1/messages",
    "http://127.0.0.1:11434/api/chat",
};
const char *const kProtocols[] = {"openai", "responses", "anthropic", "ollama"};

core::RoomSettings settingsFor(const QString &endpoint, const QString &model = QStringLiteral("room-model"))
{
    core::RoomSettings settings;
    settings.llmUrl = endpoint;
    settings.model = model;
    return settings;
}

// Arguments are JSON text and not an object, as chat completions carry them. Protocols that want
// an object need them parsed.
Json call(const char *id, const char *name, const char *arguments)
{
    return {{"id", id}, {"type", "function"}, {"function", {{"name", name}, {"arguments", arguments}}}};
}

// A finished tool round: the task, the model's call and its result, then the next task.
Json conversation()
{
    // The last user message divides this list: old1 belongs to a finished round, c1 to the live
    // one. That message comes in parts, of which the two texts join to "new task" and the image is
    // left out. The exitCode of 2 marks the last result as failed.
    return Json::array({
        {{"role", "system"}, {"content", "Be brief."}},
        {{"role", "user"}, {"content", "old task"}},
        {{"role", "assistant"}, {"content", "looking"}, {"tool_calls", Json::array({call("old1", "fs_list", "{}")})}},
        {{"role", "tool"}, {"tool_call_id", "old1"}, {"content", "{\"entries\":[]}"}},
        {{"role", "user"}, {"content", Json::array({{{"type", "text"}, {"text", "new "}}, {{"type", "image_url"}}, {{"type", "text"}, {"text", "task"}}})}},
        {{"role", "assistant"}, {"content", ""}, {"tool_calls", Json::array({call("c1", "fs_read", "{\"path\":\"a\",\"max\":1}")})}},
        {{"role", "tool"}, {"tool_call_id", "c1"}, {"content", "{\"exitCode\":2}"}},
    });
}

// Stands for an earlier answer of the model that made the call c1. Its arguments name max before
// path, the reverse of conversation(), so a comparison as plain text would fail.
std::shared_ptr<const providers::ModelCompletion> remembered(const QString &protocol, Json items)
{
    auto completion = std::make_shared<providers::ModelCompletion>();
    completion->protocol = protocol;
    completion->toolCalls = {room_context::ModelCall::make("c1", "fs_read", "{\"max\":1,\"path\":\"a\"}")};
    completion->items = std::move(items);
    return completion;
}

} // namespace

TEST(AgentRequestBody, TranslatesAToolRoundForEachProtocol)
{
    // One body for each endpoint, in the order of kEndpoints. Responses moves the system text to
    // instructions and makes calls and results items of their own. Messages puts the result into a
    // user message, with is_error set because the exitCode is 2. Ollama takes the arguments as an
    // object and matches results by tool name instead of id. In all four, old1 and its result are
    // gone while "looking" stays.
    const Json expected[] = {
        // OpenAI chat completions: the old round keeps only its text; the result pairs with its call.
        {{"model", "room-model"}, {"stream", true},
         {"messages", Json::array({
             {{"role", "system"}, {"content", "Be brief."}},
             {{"role", "user"}, {"content", "old task"}},
             {{"role", "assistant"}, {"content", "looking"}},
             {{"role", "user"}, {"content", "new task"}},
             {{"role", "assistant"}, {"content", nullptr}, {"tool_calls", Json::array({call("c1", "fs_read", "{\"path\":\"a\",\"max\":1}")})}},
             {{"role", "tool"}, {"tool_call_id", "c1"}, {"content", "{\"exitCode\":2}"}},
         })}},
        {{"model", "room-model"}, {"stream", true}, {"instructions", "Be brief."},
         {"input", Json::array({
             {{"role", "user"}, {"content", "old task"}},
             {{"role", "assistant"}, {"content", "looking"}},
             {{"role", "user"}, {"content", "new task"}},
             {{"type", "function_call"}, {"call_id", "c1"}, {"name", "fs_read"}, {"arguments", "{\"path\":\"a\",\"max\":1}"}},
             {{"type", "function_call_output"}, {"call_id", "c1"}, {"output", "{\"exitCode\":2}"}},
         })},
         {"store", false}},
        {{"model", "room-model"}, {"stream", true}, {"system", "Be brief."},
         {"messages", Json::array({
             {{"role", "user"}, {"content", Json::array({{{"type", "text"}, {"text", "old task"}}})}},
             {{"role", "assistant"}, {"content", Json::array({{{"type", "text"}, {"text", "looking"}}})}},
             {{"role", "user"}, {"content", Json::array({{{"type", "text"}, {"text", "new task"}}})}},
             {{"role", "assistant"}, {"content", Json::array({{{"type", "tool_use"}, {"id", "c1"}, {"name", "fs_read"},
                                                                {"input", {{"path", "a"}, {"max", 1}}}}})}},
             {{"role", "user"}, {"content", Json::array({{{"type", "tool_result"}, {"tool_use_id", "c1"},
                                                           {"content", "{\"exitCode\":2}"}, {"is_error", true}}})}},
         })}},
        {{"model", "room-model"}, {"stream", true},
         {"messages", Json::array({
             {{"role", "system"}, {"content", "Be brief."}},
             {{"role", "user"}, {"content", "old task"}},
             {{"role", "assistant"}, {"content", "looking"}},
             {{"role", "user"}, {"content", "new task"}},
             {{"role", "assistant"}, {"content", nullptr},
              {"tool_calls", Json::array({{{"function", {{"name", "fs_read"}, {"arguments", {{"path", "a"}, {"max", 1}}}}}}})}},
             {{"role", "tool"}, {"tool_name", "fs_read"}, {"content", "{\"exitCode\":2}"}},
         })}},
    };
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(kProtocols[i]);
        // No continuations are given, so the calls are rebuilt from the conversation alone.
        Json body = agentRequestBody({{"messages", conversation()}}, true, settingsFor(kEndpoints[i]), {});
        // The Messages protocol adds its own options; only the conversation is compared here.
        if (i == 2) {
            // The value used when the request names no limit; RequestOptionsAndTools shows that a
            // limit in the request wins.
            EXPECT_EQ(body["max_tokens"], 8192);
            EXPECT_FALSE(body.contains("temperature"));
            for (const char *key : {"max_tokens"})
                body.erase(key);
        }
        EXPECT_EQ(body, expected[i]) << body.dump(1);
    }
}

TEST(AgentRequestBody, RememberedCallsGoOnAsTheModelsOwnItems)
{
    // The reasoning item appears nowhere in the conversation, so it can reach the model again only
    // through the continuation. The same goes for the signed thinking block and the two thought
    // members below.
    const Json responsesItems = Json::array({{{"type", "reasoning"}, {"id", "rs_1"}, {"encrypted_content", "sig"}},
                                             {{"type", "function_call"}, {"id", "fc_1"}, {"call_id", "c1"}, {"name", "fs_read"},
                                              {"arguments", "{\"max\":1,\"path\":\"a\"}"}}});
    const Json anthropicItems = Json::array({{{"type", "thinking"}, {"thinking", "hm"}, {"signature", "sig"}},
                                             {{"type", "tool_use"}, {"id", "c1"}, {"name", "fs_read"}, {"input", {{"max", 1}, {"path", "a"}}}}});
    const Json chatItems = Json::array({{{"role", "assistant"}, {"reasoning_content", "thought"}, {"thinking", "thought too"}}});

    // Arguments in another key order are still the same call.
    AgentContinuations continuations{{"c1", remembered("responses", responsesItems)}};
    Json body = agentRequestBody({{"messages", conversation()}}, false, settingsFor(kEndpoints[1]), continuations);
    // The system text is not part of input, so the three text messages fill 0 to 2. The remembered
    // items follow at 3 and 4 in their own order, and the result comes after them at 5.
    EXPECT_EQ(body["input"][3], responsesItems[0]);
    EXPECT_EQ(body["input"][4], responsesItems[1]);
    EXPECT_EQ(body["input"][5]["type"], "function_call_output");

    continuations = {{"c1", remembered("anthropic", anthropicItems)}};
    body = agentRequestBody({{"messages", conversation()}}, false, settingsFor(kEndpoints[2]), continuations);
    // The remembered items replace the whole content of the assistant message. It sits at 3
    // because the system text is kept outside messages here.
    EXPECT_EQ(body["messages"][3]["content"], anthropicItems);

    continuations = {{"c1", remembered("openai", chatItems)}};
    body = agentRequestBody({{"messages", conversation()}}, false, settingsFor(kEndpoints[0]), continuations);
    // In this protocol the system message counts, which moves the assistant message to 4.
    EXPECT_EQ(body["messages"][4]["reasoning_content"], "thought");
    // The same remembered answer goes to the Ollama endpoint, which takes its thought from the
    // thinking member instead of reasoning_content.
    body = agentRequestBody({{"messages", conversation()}}, false, settingsFor(kEndpoints[3]), continuations);
    EXPECT_EQ(body["messages"][4]["thinking"], "thought too");
}

TEST(AgentRequestBody, RequestOptionsAndTools)
{
    const Json tools = Json::array({{{"type", "function"},
                                     {"function", {{"name", "fs_list"}, {"description", "List"}, {"parameters", {{"type", "object"}}}}}}});
    // Sets every option at once; which of them survive depends on the protocol and the model.
    const Json request = {{"messages", Json::array({{{"role", "user"}, {"content", "hi"}}})}, {"tools", tools},
                          {"temperature", 0.2}, {"seed", 4}, {"max_tokens", 100}, {"stream", true}};

    Json body = agentRequestBody(request, true, settingsFor(kEndpoints[0]), {});
    EXPECT_EQ(body["tools"], tools);
    EXPECT_EQ(body["temperature"], 0.2);
    EXPECT_EQ(body["seed"], 4);
    EXPECT_EQ(body["max_tokens"], 100);

    // The model name alone changes the outcome: for Kimi-K2 the requested 0.2 becomes 1.
    body = agentRequestBody(request, true, settingsFor(kEndpoints[0], QStringLiteral("Kimi-K2")), {});
    EXPECT_EQ(body["temperature"], 1);

    // Responses lifts the members out of the function wrapper and adds strict as false. The
    // temperature is dropped.
    body = agentRequestBody(request, true, settingsFor(kEndpoints[1]), {});
    EXPECT_EQ(body["tools"], Json::array({{{"type", "function"}, {"name", "fs_list"}, {"description", "List"},
                                           {"parameters", {{"type", "object"}}}, {"strict", false}}}));
    EXPECT_FALSE(body.contains("temperature"));

    // Messages has no wrapper either and calls the parameters input_schema. The requested 100
    // takes the place of the default 8192.
    body = agentRequestBody(request, true, settingsFor(kEndpoints[2]), {});
    EXPECT_EQ(body["tools"], Json::array({{{"name", "fs_list"}, {"description", "List"}, {"input_schema", {{"type", "object"}}}}}));
    EXPECT_EQ(body["max_tokens"], 100);
}

TEST(AgentRequestBody, RuntimeOverridesTurnStreamingOff)
{
    core::RoomSettings settings = settingsFor(kEndpoints[0]);
    // The entry is keyed by endpoint and model joined with #, so it has to spell both just as
    // settingsFor() sets them. Its streaming capability of false wins over the true passed to
    // agentRequestBody() below.
    settings.setOptions({{"runtimeConfig",
                          {{"version", 1},
                           {"models", {{"https://api.openai.example/v1/chat/completions#room-model",
                                        {{"capabilities", {{"streaming", false}}}}}}}}}});
    const Json body = agentRequestBody({{"messages", Json::array({{{"role", "user"}, {"content", "hi"}}})}}, true, settings, {});
    EXPECT_EQ(body["stream"], false);
}

TEST(AgentRequestBody, RefusesConversationsThatDoNotPairUp)
{
    const Json user = {{"role", "user"}, {"content", "task"}};
    auto assistant = [](Json calls) { return Json{{"role", "assistant"}, {"content", ""}, {"tool_calls", std::move(calls)}}; };
    auto result = [](const char *id) { return Json{{"role", "tool"}, {"tool_call_id", id}, {"content", "ok"}}; };
    // The ids run from c0 to c6 without a repeat, so this list is refused for its length and not
    // for a duplicate.
    Json seven = Json::array();
    for (int i = 0; i < 7; ++i)
        seven.push_back(call(("c" + std::to_string(i)).c_str(), "fs_list", "{}"));

    // One answer that made two calls. In the table it is stored under both ids, and sharing the
    // pointer is what marks c1 and c2 as one group.
    auto twoCalls = std::make_shared<providers::ModelCompletion>();
    twoCalls->toolCalls = {room_context::ModelCall::make("c1", "fs_read", "{\"max\":1,\"path\":\"a\"}"),
                           room_context::ModelCall::make("c2", "fs_list", "{}")};
    // A separate answer with the same c2, used to show that calls from different answers can't be
    // sent as one group.
    auto other = std::make_shared<providers::ModelCompletion>();
    other->toolCalls = {room_context::ModelCall::make("c2", "fs_list", "{}")};

    // Each row breaks one rule. A second result for c1 fails because the first one already used up
    // the call. The changed call asks for path b where a is remembered. The group row finds c1 and
    // c2 in different answers, and the incomplete row repeats just one of the two calls that
    // twoCalls made. The last row has arguments that parse, but to an array.
    const struct
    {
        const char *message;
        Json messages;
        AgentContinuations continuations;
    } cases[] = {
        {"Agent 消息角色无效", Json::array({user, {{"role", "critic"}, {"content", "x"}}}), {}},
        {"Agent 工具结果与调用不匹配", Json::array({user, result("nobody")}), {}},
        {"Agent 工具结果与调用不匹配", Json::array({user, assistant(Json::array({call("c1", "fs_list", "{}")})), result("c1"), result("c1")}), {}},
        {"Agent 工具结果不完整",
         Json::array({user, assistant(Json::array({call("c1", "fs_list", "{}")})), {{"role", "assistant"}, {"content", "x"}}}), {}},
        {"Agent 工具调用数量过多", Json::array({user, assistant(seven)}), {}},
        {"Agent 工具调用标识重复", Json::array({user, assistant(Json::array({call("c1", "fs_list", "{}"), call("c1", "fs_list", "{}")}))}), {}},
        {"Agent 工具调用内容已改变", Json::array({user, assistant(Json::array({call("c1", "fs_read", "{\"path\":\"b\",\"max\":1}"), call("c2", "fs_list", "{}")}))}),
         {{"c1", twoCalls}, {"c2", twoCalls}}},
        {"Agent 工具续接分组无效", Json::array({user, assistant(Json::array({call("c1", "fs_read", "{\"path\":\"a\",\"max\":1}"), call("c2", "fs_list", "{}")}))}),
         {{"c1", twoCalls}, {"c2", other}}},
        {"Agent 工具续接不完整", Json::array({user, assistant(Json::array({call("c1", "fs_read", "{\"path\":\"a\",\"max\":1}")}))}),
         {{"c1", twoCalls}}},
        {"Agent 工具调用没有配对结果", Json::array({user, assistant(Json::array({call("c1", "fs_list", "{}")}))}), {}},
        {"模型工具参数必须是对象", Json::array({user, assistant(Json::array({call("c1", "fs_list", "[1]")}))}), {}},
    };
    for (const auto &item : cases) {
        SCOPED_TRACE(item.message);
        // The pairing rules don't depend on the protocol, so all four endpoints must refuse a row
        // with the same message.
        for (int i = 0; i < 4; ++i) {
            try {
                agentRequestBody({{"messages", item.messages}}, true, settingsFor(kEndpoints[i]), item.continuations);
                // Reached only if nothing was thrown. It records the failure and lets the loop go
                // on, so one run names every protocol that accepted the row.
                ADD_FAILURE() << kProtocols[i] << " accepted it";
            } catch (const core::ApiFailure &failure) {
                EXPECT_EQ(failure.message(), QString::fromUtf8(item.message)) << kProtocols[i];
                // The refusal concerns the conversation itself and not an answer from a model, so
                // there is no HTTP status to report.
                EXPECT_FALSE(failure.statusCode().has_value());
            }
        }
    }
}

TEST(AgentRequestBody, MessagesMergesConsecutiveUserContent)
{
    const Json messages = Json::array({
        {{"role", "user"}, {"content", "task"}},
        {{"role", "assistant"}, {"content", ""}, {"tool_calls", Json::array({call("c1", "fs_list", "{}")})}},
        {{"role", "tool"}, {"tool_call_id", "c1"}, {"content", "ok"}},
        {{"role", "user"}, {"content", "and then"}},
    });
    // The task after the result is the last user message, so the round before it drops out.
    Json body = agentRequestBody({{"messages", messages}}, false, settingsFor(kEndpoints[2]), {});
    // With the call and its result gone and the assistant text empty, "task" and "and then" stand
    // next to each other. They become one user message with two content parts.
    EXPECT_EQ(body["messages"].size(), 1u);
    EXPECT_EQ(body["messages"][0]["content"].size(), 2u);

    // No user message follows the call here, so the round is live and its results are checked. The
    // first one pairs with c1, but c1x answers no call, and the conversation is refused.
    const Json live = Json::array({
        {{"role", "user"}, {"content", "task"}},
        {{"role", "assistant"}, {"content", ""}, {"tool_calls", Json::array({call("c1", "fs_list", "{}")})}},
        {{"role", "tool"}, {"tool_call_id", "c1"}, {"content", "ok"}},
        {{"role", "tool"}, {"tool_call_id", "c1x"}, {"content", "ok"}},
    });
    EXPECT_THROW(agentRequestBody({{"messages", live}}, false, settingsFor(kEndpoints[2]), {}), core::ApiFailure);
}
