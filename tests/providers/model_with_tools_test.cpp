/*
 * Checks how finished tool rounds and tool definitions are written into a request body for the
 * openai, responses, anthropic and ollama protocols, and which rounds are refused. The tables run
 * through withTools, which turns both success and failure into one string, so a case is just
 * inputs and expected text. The size budget needs a Json built in memory and calls modelWithTools
 * directly. The last test covers modelArgumentKey, which gives equal arguments equal text.
 */
#include "core/failures.h"
#include "providers/model_with_tools.h"
#include "providers/providers_common.h"
#include "failure_text.h"
#include "printers.h"
#include "stream_helpers.h"

#include <gtest/gtest.h>

using namespace stream_helpers;
using core::Json;
using providers::modelArgumentKey;
using providers::modelWithTools;

namespace {

// The protocol-neutral form of a definition: inputSchema comes out as parameters for openai and
// responses and as input_schema for anthropic.
const char *kTools = R"([{"name":"search","description":"Find","inputSchema":{"type":"object"}}])";

// Parses the texts, runs modelWithTools and returns the dumped body, or the failure as text. The
// parsing happens inside the try too, so a typo in a case's JSON shows up as a failed comparison
// instead of ending the test.
std::string withTools(const char *body, const char *protocol, const char *tools, const char *rounds)
{
    try {
        return core::jsonDump(modelWithTools(Json::parse(body), QString::fromUtf8(protocol), Json::parse(tools), Json::parse(rounds)));
    } catch (...) {
        // No JSON text starts with an exclamation mark, so a failure can't be mistaken for a body.
        return "!" + test_support::failureText(std::current_exception()).toStdString();
    }
}

} // namespace

TEST(ModelWithTools, WritesRoundsInEachProtocolsForm)
{
    // What the cases pin down besides the layout: an empty tool list leaves the body's own tools
    // alone; openai turns preserve_thinking from false to true only once there is a round to
    // replay; responses turns store to false even without rounds. Results keep the order they were
    // given in, b before a in the two-round case, because they are tied to calls by id. The error
    // flag reaches the body only for anthropic. Ollama drops the ids, so its results carry the
    // tool name, and its argument text becomes an object.
    const struct { const char *name; const char *body; const char *protocol; const char *tools; const char *rounds; const char *expected; } cases[] = {
        {"no rounds: only the definitions; preserve_thinking untouched",
         R"({"model":"m","preserve_thinking":false,"messages":[{"role":"user","content":"q"}]})", "openai", kTools, "[]",
         R"({"model":"m","preserve_thinking":false,"messages":[{"role":"user","content":"q"}],"tools":[{"type":"function","function":{"name":"search","description":"Find","parameters":{"type":"object"}}}]})"},
        {"no rounds on responses: store false, strict definitions",
         R"({"model":"m","instructions":"S","store":true,"input":[]})", "responses", kTools, "[]",
         R"({"model":"m","instructions":"S","store":false,"input":[],"tools":[{"type":"function","name":"search","description":"Find","parameters":{"type":"object"},"strict":false}]})"},
        {"no tools keeps the body's own",
         R"({"messages":[],"tools":["kept"]})", "openai", "[]", "[]", R"({"messages":[],"tools":["kept"]})"},
        {"two openai rounds in order; results in their own order",
         R"({"preserve_thinking":false,"messages":[{"role":"user","content":"q"}]})", "openai", "[]",
         R"([{"continuation":{"protocol":"openai","items":[{"role":"assistant","content":null,"tool_calls":[
               {"id":"a","type":"function","function":{"name":"f","arguments":"{}"}},
               {"id":"b","type":"function","function":{"name":"g","arguments":"{}"}}]}]},
             "results":[{"id":"b","name":"g","content":"B","isError":false},{"id":"a","name":"f","content":"A","isError":true}]},
            {"continuation":{"protocol":"openai","items":[{"role":"assistant","content":"c","tool_calls":[
               {"id":"c","type":"function","function":{"name":"f","arguments":"{}"}}]}]},
             "results":[{"id":"c","name":"f","content":"C","isError":false}]}])",
         R"({"preserve_thinking":true,"messages":[{"role":"user","content":"q"},)"
         R"({"role":"assistant","content":null,"tool_calls":[{"id":"a","type":"function","function":{"name":"f","arguments":"{}"}},{"id":"b","type":"function","function":{"name":"g","arguments":"{}"}}]},)"
         R"({"role":"tool","tool_call_id":"b","content":"B"},{"role":"tool","tool_call_id":"a","content":"A"},)"
         R"({"role":"assistant","content":"c","tool_calls":[{"id":"c","type":"function","function":{"name":"f","arguments":"{}"}}]},)"
         R"({"role":"tool","tool_call_id":"c","content":"C"}]})"},
        {"anthropic: the blocks as the assistant's content, then one user message of results",
         R"({"model":"m","messages":[{"role":"user","content":"q"}]})", "anthropic", kTools,
         R"([{"continuation":{"protocol":"anthropic","items":[{"type":"thinking","thinking":"t","signature":"s"},{"type":"tool_use","id":"t1","name":"search","input":{"q":"x"}}]},
             "results":[{"id":"t1","name":"search","content":"found","isError":false}]}])",
         R"({"model":"m","messages":[{"role":"user","content":"q"},{"role":"assistant","content":[{"type":"thinking","thinking":"t","signature":"s"},{"type":"tool_use","id":"t1","name":"search","input":{"q":"x"}}]},)"
         R"({"role":"user","content":[{"type":"tool_result","tool_use_id":"t1","content":"found","is_error":false}]}],"tools":[{"name":"search","description":"Find","input_schema":{"type":"object"}}]})"},
        {"responses: output items as they are, then the call outputs",
         R"({"store":false,"input":[{"role":"user","content":[{"type":"input_text","text":"q"}]}],"stream":true})", "responses", "[]",
         R"([{"continuation":{"protocol":"responses","items":[{"type":"reasoning","encrypted_content":"e"},{"type":"function_call","call_id":"k","name":"f","arguments":"{}"}]},
             "results":[{"id":"k","name":"f","content":"ok","isError":false}]}])",
         R"({"store":false,"input":[{"role":"user","content":[{"type":"input_text","text":"q"}]},{"type":"reasoning","encrypted_content":"e"},{"type":"function_call","call_id":"k","name":"f","arguments":"{}"},{"type":"function_call_output","call_id":"k","output":"ok"}],"stream":true})"},
        {"ollama: calls without ids, arguments as objects, results by tool name",
         R"({"model":"m","preserve_thinking":true,"messages":[]})", "ollama", "[]",
         R"([{"continuation":{"protocol":"ollama","items":[{"role":"assistant","content":null,"thinking":"t","tool_calls":[{"id":"ollama_0_0","type":"function","function":{"name":"f","arguments":"{\"a\":[1,2]}"}}]}]},
             "results":[{"id":"ollama_0_0","name":"f","content":"r","isError":false}]}])",
         R"({"model":"m","preserve_thinking":true,"messages":[{"role":"assistant","content":null,"thinking":"t","tool_calls":[{"function":{"name":"f","arguments":{"a":[1,2]}}}]},{"role":"tool","tool_name":"f","content":"r"}]})"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The expected text is parsed and dumped again so that its spacing can't matter; the
        // comparison is then one of plain strings.
        EXPECT_EQ(withTools(c.body, c.protocol, c.tools, c.rounds), Json::parse(c.expected).dump());
    }
}

TEST(ModelWithTools, RefusesRoundsThatDoNotMatch)
{
    const std::string mismatch = "!ApiFailure: 模型工具调用与结果不匹配";
    // Builds the text of a single openai round from comma-separated calls and results; either may
    // be empty. The protocol stays openai here, so passing another one to withTools makes the
    // continuation the wrong kind.
    auto round = [](const char *calls, const char *results) {
        return std::string(R"([{"continuation":{"protocol":"openai","items":[{"role":"assistant","tool_calls":[)") + calls
            + R"(]}]},"results":[)" + results + "]}]";
    };
    const char *callA = R"({"id":"a","function":{"name":"f","arguments":"{}"}})";
    const char *callB = R"({"id":"b","function":{"name":"g","arguments":"{}"}})";
    // After the protocol case, each row breaks one part of the pairing between calls and results:
    // an id no call has, a name other than the call's, no isError, content that is an object
    // instead of text, a round with no calls at all, one call answered twice, two calls sharing
    // the id a, and a call left unanswered. The two rows with two results show that comparing
    // counts alone would not do: with the repeated call id there are 2 calls and 2 results, and
    // the round is still refused.
    const struct { std::string rounds; const char *protocol; std::string expected; } cases[] = {
        {round(callA, R"({"id":"a","name":"f","content":"x","isError":false})"), "anthropic", "!ApiFailure: 模型续接协议不匹配"},
        {round(callA, R"({"id":"z","name":"f","content":"x","isError":false})"), "openai", mismatch},
        {round(callA, R"({"id":"a","name":"g","content":"x","isError":false})"), "openai", mismatch},
        {round(callA, R"({"id":"a","name":"f","content":"x"})"), "openai", mismatch},
        {round(callA, R"({"id":"a","name":"f","content":{"t":1},"isError":false})"), "openai", mismatch},
        {round("", ""), "openai", mismatch},
        {round(callA, R"({"id":"a","name":"f","content":"x","isError":false},{"id":"a","name":"f","content":"y","isError":false})"), "openai", mismatch},
        {round((std::string(callA) + "," + callA).c_str(), R"({"id":"a","name":"f","content":"x","isError":false},{"id":"b","name":"f","content":"y","isError":false})"), "openai", mismatch},
        {round((std::string(callA) + "," + callB).c_str(), R"({"id":"a","name":"f","content":"x","isError":false})"), "openai", mismatch},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rounds);
        EXPECT_EQ(withTools(R"({"messages":[]})", c.protocol, "[]", c.rounds.c_str()), c.expected);
    }

    // Rounds are bounded by their JSON encoding: 8 MiB in all.
    Json big = Json::parse(round(callA, R"({"id":"a","name":"f","content":"","isError":false})"));
    // Measured with empty content, so rest is the cost of everything around the text. Each x
    // encodes as one byte without escaping, which makes 8388608 - rest of them land exactly on the
    // budget. That size is accepted and one more byte is refused.
    const qint64 rest = core::jsonEncodedSize(big);
    big[0]["results"][0]["content"] = std::string(8'388'608 - rest, 'x');
    EXPECT_NO_THROW(modelWithTools(Json::parse(R"({"messages":[]})"), QStringLiteral("openai"), Json::array(), big));
    big[0]["results"][0]["content"] = std::string(8'388'608 - rest + 1, 'x');
    // The failure is caught by type and its message compared, because a mismatch is an ApiFailure
    // too and would otherwise pass for the size refusal.
    try {
        modelWithTools(Json::parse(R"({"messages":[]})"), QStringLiteral("openai"), Json::array(), big);
        ADD_FAILURE() << "rounds over their budget were accepted";
    } catch (const core::ApiFailure &failure) {
        EXPECT_EQ(failure.message(), QStringLiteral("模型协议内容超过安全上限"));
    }

    // Ollama takes arguments as an object, so their text has to be parsed on the way out, and text
    // that is no JSON ends in a FormatError instead of being sent on. Only the first 12 characters
    // are compared, the mark and the type name, as the rest is the parser's own wording.
    const char *badArguments = R"([{"continuation":{"protocol":"ollama","items":[{"role":"assistant","tool_calls":[{"id":"a","function":{"name":"f","arguments":"{oops"}}]}]},
                                   "results":[{"id":"a","name":"f","content":"x","isError":false}]}])";
    EXPECT_EQ(withTools(R"({"messages":[]})", "ollama", "[]", badArguments).substr(0, 12), "!FormatError");
}

TEST(ModelArgumentKey, CanonicalText)
{
    // Keys are sorted at every depth, so b before a and d before c come out as a, b and c, d. The
    // text and the Json overload must agree, or the same arguments would get two keys depending on
    // how they arrived.
    EXPECT_EQ(modelArgumentKey(QStringLiteral(R"({"b":1,"a":{"d":2,"c":3}})")), QStringLiteral(R"({"a":{"c":3,"d":2},"b":1})"));
    EXPECT_EQ(modelArgumentKey(Json::parse(R"({"a":{"c":3,"d":2},"b":1})")), QStringLiteral(R"({"a":{"c":3,"d":2},"b":1})"));
    // Sorting applies to object keys only; the order of an array is part of its value.
    EXPECT_NE(modelArgumentKey(QStringLiteral("[2,1]")), modelArgumentKey(QStringLiteral("[1,2]")));
    // Numbers keep their written kind: 1 and 1.0 are equal in value but give different keys.
    EXPECT_NE(modelArgumentKey(QStringLiteral(R"({"n":1})")), modelArgumentKey(QStringLiteral(R"({"n":1.0})")));
    // UTF-16 order: the surrogates of U+1F600 (D83D) sort before U+FF5E, unlike UTF-8 bytes.
    EXPECT_EQ(modelArgumentKey(QStringLiteral(R"({"～":1,"😀":2,"a":[{"z":0,"y":0}]})")),
              QStringLiteral(R"({"a":[{"y":0,"z":0}],"😀":2,"～":1})"));
    // Text that doesn't parse has no canonical form, so the caller gets an exception and must be
    // ready for it.
    EXPECT_THROW(modelArgumentKey(QStringLiteral("{x")), core::FormatError);
}
