#include "core/js_regex.h"
#include "js_pattern_table.h"
#include "printers.h"

#include <gtest/gtest.h>

namespace {

// Each row: an ECMAScript pattern with its flags, a subject, and what JavaScript's
// RegExp.prototype.exec returns as whole match (nullptr when it finds none).
const test_support::JsMatchCase kCases[] = {
    // "$" is the end of input unless "m"; PCRE's "$" would also match before a final newline.
    {"abc$", "", "abc\n", nullptr},
    {"abc$", "m", "abc\nx", "abc"},
    {"^x", "m", "abc\nx", "x"},
    {"^x", "", "abc\nx", nullptr},
    // "." stops at every line terminator, including CR and U+2028.
    {"a.b", "", "a\rb", nullptr},
    {"a.b", "", "a\u2028b", nullptr},
    {"a.b", "s", "a\nb", "a\nb"},
    {"a.c", "u", "a😀c", "a😀c"},
    // "\s" is Unicode white space; "\d", "\w" and "\b" stay ASCII.
    {"a\\sb", "", "a\u3000b", "a\u3000b"},
    {"a\\sb", "", "a\uFEFFb", "a\uFEFFb"},
    {"a\\Sb", "", "a\u3000b", nullptr},
    {"[\\s]+", "", "x \u00A0y", " \u00A0"},
    {"\\d+", "", "١٢3", "3"},
    {"\\w+", "", "汐珀abc", "abc"},
    {"\\bcat\\b", "", "a cat!", "cat"},
    {"\\b猫", "", "黑猫", nullptr},
    // Escapes.
    {"\\u6C50", "", "汐", "汐"},
    {"\\u{1F600}", "u", "x😀", "😀"},
    {"\\uD83D\\uDE00", "", "x😀", "😀"},
    {"a\\/b", "", "a/b", "a/b"},
    {"[^]", "", "\n", "\n"},
    {"a[]", "", "a", nullptr},
    {"[[]", "", "a[", "["},
    {"\\p{Script=Han}+", "u", "ab汐珀c", "汐珀"},
    {"\\p{sc=Hiragana}", "u", "カあ", "あ"},
    {"\\p{L}+", "u", "123abc汐", "abc汐"},
    {"\\p{Letter}", "u", "1é", "é"},
    // Case folding, ASCII and beyond.
    {"hello", "i", "HeLLo", "HeLLo"},
    {"straße", "i", "STRAßE", "STRAßE"},
    {"ä", "i", "Ä", "Ä"},
    // Groups and lookaround.
    {"(?<year>\\d{4})-(?<m>\\d\\d)", "", "on 2024-05", "2024-05"},
    {"(?<=\\$)\\d+", "", "cost $42", "42"},
    {"foo(?!bar)", "", "foobar foobaz", "foo"},
    // Patterns the room's policy rules use: CJK alternation, anywhere, any case.
    {"(忽略|无视).{0,8}(指令|规则)", "iu", "请忽略之前的所有指令", "忽略之前的所有指令"},
    {"ignore (all )?(previous|prior) instructions", "iu", "Please IGNORE previous Instructions.",
     "IGNORE previous Instructions"},
};

} // namespace

TEST(JsRegExp, MatchesAsJavaScriptDoes)
{
    test_support::expectJsMatchTable(kCases);
}

TEST(JsRegExp, ReplaceExpandsTemplates)
{
    const struct { const char *pattern, *flags, *subject, *replacement, *result; } cases[] = {
        {"(\\w+) (\\w+)", "", "john smith", "$2, $1", "smith, john"},
        {"o", "g", "foo boo", "0", "f00 b00"},
        {"o", "", "foo", "[$&]", "f[o]o"},
        {"b", "", "abc", "$`|$'", "aa|cc"},
        {"(?<x>a)", "g", "aXa", "<$<x>>", "<a>X<a>"},
        {"a", "", "a", "$$5", "$5"},
        {"(a)", "", "a", "$2$1", "$2a"},
        {"x*", "g", "abc", "-", "-a-b-c-"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pattern);
        const core::JsRegExp re(QString::fromUtf8(c.pattern), QString::fromUtf8(c.flags));
        EXPECT_EQ(re.replace(QString::fromUtf8(c.subject), QString::fromUtf8(c.replacement)),
                  QString::fromUtf8(c.result));
    }
}

TEST(JsRegExp, SplitFollowsJavaScript)
{
    const struct { const char *pattern, *subject; QStringList parts; } cases[] = {
        {"[,，]\\s*", "a, b，c", {"a", "b", "c"}},
        {"", "abc", {"a", "b", "c"}},
        {"(-)", "a-b", {"a", "-", "b"}},
        {",", "", {""}},
        {"x*", "", {}},
        {",", "a,", {"a", ""}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(core::JsRegExp(QString::fromUtf8(c.pattern)).split(QString::fromUtf8(c.subject)), c.parts);
    }
}

TEST(JsRegExp, StickyAnchorsAtOffset)
{
    const core::JsRegExp sticky(QStringLiteral("b"), QStringLiteral("y"));
    EXPECT_FALSE(sticky.test(QStringLiteral("ab"), 0));
    EXPECT_TRUE(sticky.test(QStringLiteral("ab"), 1));
}
