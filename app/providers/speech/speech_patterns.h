#pragma once

// The ECMAScript patterns of the speech clients, in one place so that the table test runs the
// very texts the code compiles.
namespace providers::speech_patterns {

// Hiragana and katakana: a text with any of them is already Japanese enough to speak.
inline constexpr const char *kKana = "[ぁ-ヿ]";
inline constexpr const char *kCjkIdeograph = "[一-鿿]";
inline constexpr const char *kHangulSyllable = "[\\uAC00-\\uD7AF]";
// An ElevenLabs address that already names its voice.
inline constexpr const char *kElevenLabsVoicePath = "/text-to-speech/[^/]+/?$";
// The prefix of a data address around Base64 audio.
inline constexpr const char *kDataUrlPrefix = "^data:[^;,]+;base64,";
inline constexpr const char *kHexDigits = "^[0-9a-fA-F]+$";
// A job id of the site's voice service.
inline constexpr const char *kOfficialJobId = "^[A-Za-z0-9_-]{1,128}$";

} // namespace providers::speech_patterns
