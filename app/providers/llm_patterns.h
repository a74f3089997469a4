#pragma once

// The ECMAScript patterns of the chat client and DeepSeek's extensions, in one place so that the
// table test runs the very texts the code compiles.
namespace providers::patterns {

// A provider's refusal of a request option, searched in the lower-cased beginning of its body.
inline constexpr const char *kRefusalWords = "unsupported|not support|not available|not allowed|unknown|unexpected|does not support";
inline constexpr const char *kJsonFormatWords = "response_format|json_object|json mode|format";
inline constexpr const char *kStreamWord = "stream";
inline constexpr const char *kStreamRefusalWords = "unsupported|not support|not available|not allowed|must be false|does not support";
inline constexpr const char *kToolWords = "tool|function";

// DeepSeek's flash models, the only ones with the application extensions.
inline constexpr const char *kDeepseekFlashModel = "^deepseek-(?:flash|v4(?:\\.1)?-flash)(?:-|$)";
inline constexpr const char *kDeepseekFileId = "^[A-Za-z0-9_-]{1,200}$";

// The error code the site's model relay may give with a refusal.
inline constexpr const char *kOfficialErrorCode = "^[A-Z][A-Z0-9_]{1,63}$";

} // namespace providers::patterns
