#pragma once

// The ECMAScript patterns of the article dialect, the sanitiser and the address rules, in one
// place so that the table tests run the very texts the code compiles. The comment on each says
// how it is matched ("sticky": only at the given position).
namespace articles::patterns {

// Block lines (each matched against one line).
inline constexpr const char *kFenceLine = "^\\s{0,3}(`{3,}|~{3,})";
inline constexpr const char *kAbbreviationDefinition = "^\\*\\[([^\\]\\n]+)\\]:\\s*(.+)$";
inline constexpr const char *kContainerOpen =
    "^\\s{0,3}(:{3,})[ \\t]*(note|info|tip|important|warning|caution|details|gallery)(?:\\s+(.*)|\\[(.*)\\])?\\s*$";
inline constexpr const char *kContainerClose = "^\\s{0,3}:{3,}\\s*$";
// Without regard to case.
inline constexpr const char *kMediaLineStart = "^\\s{0,3}(?:::?(?:media|iframe|bilibili)\\[|<iframe[\\s>])";
inline constexpr const char *kMediaDirective = "^::(media|iframe|bilibili)\\[([^\\]\\n]*)\\]\\(([^\\n]*)\\)$";
inline constexpr const char *kIframeLine = "^<iframe[\\s\\S]*</iframe>$";
// The inside of a directive's parentheses, trimmed: an address and an optional quoted extra text.
inline constexpr const char *kMediaTarget = "^(\\S+)(?:\\s+(?:\"([^\"']*)\"|'([^\"']*)'))?$";
// Without regard to case.
inline constexpr const char *kAlertMarker =
    "^\\s{0,3}>\\s{0,3}\\\\?\\[!(note|tip|important|caution|warning)\\\\?\\]\\s*$";

// Inline constructs (sticky).
inline constexpr const char *kInlineMath = "\\$(?!\\$)([^\\s$](?:\\\\[^\\n]|[^$\\n])*?)\\$(?!\\d)";
inline constexpr const char *kSpoiler = ":spoiler\\[((?:\\\\.|[^\\]\\\\])*)\\]";
inline constexpr const char *kMark = "==([^\\n]+?)==(?:\\{\\.(primary|secondary|tertiary|error|tip)\\})?";
inline constexpr const char *kInlineFootnote = "\\^\\[([^\\]\\n]+)\\]";
// Subscript and superscript: the delimiter, escaped, goes around and inside.
inline constexpr const char *kScriptBefore = "([^";
inline constexpr const char *kScriptAfter = "\\s]+)";
inline constexpr const char *kAbbreviationBefore = "(?<![a-zA-Z0-9_])(";
inline constexpr const char *kAbbreviationAfter = ")(?![a-zA-Z0-9_])";

// Address rules. Without regard to case.
inline constexpr const char *kBilibiliPage = "[?&](?:p|page)=(\\d+)";
inline constexpr const char *kBilibiliVideoId = "BV[a-zA-Z0-9]+";
inline constexpr const char *kBilibiliVideoNumber = "(?:av|aid=)(\\d+)";

} // namespace articles::patterns
