/*
 * Runs tables of regular expressions against subjects and checks that each matches or fails as it
 * would in JavaScript. A row holds pattern, flags, subject and expected result. The first table
 * carries its patterns as literals, the second takes them from providers::patterns, and
 * expectJsPatternTable goes through both.
 */
#include "js_pattern_table.h"
#include "printers.h"
#include "providers/llm_patterns.h"

#include <gtest/gtest.h>

namespace {

// Every pattern the runtime rules use, with subjects whose JavaScript outcome is known.
using test_support::JsPatternCase;

// A gpt version must be 5 to 9 or have two digits, followed by a dot, a hyphen or the end. In
// gpt-4.1 the 4 is too low and no second digit follows, so it fails.
const char *kReasoning = "^(?:o[1-9](?:-|$)|gpt-(?:[5-9]|[1-9]\\d)(?:[.-]|$))";
// The lowest version differs by family: opus from 4-5, sonnet from 4-6, haiku from 5, while fable
// and mythos need none. That is why 4-5 passes for opus and fails for sonnet.
const char *kEffortClaude = "^claude-(?:(?:fable|mythos)-|opus-(?:4-[5-9]|[5-9])|sonnet-(?:4-[6-9]|[5-9])|haiku-[5-9])";
// The date is optional but must be complete, so 2024-8-06 fails. In JavaScript the closing $
// doesn't match before a final newline, as it does by default in PCRE; the subject ending in a
// newline catches that difference.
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

// The chat client's own patterns, read from where the code reads them.
namespace p = providers::patterns;
// Near misses mark the edges: v4.1 is a version but v41 is not, flasher runs past the word, and an
// error code needs at least two characters, capitals and a leading letter. With no flags, case
// counts.
const JsPatternCase kChatClientCases[] = {
    {p::kRefusalWords, "", "'response_format' is not supported with this model", true},
    {p::kRefusalWords, "", "extra inputs are not permitted", false},
    {p::kRefusalWords, "", "unexpected keyword argument 'tools'", true},
    {p::kJsonFormatWords, "", "json mode is unavailable", true},
    {p::kJsonFormatWords, "", "temperature must be below 2", false},
    {p::kStreamWord, "", "streaming responses", true},
    {p::kStreamRefusalWords, "", "parameter stream must be false", true},
    {p::kStreamRefusalWords, "", "stream is required", false},
    {p::kToolWords, "", "functions are deprecated", true},
    {p::kToolWords, "", "unknown parameter: top_k", false},
    {p::kDeepseekFlashModel, "", "deepseek-flash", true},
    {p::kDeepseekFlashModel, "", "deepseek-flash-2026", true},
    {p::kDeepseekFlashModel, "", "deepseek-v4.1-flash", true},
    {p::kDeepseekFlashModel, "", "deepseek-v4-flasher", false},
    {p::kDeepseekFlashModel, "", "deepseek-v41-flash", false},
    {p::kDeepseekFlashModel, "", "DeepSeek-flash", false},
    {p::kDeepseekFileId, "", "file-abc_123", true},
    {p::kDeepseekFileId, "", "file/abc", false},
    {p::kDeepseekFileId, "", "file-1\n", false},
    {p::kOfficialErrorCode, "", "INSUFFICIENT_BALANCE", true},
    {p::kOfficialErrorCode, "", "A", false},
    {p::kOfficialErrorCode, "", "bad_code", false},
    {p::kOfficialErrorCode, "", "1ABC", false},
};

TEST(ProviderPatterns, BehaveAsInJavaScript)
{
    test_support::expectJsPatternTable(kCases);
    test_support::expectJsPatternTable(kChatClientCases);
}
