/*
 * Runs the regular expressions of the speech clients over a table of subjects and expects the
 * result JavaScript would give for each. The table is handed whole to the shared checker, so a new
 * case needs one more row and no other code.
 */
#include "js_pattern_table.h"
#include "providers/speech/speech_patterns.h"

#include <gtest/gtest.h>

// Every pattern of the speech clients, read from where the code reads them, with subjects whose
// JavaScript outcome is known.
namespace p = providers::speech_patterns;
using test_support::JsPatternCase;

// The last member says whether the subject matches. The negative rows mark the edges: half-width
// kana is not kana, and 〇 and 𠀀 lie outside the accepted ideographs. The rows ending in a newline
// matter because a PCRE "$" also matches before a final newline, while the JavaScript one does
// not.
const JsPatternCase kSpeechCases[] = {
    {p::kKana, "", "ひらがな", true},
    {p::kKana, "", "ー", true},
    {p::kKana, "", "ヿ", true},
    {p::kKana, "", "ｱ", false},
    {p::kKana, "", "漢字", false},
    {p::kCjkIdeograph, "", "汉", true},
    {p::kCjkIdeograph, "", "〇", false},
    {p::kCjkIdeograph, "", "𠀀", false},
    {p::kHangulSyllable, "", "한", true},
    {p::kHangulSyllable, "", "ㅎ", false},
    {p::kElevenLabsVoicePath, "", "/v1/text-to-speech/abc", true},
    {p::kElevenLabsVoicePath, "", "/v1/text-to-speech/abc/", true},
    {p::kElevenLabsVoicePath, "", "/v1/text-to-speech/", false},
    {p::kElevenLabsVoicePath, "", "/v1/text-to-speech/abc/stream", false},
    {p::kDataUrlPrefix, "", "data:audio/wav;base64,UklG", true},
    {p::kDataUrlPrefix, "", "data:;base64,UklG", false},
    {p::kDataUrlPrefix, "", "data:audio/wav;charset=x;base64,", false},
    {p::kDataUrlPrefix, "", " data:audio/wav;base64,", false},
    {p::kHexDigits, "", "0aF9", true},
    {p::kHexDigits, "", "0aG9", false},
    {p::kHexDigits, "", "", false},
    {p::kHexDigits, "", "ab\n", false},
    {p::kOfficialJobId, "", "job_1-A", true},
    {p::kOfficialJobId, "", "job.1", false},
    {p::kOfficialJobId, "", "", false},
    {p::kOfficialJobId, "", "a\n", false},
};

TEST(SpeechPatterns, BehaveAsInJavaScript)
{
    test_support::expectJsPatternTable(kSpeechCases);
}
