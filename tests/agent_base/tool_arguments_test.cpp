/*
 * Checks how tool arguments are validated against a JSON schema, with tables of cases run through
 * one helper. The helper turns the outcome of a validation into text, so a pass, a refusal and a
 * broken schema can all be compared as strings. The first table pins the exact refusal message on
 * both sides of each limit it probes. The second covers schemas that are themselves malformed,
 * where the kind of the error is compared and its wording is left open.
 */
#include "agent/tools/tool_arguments.h"

#include "failure_text.h"
#include "printers.h"

#include <gtest/gtest.h>

namespace agent {
namespace {

using test_support::failureText;

// The schema is parsed inside the guarded call, so a typing slip in a schema literal shows up as a
// failure text in the comparison instead of escaping from the test.
QString check(const char *schema, const core::Json &value)
{
    return failureText([&] { validateArguments(core::Json::parse(schema), value); });
}

// A refusal is told from other failures by this prefix. The second table expects TypeError or
// FormatError in the same place, so the two kinds cannot be mistaken for each other.
QString refusal(const char *message)
{
    return QStringLiteral("ApiFailure: ") + QString::fromUtf8(message);
}

// One validation with its expected outcome.
struct Case
{
    const char *schema;
    // Held as Json and not as text, because the number type matters: 3 passes as an integer and
    // 3.0 does not.
    core::Json value;
    // Empty when the value passes.
    const char *message;
};

TEST(ValidateArguments, EachMessageAndTheEdgesAroundIt)
{
    // One character over the default text limit. Its first 65536 characters are used further down
    // as the longest text that passes.
    const QString longText(65537, QLatin1Char('a'));
    // An object of 201 members, refused for its size although its schema only asks for an object.
    core::Json wide = core::Json::object();
    for (int i = 0; i < 201; ++i)
        wide["k" + std::to_string(i)] = i;
    // Length is counted in UTF-16 units: 65535 letters plus an emoji of two units make 65537,
    // which is refused, although it is only 65536 code points.
    const QString emojis = QString(65535, QLatin1Char('a')) + QString::fromUtf8("😀");

    // Numbers compare by type as well as value, so 1.0 is not in the enum [1,2]. For oneOf exactly
    // one alternative has to match: "ab" fits both the string and the maxLength alternative and is
    // refused, while anyOf accepts it. An unsupported $ref matters only once a value reaches it,
    // so an empty object passes.
    const Case cases[] = {
        {R"({"enum":[1,2]})", 2, ""},
        {R"({"enum":[1,2]})", 1.0, "工具参数不在允许范围"},
        {R"({"const":{"a":[1]}})", core::Json{{"a", {1}}}, ""},
        {R"({"const":"x"})", "y", "工具参数不符合固定值"},
        {R"({"type":["string","null"]})", nullptr, ""},
        {R"({"type":["string","null"]})", "x", ""},
        {R"({"type":["string","null"]})", 5, "工具参数不符合协议"},
        {R"({"oneOf":[{"type":"string"},{"maxLength":3}]})", "ab", "工具参数不符合协议"},
        {R"({"anyOf":[{"type":"string"},{"maxLength":3}]})", "ab", ""},
        {R"({"oneOf":[{"type":"string"},{"type":"integer"}]})", 3, ""},
        {R"({"allOf":[{"type":"integer"},{"type":"number","minimum":5}]})", 4, "工具数值参数超出范围"},
        {R"({"$ref":"#/defs/x"})", 1, "工具参数引用了未支持的协议，操作已停止"},
        {R"({"type":"object","properties":{"a":{"$ref":"#/x"}}})", core::Json::object(), ""},
        {R"({"type":"object","properties":{"a":{"$ref":"#/x"}}})", core::Json{{"a", 1}}, "工具参数引用了未支持的协议，操作已停止"},
        {R"({"type":"object"})", core::Json::array(), "工具参数必须是有界对象"},
        {R"({"type":"object"})", wide, "工具参数必须是有界对象"},
        {R"({"type":"object","required":["path"]})", core::Json{{"path", nullptr}}, ""},
        {R"({"type":"object","required":["path"]})", core::Json{{"other", 1}}, "缺少工具参数：path"},
        {R"({"type":"object","properties":{"a":{}},"additionalProperties":false})", core::Json{{"b", 1}}, "工具包含未知参数"},
        {R"({"type":"object","additionalProperties":{"type":"integer"}})", core::Json{{"b", "x"}}, "工具参数必须是整数"},
        {R"({"type":"object","additionalProperties":false,"properties":{"a":true}})", core::Json{{"a", 1}}, "工具包含未知参数"},
        {R"({"type":"string"})", std::string("a\0b", 3), "工具参数必须是文本"},
        {R"({"type":"string"})", 1, "工具参数必须是文本"},
        {R"({"type":"string"})", core::toUtf8(longText), "工具参数长度无效"},
        {R"({"type":"string"})", core::toUtf8(longText.left(65536)), ""},
        {R"({"type":"string"})", core::toUtf8(emojis), "工具参数长度无效"},
        {R"({"type":"string","minLength":2})", "a", "工具参数长度无效"},
        {R"({"type":"string","pattern":"\\d"})", "ab3cd", ""},
        {R"({"type":"string","pattern":"^\\d$"})", "ab3cd", "工具参数格式无效"},
        {R"({"type":"string","pattern":"abc"})", "ABC", "工具参数格式无效"},
        {R"({"type":"boolean"})", 0, "工具参数必须是布尔值"},
        {R"({"type":"integer"})", 3.0, "工具参数必须是整数"},
        {R"({"type":"integer","maximum":2.5})", 3, "工具数值参数超出范围"},
        {R"({"type":"number"})", 3.0, ""},
        {R"({"type":"number"})", 3, ""},
        {R"({"type":"number"})", "3", "工具参数必须是有限数值"},
        {R"({"type":"number","minimum":0})", 0, ""},
        {R"({"type":"number","minimum":0})", -1, "工具数值参数超出范围"},
        {R"({"type":"number","minimum":"0"})", -1, ""},
        {R"({"type":"integer","minimum":-1})", std::uint64_t(18446744073709551615ull), ""},
        {R"({"type":"null"})", false, "工具参数必须为空"},
        {R"({"type":"array"})", core::Json::object(), "工具数组参数无效"},
        {R"({"type":"array"})", core::Json(std::vector<int>(201, 1)), "工具数组参数无效"},
        {R"({"type":"array","minItems":1})", core::Json::array(), "工具数组参数无效"},
        {R"({"type":"array","items":{"type":"string"}})", core::Json{"a", 2}, "工具参数必须是文本"},
        {R"({"type":"array"})", core::Json{core::toUtf8(longText)}, ""},
        {R"({"type":"whatever"})", 1, ""},
    };
    for (const Case &c : cases) {
        // The dumped value is cut at 60 characters, since some of the cases hold more than 65000.
        SCOPED_TRACE(std::string(c.schema) + " with " + core::jsonDump(c.value).substr(0, 60));
        // Only the first character of the message is tested, which is the terminator when the
        // message is empty.
        EXPECT_EQ(check(c.schema, c.value), *c.message ? refusal(c.message) : test_support::kNoFailure);
    }
}

// A broken schema must stay distinguishable from arguments that were refused, as the two have
// different causes.
TEST(ValidateArguments, MalformedSchemasRaiseTypeOrFormatErrors)
{
    struct Malformed
    {
        const char *schema;
        core::Json value;
        // Only the start of the failure text, so the details after the kind may change freely.
        const char *kind;
    };
    // Several of these fail whatever the value holds: "required" given as text raises the error
    // even for an empty object.
    const Malformed cases[] = {
        {R"({"type":"string","maxLength":"5"})", "x", "TypeError"},
        {R"({"type":"string","minLength":1.0})", "x", "TypeError"},
        {R"({"type":"array","maxItems":2.5})", core::Json::array(), "TypeError"},
        {R"({"type":"array","items":[]})", core::Json{1}, "TypeError"},
        {R"({"type":"object","properties":[]})", core::Json::object(), "TypeError"},
        {R"({"type":"object","required":"path"})", core::Json::object(), "TypeError"},
        {R"({"enum":1})", 1, "TypeError"},
        {R"({"anyOf":[1]})", 1, "TypeError"},
        {R"({"allOf":["x"]})", 1, "TypeError"},
        {R"({"type":"string","pattern":"("})", "x", "FormatError"},
        // A malformed alternative is not a refusal that just does not count.
        {R"({"anyOf":[{"type":"integer"},{"type":"string","pattern":"["}]})", "x", "FormatError"},
    };
    for (const Malformed &c : cases) {
        SCOPED_TRACE(c.schema);
        // The second call runs only when the expectation fails, to show the whole failure text.
        EXPECT_TRUE(check(c.schema, c.value).startsWith(QLatin1String(c.kind))) << check(c.schema, c.value).toStdString();
    }
}

} // namespace
} // namespace agent
