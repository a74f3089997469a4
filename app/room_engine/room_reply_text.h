#pragma once

#include <QString>

namespace room_engine {

// The ECMAScript patterns of the reply filters, in one place so that the table test runs the very
// texts the code compiles. The flags each is compiled with are noted beside it.
namespace reply_patterns {
// Reasoning blocks, closed or running to the end: "gi".
inline constexpr const char *kThinkBlock = "<think>[\\s\\S]*?(?:</think>|$)";
inline constexpr const char *kOpenThink = "<think>[\\s\\S]*$";
// Stage directions of the character: "g".
inline constexpr const char *kActMarker = "<\\|ACT:[\\s\\S]*?(?:\\|>|$)";
inline constexpr const char *kDelayMarker = "<\\|DELAY:[^>]+>";
// A code fence around the whole reply: no flags.
inline constexpr const char *kLeadingFence = "^```(?:json|markdown|text)?\\s*";
inline constexpr const char *kTrailingFence = "\\s*```$";
// Annotation lines the model sometimes writes beside its reply: "gm".
inline constexpr const char *kAnnotationLine = "^(?:动作|表情|姿态|语气|神态|reply|emotion|live2d)\\s*[:：][^\\n]{0,140}$";
// Asides in parentheses and brackets, ASCII or full-width: "g".
inline constexpr const char *kAsides = "\\([^)]*\\)|（[^）]*）|\\[[^\\]]*\\]|【[^】]*】";
// Markdown marks a voice would read out: "g".
inline constexpr const char *kMarkdownMarks = "[*#`_]";
// Questions that ask for a web search: "i".
inline constexpr const char *kWebSearchRequest = "搜索|查一下|查找|最新|search|新闻";
} // namespace reply_patterns

// The reply as the room stores and shows it: without reasoning blocks, stage markers, a fence
// around it and annotation lines; a JSON object's "reply", "text", "content" or "diary" text when
// the model answered with one.
QString cleanRoomReply(const QString &text);

// The cleaned reply as the voice reads it: without asides in brackets and without markdown marks.
QString speechRoomText(const QString &text);

} // namespace room_engine
