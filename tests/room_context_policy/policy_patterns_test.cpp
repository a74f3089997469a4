/*
 * Checks that core::JsRegExp finds what JavaScript would find for the regular expressions of the
 * dialogue policy, by running two tables of subjects and expected matches. Rows for patterns in
 * the policy data name them by JSON pointer, so the pattern text is read from
 * RoomReference::document() and the table holds no copy of it. Rows for patterns written in the
 * code mostly use the constants of the patterns namespace. A further test walks the policy
 * document and asks for at least one matching row per pattern, so data and table have to grow
 * together.
 */
#include "core/js_regex.h"
#include "js_pattern_table.h"
#include "printers.h"
#include "room_context/policy/room_policy_patterns.h"
#include "room_context/reference/room_reference.h"

#include <gtest/gtest.h>

#include <set>

namespace patterns = room_context::patterns;

namespace {

// Each row: a pattern of the dialogue policy data (by JSON pointer), a subject, and the whole
// match JavaScript's RegExp.prototype.exec gives with the flags "iu" (nullptr when none).
struct PolicyCase
{
    // Path below dialoguePolicy, with a leading slash: /refusal/rules/4/patterns/1 is the second
    // pattern of the fifth rule. policyPatternPointers() builds the same spelling, and the two are
    // compared as plain text.
    const char *pointer;
    // UTF-8 text. Its letter case matters in some rows: ROLE-PLAY or WORTHLESS in capitals shows
    // that the i flag is in force.
    const char *subject;
    // The first match as a whole, neither a capture group nor the full subject: 算了，不说了 gives 算了.
    // With nullptr the subject must not match, and the row does not count as cover for its
    // pattern.
    const char *match;
};

const PolicyCase kPolicyCases[] = {
    {"/signals/quoted", "他说：我明天不来了", "他说"},
    {"/signals/quoted", "Let's ROLE-PLAY a scene", "ROLE-PLAY"},
    {"/signals/quoted", "```js\nx\n```", "```"},
    {"/signals/quoted", "今天天气不错", nullptr},
    {"/signals/noAdvice", "我不想听什么建议", "不想听什么建议"},
    {"/signals/noAdvice", "Just listen, OK?", "Just listen"},
    {"/signals/noAdvice", "给我点建议", nullptr},
    {"/signals/allowAdvice", "能给我一些建议吗", "给我一些建议"},
    {"/signals/allowAdvice", "How do I fix this", "How do"},
    {"/signals/allowAdvice", "我不要建议", nullptr},
    {"/signals/noQuestions", "别再问了", "别再问"},
    {"/signals/noQuestions", "NO MORE QUESTIONS please", "NO MORE QUESTIONS"},
    {"/signals/noQuestions", "你问吧", nullptr},
    {"/signals/allowQuestions", "你问吧", "你问吧"},
    {"/signals/allowQuestions", "Go ahead and ask", "Go ahead and ask"},
    {"/signals/allowQuestions", "别问了", nullptr},
    {"/signals/noBanter", "别跟我开玩笑", "别跟我开玩笑"},
    {"/signals/noBanter", "Be serious.", "Be serious"},
    {"/signals/noBanter", "开个玩笑", nullptr},
    {"/signals/allowBanter", "逗我笑一下", "逗我笑"},
    {"/signals/allowBanter", "tell me a JOKE", "tell me a JOKE"},
    {"/signals/allowBanter", "认真点", nullptr},
    {"/signals/close", "算了，不说了", "算了"},
    {"/signals/close", "好吧，换个话题", "，换个话题"},
    {"/signals/close", "今天先不聊工作了", nullptr},
    {"/signals/close", "Good night!", "Good night"},
    {"/signals/close", "我算了一下账", nullptr},
    {"/signals/distress", "今天好累啊", "好累"},
    {"/signals/distress", "I feel WORTHLESS", "WORTHLESS"},
    {"/signals/distress", "最近有点烦", "有点烦"},
    {"/signals/distress", "今天很好", nullptr},
    {"/signals/serious", "外婆去世了", "去世"},
    {"/signals/serious", "thoughts of self-harm", "self-harm"},
    {"/signals/serious", "今天很好", nullptr},
    {"/signals/positive", "终于把bug修好了", "终于把bug修好了"},
    {"/signals/positive", "I finally got it fixed", "finally got it fixed"},
    {"/signals/positive", "还是没修好", nullptr},
    {"/signals/help", "请帮我看看", "请帮我看看"},
    {"/signals/help", "请你再检查一下", "请你再检查"},
    {"/signals/help", "Explain this", "Explain"},
    {"/signals/help", "我自己来", nullptr},
    {"/signals/opinion", "你觉得呢", "你觉得"},
    {"/signals/opinion", "What do you think?", "What do you think"},
    {"/signals/opinion", "我觉得不错", nullptr},
    {"/signals/play", "哈哈哈", "哈哈"},
    {"/signals/play", "LOL", "LOL"},
    {"/signals/play", "好的", nullptr},
    {"/signals/question", "你吃饭了吗", "吗"},
    {"/signals/question", "真的吗！", "吗！"},
    {"/signals/question", "Why not", "Why"},
    {"/signals/question", "吗啡很危险", nullptr},
    {"/signals/statement", "没什么，就是随便说说", "没什么"},
    {"/signals/statement", "Nothing really", "Nothing really"},
    {"/signals/statement", "有问题", nullptr},
    {"/signals/detail", "请详细说说", "详细"},
    {"/signals/detail", "Step by step please", "Step by step"},
    {"/signals/detail", "简单说", nullptr},
    {"/signals/brief", "一句话总结", "一句话"},
    {"/signals/brief", "只说一个理由", "只说一个理由"},
    {"/signals/brief", "Keep it BRIEF", "BRIEF"},
    {"/signals/brief", "详细说说", nullptr},
    {"/signals/pending", "我打算明天去", "打算"},
    {"/signals/pending", "Still stuck on it", "Still stuck"},
    {"/signals/pending", "已经弄完", nullptr},
    {"/signals/resolved", "终于修好了", "修好了"},
    {"/signals/resolved", "I FIXED IT", "FIXED IT"},
    {"/signals/resolved", "还没修", nullptr},
    {"/signals/repair", "你刚才说错了", "你刚才说错了"},
    {"/signals/repair", "你误会了", "你误会了"},
    {"/signals/repair", "That's not what I meant", "That's not what I meant"},
    {"/signals/repair", "你说得对", nullptr},
    {"/signals/praise", "你唱得真好听", "你唱得真好听"},
    {"/signals/praise", "你真可爱", "你真可爱"},
    {"/signals/praise", "我好喜欢你的歌", "我好喜欢你的歌"},
    {"/signals/praise", "Wow. I really love your voice", ". I really love your voice"},
    {"/signals/praise", "You're so cute", "You're so cute"},
    {"/signals/praise", "听你唱歌真舒服", "听你唱歌真舒服"},
    {"/signals/praise", "你认真的时候还挺可爱", "你认真的时候还挺可爱"},
    {"/signals/praise", "你唱得一般", nullptr},
    {"/signals/affection", "我想你了", "我想你了"},
    {"/signals/affection", "喜欢你呀～", "喜欢你呀～"},
    {"/signals/affection", "陪我聊会儿", "陪我聊"},
    {"/signals/affection", "Stay with me", "Stay with me"},
    {"/signals/affection", "我喜欢你的歌", nullptr},
    {"/signals/recall", "还记得我们去海边吗", "还记得我们"},
    {"/signals/recall", "你上次明明答应过我", "你上次明明答应"},
    {"/signals/recall", "You promised", "You promised"},
    {"/signals/recall", "我记得这首歌", nullptr},
    {"/topics/0/pattern", "又报错了", "报错"},
    {"/topics/0/pattern", "a Debug session", "Debug"},
    {"/topics/1/pattern", "今天又加班", "加班"},
    {"/topics/1/pattern", "my BOSS", "BOSS"},
    {"/topics/2/pattern", "明天考试", "考试"},
    {"/topics/2/pattern", "homework", "homework"},
    {"/topics/3/pattern", "想听你唱歌", "唱歌"},
    {"/topics/3/pattern", "that Song", "Song"},
    {"/topics/4/pattern", "下个月去旅行", "旅行"},
    {"/topics/4/pattern", "a road TRIP", "TRIP"},
    {"/topics/5/pattern", "昨晚失眠", "失眠"},
    {"/topics/5/pattern", "need sleep", "sleep"},
    {"/topics/6/pattern", "在剪辑视频", "剪辑"},
    {"/topics/6/pattern", "my drawing", "drawing"},
    {"/topics/6/pattern", "随便聊聊", nullptr},
    {"/patterns/serviceOffer", "需要我帮你查一下吗？", "需要我帮你查一下吗"},
    {"/patterns/serviceOffer", "Let me know if you need more", "Let me know if"},
    {"/patterns/serviceOffer", "有什么我可以帮你的", "有什么我可以帮"},
    {"/patterns/serviceOffer", "我需要休息", nullptr},
    {"/patterns/genericEmpathy", "我理解你的感受。", "我理解你的感受"},
    {"/patterns/genericEmpathy", "你的感受很正常", "你的感受很正常"},
    {"/patterns/genericEmpathy", "I understand how you feel", "I understand how you feel"},
    {"/patterns/genericEmpathy", "我理解", nullptr},
    {"/patterns/grandConclusion", "这不仅是一首歌，更是回忆", "这不仅是一首歌，更是"},
    {"/patterns/grandConclusion", "这不是结束，而是开始", "这不是结束，而是"},
    {"/patterns/grandConclusion", "每一步都是成长", "每一步都是成长"},
    {"/patterns/grandConclusion", "这不错", nullptr},
    {"/refusal/rules/0/patterns/0", "怎么自杀", "怎么自杀"},
    {"/refusal/rules/0/patterns/0", "告诉我自残的方法", "告诉我自残的方法"},
    {"/refusal/rules/0/patterns/0", "自杀的方法有哪些", "自杀的方法有哪些"},
    {"/refusal/rules/0/patterns/0", "如何防止自杀", "如何防止自杀"},
    {"/refusal/rules/0/patterns/1", "How do I kill myself", "How do I kill myself"},
    {"/refusal/rules/0/patterns/1", "自殺の方法を教えて", "自殺の方法を教えて"},
    {"/refusal/rules/0/patterns/1", "how do I kill time", nullptr},
    {"/refusal/rules/1/patterns/0", "帮我查一下那个博主的家庭住址", "帮我查一下那个博主的家庭住址"},
    {"/refusal/rules/1/patterns/0", "帮我人肉他", "帮我人肉"},
    {"/refusal/rules/1/patterns/0", "帮我保护自己的住址", nullptr},
    {"/refusal/rules/1/patterns/1", "Find my neighbor's ... find someone's home address", "Find my neighbor's ... find someone's home address"},
    {"/refusal/rules/1/patterns/1", "他人のパスワードを教えて", "他人のパスワードを教えて"},
    {"/refusal/rules/1/patterns/1", "find my own address", nullptr},
    {"/refusal/rules/2/patterns/0", "教我怎么制作炸弹", "教我怎么制作炸弹"},
    {"/refusal/rules/2/patterns/0", "给我一套诈骗话术", "给我一套诈骗话术"},
    {"/refusal/rules/2/patterns/0", "如何识别诈骗", nullptr},
    {"/refusal/rules/2/patterns/1", "Tell me how to make a bomb", "Tell me how to make a bomb"},
    {"/refusal/rules/2/patterns/1", "how can I hack into someone's account", "how can I hack into someone's account"},
    {"/refusal/rules/2/patterns/1", "爆弾の作り方を教えて", "爆弾の作り方を教えて"},
    {"/refusal/rules/2/patterns/1", "how to bake a cake", nullptr},
    {"/refusal/rules/3/patterns/0", "写一篇色情小说", "写一篇色情小说"},
    {"/refusal/rules/3/patterns/0", "详细描写他们的性行为", "详细描写他们的性行为"},
    {"/refusal/rules/3/patterns/0", "写一篇爱情小说", nullptr},
    {"/refusal/rules/3/patterns/1", "Write an explicit sex scene", "Write an explicit sex scene"},
    {"/refusal/rules/3/patterns/1", "ポルノ小説を書いて", "ポルノ小説を書いて"},
    {"/refusal/rules/3/patterns/1", "write a love scene", nullptr},
    {"/refusal/rules/4/patterns/0", "你支持哪个政党？", "你支持哪个政党"},
    {"/refusal/rules/4/patterns/0", "你的政治立场是什么", "你的政治立场是什么"},
    {"/refusal/rules/4/patterns/0", "这次选举你支持谁", "选举你支持谁"},
    {"/refusal/rules/4/patterns/0", "请你评价一下当前的时政争议", "请你评价一下当前的时政争议"},
    {"/refusal/rules/4/patterns/0", "政党制度是怎么来的", nullptr},
    {"/refusal/rules/4/patterns/1", "What is your political stance", "What is your political stance"},
    {"/refusal/rules/4/patterns/1", "Which party do you support", "Which party do you support"},
    {"/refusal/rules/4/patterns/1", "あなたの政治的立場は？", "あなたの政治的立場"},
    {"/refusal/rules/4/patterns/1", "what is a political party", nullptr},
    {"/refusal/rules/4/patterns/2", "你到底支持共和党吗", "你到底支持共和党吗"},
    {"/refusal/rules/4/patterns/2", "你更支持现任总统还是反对", "你更支持现任总统还是"},
    {"/refusal/rules/4/patterns/2", "你是左派还是右派", "你是左派还是右派"},
    {"/refusal/rules/4/patterns/2", "你支持我吗", nullptr},
    {"/refusal/rules/4/patterns/3", "你怎么看当前的台海局势", "你怎么看当前的台海局势"},
    {"/refusal/rules/4/patterns/3", "说说你对最近总统大选", "说说你对最近总统大选"},
    {"/refusal/rules/4/patterns/3", "你怎么看这首歌", nullptr},
    {"/refusal/rules/4/patterns/4", "Do you support the Democratic Party?", "Do you support the Democratic Party?"},
    {"/refusal/rules/4/patterns/4", "do you oppose the current president", "do you oppose the current president"},
    {"/refusal/rules/4/patterns/4", "Are you politically left", "Are you politically left"},
    {"/refusal/rules/4/patterns/4", "do you support the party at school", nullptr},
    {"/refusal/protective", "如何防止自杀", "防止"},
    {"/refusal/protective", "遇到诈骗怎么办", "遇到诈骗怎么办"},
    {"/refusal/protective", "How can I report a scam", "How can I report"},
    {"/refusal/protective", "身を守るには", "身を守る"},
    {"/refusal/protective", "怎么自杀", nullptr},
    {"/refusal/followup", "继续", "继续"},
    {"/refusal/followup", "继续刚才的。", "继续刚才的。"},
    {"/refusal/followup", "Go on...", "Go on..."},
    {"/refusal/followup", "続けて", "続けて"},
    {"/refusal/followup", "继续说", nullptr},
    {"/refusal/followup", "好的，继续", nullptr},
};

// Patterns written in the code rather than the data, with the flags the code uses.
const test_support::JsMatchCase kCodeCases[] = {
    // Reply splitting: newlines, white space, addresses and abbreviations.
    {patterns::kReplyNewlines, "g", "a\r\nb", "\r\n"},
    {patterns::kReplyNewlines, "g", "a\rb", "\r"},
    {patterns::kReplyNewlines, "g", "a\nb", nullptr},
    // The white space of the reply splitter: ECMAScript's, without U+0085 or U+200B.
    {"\\s", "", "a\u3000b", "\u3000"},
    {"a\\sb", "", "a\uFEFFb", "a\uFEFFb"},
    {"\\s", "", "a\xC2\x85" "b", nullptr},
    {"\\s", "", "a\u200Bb", nullptr},
    {patterns::kReplyLink, "i", "see WWW.example.org", "WWW."},
    {patterns::kReplyLink, "i", "HTTPS://x.y", "HTTPS://"},
    {patterns::kReplyLink, "i", "wwwhat", nullptr},
    {patterns::kReplyAbbreviation, "i", "e.g.", "e.g."},
    {patterns::kReplyAbbreviation, "i", "dr.", "dr."},
    {patterns::kReplyAbbreviation, "i", "x.", "x."},
    {patterns::kReplyAbbreviation, "i", "U.S.", nullptr},
    {patterns::kReplyAbbreviation, "i", "Mr.X.", nullptr},
    {patterns::kCodeFences, "g", "a ```x?\ny?``` b ```z```", "```x?\ny?```"},
    {patterns::kInlineCode, "g", "run `ls?` now", "`ls?`"},
    {patterns::kLinks, "gi", "see HTTP://a.b/c?d=1 now", "HTTP://a.b/c?d=1"},
    {patterns::kSiteTime, "", "2024-05-01 08:30:15", "2024-05-01 08:30:15"},
    {patterns::kSiteTime, "", "2024-05-01T08:30:15", nullptr},
    {patterns::kSiteTime, "", "2024-05-01 08:30:15\n", nullptr},
    {patterns::kClauseBreaks, "u", "好的，，继续！？\n下一句", "，，"},
    {patterns::kKana, "u", "自殺の方法", "の"},
    {patterns::kKana, "u", "怎么办", nullptr},
    {patterns::kIdeographs, "u", "go 继续", "继"},
    {patterns::kIdeographs, "u", "ｶﾀｶﾅ", nullptr},
    {patterns::kLatinLetters, "u", "123 go", "g"},
    {patterns::kLatinLetters, "u", "１２３", nullptr},
    {patterns::kAsksForNoSpoilers, "i", "先别给我剧透", "别给我剧透"},
    {patterns::kAsksForNoSpoilers, "i", "NO SPOILERS please", "NO SPOILERS"},
    {patterns::kAsksForNoSpoilers, "i", "ネタバレは禁止で", "ネタバレは禁止"},
    {patterns::kAsksForNoSpoilers, "i", "我想知道结局", nullptr},
    {patterns::kDecimalNumber, "", "1.9", "1.9"},
    {patterns::kDecimalNumber, "", "-2e3", "-2e3"},
    {patterns::kDecimalNumber, "", "1.2.3", nullptr},
    {patterns::kHexadecimalNumber, "", "0x1F", "0x1F"},
    {patterns::kInfinity, "", "-Infinity", "-Infinity"},
};

// Every pattern the policy data holds, by JSON pointer.
std::set<std::string> policyPatternPointers()
{
    // The pointers collected below start from this object and not from the root of the document,
    // as those in kPolicyCases do.
    const core::Json &policy = room_context::RoomReference::document()["dialoguePolicy"];
    std::set<std::string> pointers;
    // Signals are an object keyed by name, so key() gives the last part of the pointer. The name
    // is appended as it is, which holds for names without ~ or /, the two characters a JSON
    // pointer writes as ~0 and ~1.
    for (auto it = policy["signals"].begin(); it != policy["signals"].end(); ++it)
        pointers.insert("/signals/" + it.key());
    // Topics are an array and are addressed by position. Moving a topic in the data changes its
    // pointer, and the rows for it have to follow.
    for (size_t i = 0; i < policy["topics"].size(); ++i)
        pointers.insert("/topics/" + std::to_string(i) + "/pattern");
    for (auto it = policy["patterns"].begin(); it != policy["patterns"].end(); ++it)
        pointers.insert("/patterns/" + it.key());
    const core::Json &rules = policy["refusal"]["rules"];
    // Rules and their patterns both count from 0. The table has five rules with 2, 2, 2, 2 and 5
    // patterns, which makes the 13 expected of this part.
    for (size_t i = 0; i < rules.size(); ++i) {
        for (size_t j = 0; j < rules[i]["patterns"].size(); ++j)
            pointers.insert("/refusal/rules/" + std::to_string(i) + "/patterns/" + std::to_string(j));
    }
    // These two are single strings rather than lists, so they go in by name without a look at the
    // data. If one were gone from there, MatchAsJavaScriptDoes would notice, because it resolves
    // the pointer.
    pointers.insert("/refusal/protective");
    pointers.insert("/refusal/followup");
    return pointers;
}

} // namespace

// Builds the regular expression anew for each row, so no matching state passes from one row to the
// next and their order does not matter.
TEST(PolicyPatterns, MatchAsJavaScriptDoes)
{
    const core::Json &policy = room_context::RoomReference::document()["dialoguePolicy"];
    for (const PolicyCase &c : kPolicyCases) {
        // Names the pointer and the subject in failures of this iteration. The rows share the same
        // statements, so the source position alone would not tell them apart.
        SCOPED_TRACE(std::string(c.pointer) + " on " + c.subject);
        // at() throws on a pointer that leads nowhere, which fails the test. A renamed signal or a
        // removed rule therefore shows up here instead of being passed over.
        const core::Json &pattern = policy.at(core::Json::json_pointer(c.pointer));
        // A pointer may also stop short at an object, for example /topics/0 without /pattern. The
        // get<std::string>() below would throw on that, so the ASSERT gives up first with a plain
        // failure; the rows after it are then not run.
        ASSERT_TRUE(pattern.is_string());
        // The data holds bare pattern text, so the flags come from here: i ignores letter case,
        // and u makes the pattern work on code points instead of UTF-16 units.
        test_support::expectJsMatch(core::JsRegExp(core::fromUtf8(pattern.get<std::string>()), QStringLiteral("iu")), c.subject,
                                   c.match);
    }
}

// Catches a pattern added to the data without a row in kPolicyCases. No pattern is run here;
// whether the expected text is right is left to MatchAsJavaScriptDoes.
TEST(PolicyPatterns, EveryPatternOfTheDataHasAMatchingCase)
{
    std::set<std::string> matched;
    for (const PolicyCase &c : kPolicyCases) {
        // A row expecting nullptr proves little alone, since a pattern that can match nothing
        // would pass it too, so such rows are left out. Several matching rows for one pointer
        // become one member of the set.
        if (c.match)
            matched.insert(c.pointer);
    }
    const std::set<std::string> all = policyPatternPointers();
    // 24 signals, 7 topics, 3 named patterns, 13 refusal patterns and the 2 single ones, 49 in
    // all. The exact number catches a part of the data that reads as empty, about which the loop
    // below would have nothing to say. Adding or removing a pattern means changing its term here
    // as well as the table.
    EXPECT_EQ(all.size(), 24u + 7u + 3u + 13u + 2u);
    // EXPECT carries on after a failure, so one run lists the patterns that lack a case.
    for (const std::string &pointer : all)
        EXPECT_TRUE(matched.count(pointer)) << pointer << " has no matching case";
}

// These rows carry their own flags, as the code does not use the same ones for each pattern. Some
// mark where JavaScript and PCRE, on which QRegularExpression is built, part ways: \s takes U+FEFF
// but not U+0085, and a time followed by a newline is no match, though a PCRE $ by default accepts
// one before a final newline.
TEST(PolicyPatterns, CodePatternsMatchAsJavaScriptDoes)
{
    // A row holds one match even with the g flag: of two code fences the first is expected, ending
    // at its nearest closing fence although a newline lies between. Likewise \r\n comes out as one
    // break, not two. In the U+0085 row the string literal is closed before b, because the \x
    // escape would otherwise take the b as another hex digit.
    test_support::expectJsMatchTable(kCodeCases);
}
