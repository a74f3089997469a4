/*
 * Checks how a complete provider answer, in any of the supported protocols, becomes one common
 * completion, and when it is refused instead. The tables run each answer through read(), which
 * gives back either the completion as JSON or the failure as text, so both outcomes are compared
 * as plain strings. Further tests go directly to the parts of that work: the checks on a single
 * tool call, the joining of text parts and the status checks. Expected JSON is compared character
 * by character, so the order of its members matters.
 */
#include "core/failures.h"
#include "providers/model_checks.h"
#include "providers/model_completion.h"
#include "failure_text.h"
#include "printers.h"
#include "stream_helpers.h"

#include <gtest/gtest.h>

using namespace stream_helpers;
using core::Json;
using room_context::ModelCall;
using providers::ModelCompletion;
using providers::ModelLimits;

namespace {

// The completion as compact JSON, or "!<kind> <message>".
std::string read(const char *answer, const char *protocol, bool toolsEnabled = true,
                 const char *prefix = "ollama", ModelLimits limits = {})
{
    // Parsing and conversion share the try block. The leading "!" of a failure cannot begin a JSON
    // object, so the two outcomes are never mixed up.
    try {
        return core::jsonDump(completionJson(ModelCompletion::json(Json::parse(answer), QString::fromUtf8(protocol),
                                                                   toolsEnabled, limits, QString::fromUtf8(prefix))));
    } catch (...) {
        return "!" + test_support::failureText(std::current_exception()).toStdString();
    }
}

// Expected when an answer was cut off, as with the finish reason "length" or the stop reason
// "max_tokens", even if some text came along.
const std::string kUnfinished = "!ModelIncompleteFailure: 模型回复未完整结束，请重试";
const std::string kRefused = "!RoomProviderRefusal: 模型拒绝了本次请求";
// Expected when the provider reports no error but the answer has neither text nor calls.
const std::string kNothing = "!ModelIncompleteFailure: 模型没有返回可用回复";
const std::string kBadId = "!ApiFailure: 模型工具调用标识无效";

// Builds an answer with the ids c0, c1 and so on, or with c0 for each call when sameIds is set.
// The names and arguments are all alike, so only the number of calls and their ids can make it
// fail.
std::string calls(int count, bool sameIds = false)
{
    std::string list;
    for (int i = 0; i < count; ++i) {
        if (i)
            list += ",";
        list += R"({"id":"c)" + std::to_string(sameIds ? 0 : i) + R"(","function":{"name":"f","arguments":"{}"}})";
    }
    return R"({"choices":[{"message":{"content":"","tool_calls":[)" + list + "]}}]}";
}

} // namespace

TEST(ModelCompletionJson, ChecksAndTextsPerProtocol)
{
    // Six calls in one answer are accepted and seven are not. Two calls with the same id are
    // refused as well, since results are assigned by id.
    const std::string seven = calls(7), six = calls(6), twins = calls(2, true);
    // The status is judged before the content: a cut-off answer is reported as such even next to
    // an error, and a refusal code wins over a usable reply, while an empty refusal text counts as
    // none. A top-level output_text replaces the text of the output parts. The items are what a
    // next round has to send back, so they stay empty for an answer without calls. Arguments
    // always come out as JSON text, also where the provider sent an object.
    const struct { std::string answer; const char *protocol; bool tools; std::string expected; } cases[] = {
        {R"({"model":"m","choices":[{"message":{"content":"hi"},"finish_reason":"stop"}],"usage":{"total_tokens":3}})", "openai", false,
         R"({"text":"hi","protocol":"openai","model":"m","toolCalls":[],"items":[],"usage":{"total_tokens":3}})"},
        {R"({"choices":[{"message":{"content":"hi"},"finish_reason":"length"}]})", "openai", false, kUnfinished},
        {R"({"choices":[{"message":{"content":"hi"},"finish_reason":"content_filter"}]})", "openai", false, kRefused},
        {R"({"error":{"message":"x"},"stop_reason":"max_tokens"})", "anthropic", false, kUnfinished},
        {R"({"error":{"message":"x"}})", "openai", false, "!ApiFailure: 模型服务返回错误，请稍后重试"},
        {R"({"success":false,"reply":"x"})", "proxy", false, "!ApiFailure: 模型服务返回错误，请稍后重试"},
        {R"({"code":"LLM_REFUSED","reply":"fine"})", "proxy", false, kRefused},
        {R"({"choices":[{"message":{"content":"x","refusal":""}}]})", "openai", false,
         R"({"text":"x","protocol":"openai","model":"","toolCalls":[],"items":[],"usage":{}})"},
        {R"({"choices":[{"message":{"content":"x","refusal":"no"}}]})", "openai", false, kRefused},
        {R"({"output":[{"type":"message","content":[{"type":"output_text","text":"a"}]}],"output_text":"b"})", "responses", false,
         R"({"text":"b","protocol":"responses","model":"","toolCalls":[],"items":[],"usage":{}})"},
        {R"({"output":[{"type":"message","content":"a"},{"type":"message","content":[{"type":"text","text":"b"}]}]})", "responses", false,
         R"({"text":"ab","protocol":"responses","model":"","toolCalls":[],"items":[],"usage":{}})"},
        {R"({"output":[]})", "responses", false, kNothing},
        {R"({"content":[{"type":"thinking","thinking":"t"},{"type":"fallback"},{"type":"text","text":"only"}]})", "anthropic", true,
         R"({"text":"only","protocol":"anthropic","model":"","toolCalls":[],"items":[],"usage":{}})"},
        {R"({"content":[{"type":"text","text":"a"},{"type":"fallback"},{"type":"tool_use","id":"t1","name":"f","input":{"x":1}}]})", "anthropic", true,
         R"({"text":"a","protocol":"anthropic","model":"","toolCalls":[{"id":"t1","name":"f","arguments":"{\"x\":1}"}],"items":[{"type":"text","text":"a"},{"type":"tool_use","id":"t1","name":"f","input":{"x":1}}],"usage":{}})"},
        {R"({"message":{"content":"","tool_calls":[{"function":{"name":"a","arguments":{}}},{"id":"own","function":{"name":"b"}},{"function":{"name":"c","arguments":"{}"}}]},"eval_count":4,"prompt_eval_count":2})", "ollama", true,
         R"({"text":"","protocol":"ollama","model":"","toolCalls":[{"id":"ollama_1_0","name":"a","arguments":"{}"},{"id":"own","name":"b","arguments":"{}"},{"id":"ollama_1_1","name":"c","arguments":"{}"}],"items":[{"role":"assistant","content":null,"tool_calls":[{"id":"ollama_1_0","type":"function","function":{"name":"a","arguments":"{}"}},{"id":"own","type":"function","function":{"name":"b","arguments":"{}"}},{"id":"ollama_1_1","type":"function","function":{"name":"c","arguments":"{}"}}]}],"usage":{"completion_tokens":4,"prompt_tokens":2}})"},
        {R"({"message":{"content":"hm","thinking":"t","tool_calls":[{"function":{"name":"a","arguments":{}}}]}})", "ollama", true,
         R"({"text":"hm","protocol":"ollama","model":"","toolCalls":[{"id":"ollama_1_0","name":"a","arguments":"{}"}],"items":[{"role":"assistant","content":"hm","thinking":"t","tool_calls":[{"id":"ollama_1_0","type":"function","function":{"name":"a","arguments":"{}"}}]}],"usage":{}})"},
        {R"({"choices":[{"message":{"tool_calls":[{"function":{"name":"a","arguments":"{}"}}]}}]})", "openai", true, kBadId},
        {R"({"choices":[{"message":{"tool_calls":[{"id":"a","function":{"name":"f","arguments":"[1,2]"}}]}}]})", "openai", true,
         "!ApiFailure: 模型工具参数必须是对象"},
        {R"({"choices":[{"message":{"tool_calls":[{"id":"a","function":{"name":"f","arguments":"{"}}]}}]})", "openai", true,
         "!FormatError: 模型工具参数不是有效的 JSON"},
        {R"({"choices":[{"message":{"content":"x","tool_calls":[{"id":"a","function":{"name":"f"}}]}}]})", "openai", false,
         "!ModelIncompleteFailure: 模型请求了未启用的工具"},
        {seven, "openai", true, "!ApiFailure: 模型工具调用数量或标识无效"},
        {twins, "openai", true, "!ApiFailure: 模型工具调用数量或标识无效"},
        {R"({"response":"from generate","done":true})", "ollama", false,
         R"({"text":"from generate","protocol":"ollama","model":"","toolCalls":[],"items":[],"usage":{}})"},
        {R"({"choices":[{"text":"legacy"}]})", "openai", false,
         R"({"text":"legacy","protocol":"openai","model":"","toolCalls":[],"items":[],"usage":{}})"},
        {R"({"reply":"r","toolCalls":[{"id":"c","name":"f","arguments":"{}"}]})", "proxy", true,
         R"({"text":"r","protocol":"proxy","model":"","toolCalls":[{"id":"c","name":"f","arguments":"{}"}],"items":[],"usage":{}})"},
        {R"({"choices":"nope"})", "openai", false, "!FormatError: model answer member choices must be a list"},
        {R"({"reply":5})", "proxy", false, "!FormatError: model answer member reply must be a text"},
        {R"({"content":[1]})", "anthropic", false, "!FormatError: model answer member content must be an object"},
    };
    for (const auto &c : cases) {
        // The rows have no name, so a failing one is identified by its answer.
        SCOPED_TRACE(c.answer);
        // Calls without an id get one made from this prefix and a counter. The counter moves on
        // only for such calls, so with one own id in the middle the result is ollama_1_0, own,
        // ollama_1_1.
        EXPECT_EQ(read(c.answer.c_str(), c.protocol, c.tools, "ollama_1"), c.expected);
    }
    // The nine characters {"text":" begin a completion, so this shows only that six calls pass,
    // not what they turn into.
    EXPECT_EQ(read(six.c_str(), "openai").substr(0, 9), R"({"text":")");
}

TEST(ModelCompletionJson, Budgets)
{
    ModelLimits limits;
    // The limit counts UTF-8 bytes and not characters: "abc" has 3 and fits, while 汐a has two
    // characters but 3 + 1 = 4 bytes.
    limits.textBytes = 3;
    EXPECT_EQ(read(R"({"reply":"abc"})", "proxy", false, "ollama", limits),
              R"({"text":"abc","protocol":"proxy","model":"","toolCalls":[],"items":[],"usage":{}})");
    EXPECT_EQ(read(R"({"reply":"汐a"})", "proxy", false, "ollama", limits), "!ApiFailure: 模型协议内容超过安全上限");

    // Reset first, or the text limit of 3 would still apply.
    limits = {};
    // {"reply":"ab"} is exactly 14 bytes long, and one more letter makes it 15. This limit covers
    // the whole answer and not only its text.
    limits.frameBytes = 14;
    EXPECT_EQ(read(R"({"reply":"ab"})", "proxy", false, "ollama", limits).substr(0, 2), "{\"");
    EXPECT_EQ(read(R"({"reply":"abc"})", "proxy", false, "ollama", limits), "!ApiFailure: 模型协议内容超过安全上限");

    // A reasoning field of a continuation item: exactly at the budget passes, one byte more fails.
    auto withReasoning = [](int bytes) {
        // The tool call is needed because an answer without calls keeps no continuation items, and
        // the reasoning would then not be measured here.
        return R"({"choices":[{"message":{"reasoning_content":")" + std::string(bytes, 'r')
            + R"(","tool_calls":[{"id":"a","function":{"name":"f","arguments":"{}"}}]}}]})";
    };
    // 262,144 bytes are 256 KiB. The limits are the defaults here, so this also pins them.
    EXPECT_EQ(read(withReasoning(262'144).c_str(), "openai").substr(0, 2), "{\"");
    EXPECT_EQ(read(withReasoning(262'145).c_str(), "openai"), "!ApiFailure: 模型协议内容超过安全上限");

    // 33 reasoning items and the call make 34 to send back. The call is what turns the output into
    // a continuation. The test shows that this many are refused, not where exactly the limit lies.
    std::string items;
    for (int i = 0; i < 33; ++i)
        items += std::string(i ? "," : "") + R"({"type":"reasoning"})";
    const std::string tooMany = R"({"output":[)" + items + R"(,{"type":"function_call","call_id":"c","name":"f","arguments":"{}"}]})";
    EXPECT_EQ(read(tooMany.c_str(), "responses"), "!ApiFailure: 模型续接上下文过多");
}

TEST(ModelCall, IdsNamesAndArguments)
{
    // 80 characters is the longest name accepted; the table adds one more to go past it.
    const QString name80(80, u'n');
    // Ids may have 1 to 160 characters and names up to 80. Both take letters, digits, "_" and "-",
    // but a dot is allowed in names only: ns.tool-name_1 passes as a name and a.b fails as an id.
    // {"k":"汐"} is 9 characters but 11 bytes, so it fits a limit of 11 and fails at 10. A null
    // failure marks a row that must be accepted.
    const struct { QString id; QString name; QString arguments; qint64 maxBytes; const char *failure; } cases[] = {
        {"call_A-9", "ns.tool-name_1", "{\"a\":1}", 32'768, nullptr},
        {QString(160, u'i'), name80, "{}", 32'768, nullptr},
        {QString(161, u'i'), "f", "{}", 32'768, "模型工具调用标识无效"},
        {"", "f", "{}", 32'768, "模型工具调用标识无效"},
        {"a.b", "f", "{}", 32'768, "模型工具调用标识无效"},
        {"a", name80 + u'n', "{}", 32'768, "模型工具调用标识无效"},
        {"a", "has blank", "{}", 32'768, "模型工具调用标识无效"},
        {"a", "名字", "{}", 32'768, "模型工具调用标识无效"},
        {"a", "f", "{\"k\":\"汐\"}", 11, nullptr},
        {"a", "f", "{\"k\":\"汐\"}", 10, "模型协议内容超过安全上限"},
        {"a", "f", "[1,2]", 32'768, "模型工具参数必须是对象"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id.toStdString() + " " + c.name.toStdString() + " " + c.arguments.toStdString());
        if (!c.failure) {
            const ModelCall call = ModelCall::make(c.id, c.name, c.arguments, c.maxBytes);
            // The arguments must come through as the very text that was given, not parsed and
            // written anew.
            EXPECT_EQ(call.openAi()["function"]["arguments"], core::toUtf8(c.arguments));
            continue;
        }
        try {
            ModelCall::make(c.id, c.name, c.arguments, c.maxBytes);
            // Reached only when make() did not throw. Without it, an invalid call that was
            // accepted would pass unnoticed.
            ADD_FAILURE() << "accepted";
        } catch (const core::ApiFailure &failure) {
            // Only ApiFailure is caught, so a failure of an unrelated type leaves the block and
            // fails the test.
            EXPECT_EQ(failure.message(), QString::fromUtf8(c.failure));
        }
    }
    // Text that is no JSON at all raises a different type than valid JSON that is no object, so it
    // is checked outside the table.
    EXPECT_THROW(ModelCall::make(QStringLiteral("a"), QStringLiteral("f"), QStringLiteral("{x")), core::FormatError);
}

TEST(ModelText, JoinsTextParts)
{
    // Parts are joined without a separator. The image part, the bare string "c" and the text part
    // without a text add nothing and cause no failure.
    EXPECT_EQ(providers::modelText(Json::parse(R"([{"type":"text","text":"a"},{"type":"image_url"},{"type":"output_text","text":"b"},"c",{"type":"text"}])")),
              QStringLiteral("ab"));
    EXPECT_EQ(providers::modelText(Json("plain")), QStringLiteral("plain"));
    // A number or null gives an empty text instead of throwing.
    EXPECT_EQ(providers::modelText(Json(3)), QString());
    EXPECT_EQ(providers::modelText(Json()), QString());
}

TEST(ModelStatus, OrderOfTheChecks)
{
    // Reduces each check to the kind of failure, or "pass", because these cases are about which
    // check comes first and not about the message.
    auto kindOf = [](const char *object) {
        try {
            providers::modelStatus(Json::parse(object));
            return QStringLiteral("pass");
        } catch (const platform::Failure &failure) {
            return QString::fromLatin1(failure.what());
        }
    };
    // Each object with two signs shows which one wins: a refusal comes before an error, and a
    // cut-off answer before success being false.
    EXPECT_EQ(kindOf(R"({"done_reason":"content_filter","error":"x"})"), QStringLiteral("RoomProviderRefusal"));
    // A stop reason is also found one level down, in the delta of a stream event.
    EXPECT_EQ(kindOf(R"({"delta":{"stop_reason":"refusal"}})"), QStringLiteral("RoomProviderRefusal"));
    EXPECT_EQ(kindOf(R"({"done_reason":"length","success":false})"), QStringLiteral("ModelIncompleteFailure"));
    // The event type decides here although an error object is present. A bare "error" type, by
    // contrast, is a plain ApiFailure.
    EXPECT_EQ(kindOf(R"({"type":"response.failed","error":{}})"), QStringLiteral("ModelIncompleteFailure"));
    EXPECT_EQ(kindOf(R"({"type":"error"})"), QStringLiteral("ApiFailure"));
    // A tool-call stop is a normal end inside a stream.
    EXPECT_EQ(kindOf(R"({"choices":[{"finish_reason":"tool_calls"}],"error":null,"success":true})"), QStringLiteral("pass"));
}
