#include "js_pattern_table.h"
#include "printers.h"

#include <gtest/gtest.h>

namespace {

// Every pattern the runtime rules use, with subjects whose JavaScript outcome is known.
using test_support::JsPatternCase;

const char *kReasoning = "^(?:o[1-9](?:-|$)|gpt-(?:[5-9]|[1-9]\\d)(?:[.-]|$))";
const char *kEffortClaude = "^claude-(?:(?:fable|mythos)-|opus-(?:4-[5-9]|[5-9])|sonnet-(?:4-[6-9]|[5-9])|haiku-[5-9])";
const char *kGpt4o = "^gpt-4o(?:-mini)?(?:-\\d{4}-\\d{2}-\\d{2})?$";
const char *kClaude = "^claude-(?:fable|mythos|opus|sonnet|haiku)-\\d";

const JsPatternCase kCases[] = {
    {kReasoning, "i", "gpt-5-mini", true},
    {kReasoning, "i", "gpt-4.1", false},
    {kReasoning, "i", "o4", true},
    {kEffortClaude, "", "claude-opus-4-5", true},
    {kEffortClaude, "", "claude-opus-4-1", false},
    {kEffortClaude, "", "claude-sonnet-4-6-20260101", true},
    {kEffortClaude, "", "claude-sonnet-4-5", false},
    {kEffortClaude, "", "claude-haiku-5", true},
    {kEffortClaude, "", "claude-mythos-1", true},
    {kEffortClaude, "", "Claude-opus-5", false},
    {kGpt4o, "i", "gpt-4o", true},
    {kGpt4o, "i", "GPT-4o-mini-2024-07-18", true},
    {kGpt4o, "i", "gpt-4o-2024-8-06", false},
    {kGpt4o, "i", "gpt-4o\n", false},
    {kClaude, "", "claude-sonnet-4-6", true},
    {kClaude, "", "claude-sonnet-x", false},
};

} // namespace

TEST(ProviderPatterns, BehaveAsInJavaScript)
{
    test_support::expectJsPatternTable(kCases);
}
