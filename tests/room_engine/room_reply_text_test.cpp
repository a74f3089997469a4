/*
 * Checks how a model's raw reply becomes the text shown in the room and the text read aloud. One
 * table feeds every input to both cleanRoomReply and speechRoomText, so the spoken column covers
 * the cleaning as well as what speech drops on top of it. A second table tries single patterns
 * with their flags, which helps to tell a wrong pattern from a wrong order of steps when a row of
 * the first table fails.
 */
#include "room_engine/room_reply_text.h"

#include "js_pattern_table.h"
#include "printers.h"

#include <gtest/gtest.h>

using namespace room_engine::reply_patterns;

namespace {

struct FilterCase
{
    const char *input;
    const char *cleaned;
    // Speech also loses bracketed asides and Markdown marks and is trimmed: the reply "  原样 (保留) "
    // keeps its spaces when cleaned but is spoken as "原样".
    const char *spoken;
};

// What JavaScript's String.prototype.replace with the same patterns and flags gives.
const FilterCase kFilterCases[] = {
    {"你好", "你好", "你好"},
    {"<think>想一想\n</think>\n  晚上好", "晚上好", "晚上好"},
    {"<THINK>大写</Think>答", "答", "答"},
    {"前<think>没有结束的思考", "前", "前"},
    {"<think>只有思考</think>", "", ""},
    {"<think>a</think>中<think>b", "中", "中"},
    {"<|ACT:{\"motion\":\"wave\"}|>你好<|DELAY:300>呀", "你好呀", "你好呀"},
    {"<|ACT:没有结尾", "", ""},
    {"```json\n{\"reply\":\"JSON 回复\",\"emotion\":\"happy\"}\n```", "JSON 回复", "JSON 回复"},
    {"{\"text\":5,\"content\":\"内容\"}", "内容", "内容"},
    {"{\"reply\":\"  原样 (保留) \"}", "  原样 (保留) ", "原样"},
    {"{\"reply\":1}", "{\"reply\":1}", "{\"reply\":1}"},
    {"{不是 JSON", "{不是 JSON", "{不是 JSON"},
    {"```text\n文字\n```", "文字", "文字"},
    {"```python\ncode\n```", "python\ncode", "python\ncode"},
    {"好呀\n动作：挥手\n表情: 微笑\nreply:晚安", "好呀", "好呀"},
    {"Reply: 大写不算\n正文", "Reply: 大写不算\n正文", "Reply: 大写不算\n正文"},
    {"正文\n语气 ：温柔", "正文", "正文"},
    {"今天（笑）真好【旁白】(smile)[note]", "今天（笑）真好【旁白】(smile)[note]", "今天真好"},
    {"**重点** #标题 `code` _斜_", "**重点** #标题 `code` _斜_", "重点 标题 code 斜"},
};

} // namespace

TEST(RoomReplyText, CleansAndSpeaksAsTheTableSays)
{
    for (const FilterCase &row : kFilterCases) {
        SCOPED_TRACE(row.input);
        EXPECT_EQ(room_engine::cleanRoomReply(QString::fromUtf8(row.input)), QString::fromUtf8(row.cleaned));
        EXPECT_EQ(room_engine::speechRoomText(QString::fromUtf8(row.input)), QString::fromUtf8(row.spoken));
    }
}

TEST(RoomReplyText, AnnotationLineLongerThanItsLimitStays)
{
    // The limit counts the characters after the colon. With 141 the line stays whole; with 140 it
    // goes, and so does the line break before it.
    const QString kept = QStringLiteral("动作：") + QString(141, u'挥');
    EXPECT_EQ(room_engine::cleanRoomReply(QStringLiteral("正文\n") + kept), QStringLiteral("正文\n") + kept);
    const QString dropped = QStringLiteral("动作：") + QString(140, u'挥');
    EXPECT_EQ(room_engine::cleanRoomReply(QStringLiteral("正文\n") + dropped), QStringLiteral("正文"));
}

TEST(RoomReplyText, PatternsBehaveAsInJavaScript)
{
    // The flags decide some rows: "EMOTION: x" fails because kAnnotationLine runs without i, while
    // "SEARCH" matches with it. "researcher" matches because the word is found inside a longer
    // one.
    const test_support::JsPatternCase cases[] = {
        {kThinkBlock, "gi", "<think>x\ny</think>", true},
        {kThinkBlock, "gi", "<Think>open", true},
        {kOpenThink, "gi", "a<think>\n", true},
        {kActMarker, "g", "<|ACT:x", true},
        {kDelayMarker, "g", "<|DELAY:>", false},
        {kDelayMarker, "g", "<|DELAY:12>", true},
        {kLeadingFence, "", "```markdown  \nx", true},
        {kLeadingFence, "", " ```", false},
        {kTrailingFence, "", "x\n```", true},
        {kTrailingFence, "", "```\n", false},
        {kAnnotationLine, "gm", "a\nemotion：x\nb", true},
        {kAnnotationLine, "gm", "EMOTION: x", false},
        {kAnnotationLine, "gm", "说 动作：x", false},
        {kAsides, "g", "（笑", false},
        {kAsides, "g", "[]", true},
        {kMarkdownMarks, "g", "a_b", true},
        {kWebSearchRequest, "i", "帮我 SEARCH 一下", true},
        {kWebSearchRequest, "i", "最新的消息", true},
        {kWebSearchRequest, "i", "查查看", false},
        {kWebSearchRequest, "i", "researcher", true},
    };
    test_support::expectJsPatternTable(cases);
}
