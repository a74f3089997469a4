/*
 * Pins how validateCompletion sorts a parsed model reply into four outcomes: pass, unfinished,
 * service error or refusal. Each row is a small JSON reply in one of several response shapes, and
 * outcome turns the thrown failure, or its absence, into text that the table can compare.
 */
#include "failure_text.h"
#include "printers.h"
#include "room_context/wire/completion_check.h"

#include <gtest/gtest.h>

using core::Json;

namespace {

// The failure text, or "pass".
std::string outcome(const Json &completion)
{
    // kNoFailure stands for a normal return, so a reply that passes and one that fails both end as
    // a comparable string.
    const QString failure = test_support::failureText([&] { room_context::validateCompletion(completion); });
    return failure == test_support::kNoFailure ? "pass" : failure.toStdString();
}

} // namespace

TEST(ValidateCompletion, RefusalErrorUnfinishedOrPass)
{
    // The expected text holds the failure's type as well as its message, so throwing another class
    // with the same wording still fails the row.
    const std::string unfinished = "ModelIncompleteFailure: 模型回复未完整结束，请重试";
    const std::string error = "ApiFailure: 模型服务返回错误，请检查配置";
    const std::string refusal = "RoomProviderRefusal: 模型拒绝了本次请求";
    // Empty values must not trigger a failure: a null error and an empty refusal string both pass.
    // A choices value that is not a list also passes instead of raising a type error.
    const struct { const char *completion; std::string expected; } cases[] = {
        {R"({"choices":[{"finish_reason":"stop","message":{"content":"hi"}}]})", "pass"},
        {R"({"choices":[{"finish_reason":"length","message":{"content":"hi"}}]})", unfinished},
        {R"({"choices":[{"finish_reason":"tool_calls"}]})", unfinished},
        {R"({"choices":[{"finish_reason":"function_call"}]})", unfinished},
        {R"({"stop_reason":"tool_use","content":[]})", unfinished},
        {R"({"stop_reason":"max_tokens"})", unfinished},
        {R"({"delta":{"stop_reason":"length"}})", unfinished},
        {R"({"message":{"stop_reason":"max_tokens"}})", unfinished},
        {R"({"type":"response.incomplete"})", unfinished},
        {R"({"status":"failed"})", unfinished},
        {R"({"status":"incomplete","output":[]})", unfinished},
        {R"({"success":false})", error},
        {R"({"success":true,"reply":"x"})", "pass"},
        {R"({"error":{"message":"bad key"}})", error},
        {R"({"error":null,"stop_reason":"end_turn"})", "pass"},
        {R"({"type":"error"})", error},
        // An error object outranks an unfinished answer here; refusals outrank both.
        {R"({"error":"x","stop_reason":"max_tokens"})", error},
        {R"({"error":"x","choices":[{"finish_reason":"content_filter"}]})", refusal},
        {R"({"code":"LLM_REFUSED","success":false})", refusal},
        {R"({"stop_reason":"refusal"})", refusal},
        {R"({"choices":[{"message":{"refusal":"no","content":"x"}}]})", refusal},
        {R"({"choices":[{"message":{"refusal":"","content":"x"},"finish_reason":"stop"}]})", "pass"},
        {R"({"response":{"incomplete_details":{"reason":"content_filter"}}})", refusal},
        {R"({"output":[{"type":"message","content":[{"type":"refusal","refusal":"no"}]}]})", refusal},
        {R"({"choices":"not a list"})", "pass"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.completion);
        EXPECT_EQ(outcome(Json::parse(c.completion)), c.expected);
    }
}
