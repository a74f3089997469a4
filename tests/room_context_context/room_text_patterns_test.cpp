#include "core/js_regex.h"
#include "js_pattern_table.h"
#include "printers.h"
#include "room_context/context/room_text_patterns.h"

#include <gtest/gtest.h>

namespace patterns = room_context::patterns;

namespace {

// Each row: one of the search patterns, its flags, a subject (already lower-cased, as the code
// hands it over) and the first match JavaScript finds (nullptr for none).
const test_support::JsMatchCase kCases[] = {
    {patterns::kMemoryFillers, "", "你还记得我的名字吗", "还记得"},
    {patterns::kMemoryFillers, "", "名字", nullptr},
    // "\u4e00-\u9fff" inside a class: CJK runs of two or more, Latin runs with digits and "_".
    {patterns::kMemoryTerms, "", "i like_2 猫", "like_2"},
    {patterns::kMemoryTerms, "", "我 猫狗 a", "猫狗"},
    {patterns::kMemoryTerms, "", "㐀㐁 x-y", nullptr},
    {patterns::kMemoryTopicName, "", "please call me max", "call me"},
    {patterns::kMemoryTopicName, "", "你叫什么", "叫什"},
    {patterns::kMemoryTopicTaste, "", "my favorite tea", "favorite"},
    {patterns::kMemoryTopicPets, "", "一只小猫", "猫"},
    {patterns::kMemoryTopicPlans, "", "we made a promise", "promise"},
    {patterns::kMemoryTopicDates, "", "下周是纪念日", "纪念日"},
    // Sensitive turns: any case; "\b" keeps "tokens" out; "\s+" spans any white space.
    {patterns::kSensitiveMemory, "i", "My API-Key is 123", "API-Key"},
    {patterns::kSensitiveMemory, "i", "Authorization: Bearer abc.def", "Bearer abc.def"},
    {patterns::kSensitiveMemory, "i", "bearer\u3000xyz", "bearer\u3000xyz"},
    {patterns::kSensitiveMemory, "i", "key sk-abc_1.2", "sk-abc_1.2"},
    {patterns::kSensitiveMemory, "i", "the TOKEN!", "TOKEN"},
    {patterns::kSensitiveMemory, "i", "two tokens", nullptr},
    {patterns::kSensitiveMemory, "i", "我的银行卡号", "银行卡"},
    {patterns::kSensitiveMemory, "i", "skate and bear", nullptr},
    // Knowledge.
    {patterns::kNoSpoilers, "", "结局是什么，不要剧透", "不要剧透"},
    {patterns::kNoSpoilers, "", "不剧透地说", "不剧透"},
    {patterns::kNoSpoilers, "", "spoiler-free please", "spoiler-free"},
    {patterns::kNoSpoilers, "", "no spoilers", "no spoilers"},
    {patterns::kSpoilers, "", "52 小时里发生了什么", "52 小时"},
    {patterns::kSpoilers, "", "八千年的等待", "八千年的等待"},
    {patterns::kSpoilers, "", "remember这首歌是谁写的", "remember这首歌是谁写"},
    {patterns::kSpoilers, "", "谁作的remember", "谁作的remember"},
    {patterns::kSpoilers, "", "绮沙罗和珀音是不是", "绮沙罗和珀音是不是"},
    {patterns::kSpoilers, "", "翎珂和狸bimox是一个吗", "翎珂和狸bimox是一个吗"},
    {patterns::kSpoilers, "", "remember好听", nullptr},
    {patterns::kSpoilers, "", "spoilers ok", "spoilers ok"},
    {patterns::kFollowUp, "", "然后呢", "然后"},
    {patterns::kFollowUp, "", "那个城市", "那"},
    {patterns::kFollowUp, "", "说说然后", nullptr},
    {patterns::kKnowledgeTerms, "", "a vordal-x 卡", "vordal-x"},
    {patterns::kKnowledgeTerms, "", "㐀㐁 x", "㐀㐁"},
    {patterns::kFewShotRequest, "", "她说话的语气", "语气"},
    {patterns::kFilmRequest, "", "片末彩蛋", "片末"},
    {patterns::kNovelRequest, "", "epub 版本", "epub"},
    {patterns::kPersonaTopics, "", "brannoc 怎么玩", "brannoc"},
    {patterns::kCanonEditions, "", "电影字幕 / 小说", "电影字幕"},
    {patterns::kCanonEditions, "", "对话适配", nullptr},
};

} // namespace

TEST(RoomTextPatterns, MatchAsJavaScriptDoes)
{
    test_support::expectJsMatchTable(kCases);
}
