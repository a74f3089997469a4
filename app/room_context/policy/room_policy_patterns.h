#pragma once

// The ECMAScript patterns the dialogue policy, the reply splitter and the chat settings write in
// code (the policy data holds the rest), in one place so that the table test runs the very texts
// the code compiles. The flags each is compiled with are noted beside it.
namespace room_context::patterns {

// Reply splitting. Newlines: "g"; links and abbreviations: "i".
inline constexpr const char *kReplyNewlines = "\\r\\n?";
inline constexpr const char *kReplyLink = "https?://|www\\.";
inline constexpr const char *kReplyAbbreviation = "^(?:Mr|Mrs|Ms|Dr|Prof|St|vs|etc|e\\.g|i\\.e|[A-Z])\\.$";

// What the dialogue leaves out of a turn before reading it: "g", links "gi".
inline constexpr const char *kCodeFences = "```[\\s\\S]*?```";
inline constexpr const char *kInlineCode = "`[^`]*`";
inline constexpr const char *kLinks = "https?://\\S*";
// The site's form of a turn's time, "2024-05-01 08:30:15".
inline constexpr const char *kSiteTime = "^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}$";

// Refusals, all "u": where one message is cut into clauses, and the scripts that pick the
// language of the reply.
inline constexpr const char *kClauseBreaks = "[。！？!?；;，,\\n]+";
inline constexpr const char *kKana = "[ぁ-ヿ]";
inline constexpr const char *kIdeographs = "[㐀-鿿]";
inline constexpr const char *kLatinLetters = "[a-zA-Z]";

// Chat settings. Asking for no spoilers: "i".
inline constexpr const char *kAsksForNoSpoilers =
    "不要.*剧透|别.*剧透|不想.*(?:结局|剧透)|no spoilers?|ネタバレ.*(?:なし|禁止|しない)";
// Numbers as a setting's text may write them.
inline constexpr const char *kDecimalNumber = "^[+-]?(?:\\d+(?:\\.\\d*)?|\\.\\d+)(?:[eE][+-]?\\d+)?$";
inline constexpr const char *kHexadecimalNumber = "^[+-]?0[xX][0-9a-fA-F]+$";
inline constexpr const char *kInfinity = "^[+-]?Infinity$";

} // namespace room_context::patterns
