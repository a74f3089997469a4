/*
 * Checks two shortcuts around a full HTML parse: readSerializedFragment, which reads HTML text
 * quickly or returns null, and settleAsReadBack, which says whether the tree of a parse may serve
 * as the tree of its own HTML. Both are held against parseHtmlFragment, by tree dump and by
 * serialized text. Since the helpers accept a declined shortcut, the tests add demands of their
 * own: fixed articles must be taken, a list of awkward fragments must be declined, and more than
 * half of 3000 random documents must go through.
 */
#include "articles/html_fragment.h"
#include "articles/native_article_document.h"
#include "articles/serialized_fragment.h"
#include "dom_tree.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

using articles::buildNativeArticle;
using articles::parseHtmlFragment;
using articles::readSerializedFragment;

namespace {

// Compares both the dump and the serialized text, and prints the HTML on a mismatch, which is how
// the random test shows the document that failed.
void expectSameTree(const articles::DomNode &tree, const QString &html)
{
    const auto full = parseHtmlFragment(html);
    EXPECT_EQ(domTree(tree), domTree(*full)) << html.toStdString();
    EXPECT_EQ(articles::serializeFragment(tree), articles::serializeFragment(*full)) << html.toStdString();
}

// The quick reading, where it reads html at all, builds what the full parser builds, down to
// attribute order.
void expectQuickReadingMatches(const QString &html)
{
    // A null result passes silently here, so a caller that needs the quick path taken has to check
    // for that itself.
    if (const auto quick = readSerializedFragment(html))
        expectSameTree(*quick, html);
}

// A parse's own tree, where it may stand for reading its HTML back, is what the parser builds.
// Whether it may.
bool expectSettledTreeMatches(const QString &source, const QString &format)
{
    std::unique_ptr<articles::DomNode> tree;
    const QString html = buildNativeArticle(source, format, &tree).html;
    // Asked first: on a refusal the tree may differ from the parser's, so nothing is compared and
    // the caller learns of it from the false.
    if (!articles::settleAsReadBack(*tree))
        return false;
    expectSameTree(*tree, html);
    return true;
}

} // namespace

TEST(SerializedFragment, ReadsArticlesQuicklyAndAsTheParserDoes)
{
    const char *sources[] = {
        "# T\n\nSome *em* **strong** [l](https://a.example/?a=1&b=\"2\") & <b> a\u00a0b $x<y$ ==m== H~2~O x^2^",
        "- [x] a\n- b `c`\n\n1. one\n2. two\n\n> [!NOTE]\n> q",
        "| a | b |\n|:-|-:|\n| 1 | *2* |",
        "```cpp title=\"x.cpp\"\n\nint a;\n```\n\n    indented\n\n:::tip T\nin\n:::\n\n$$\n\\int x\n$$",
        "a^[inline *note*] b[^1]\n\n[^1]: The note.",
        "::media[M](https://a.example/m.mp4 \"v\")\n\n*[HTML]: Hyper\n\nHTML here",
    };
    for (const char *source : sources) {
        SCOPED_TRACE(source);
        const QString html = buildNativeArticle(QString::fromUtf8(source), QStringLiteral("markdown")).html;
        // Needed before the comparison, which would pass without checking anything if the quick
        // reading declined.
        ASSERT_NE(readSerializedFragment(html), nullptr) << html.toStdString();
        expectQuickReadingMatches(html);
        EXPECT_TRUE(expectSettledTreeMatches(QString::fromUtf8(source), QStringLiteral("markdown")));
    }
}

// Where a parser closes, moves, drops or rewrites something, the quick reading declines.
TEST(SerializedFragment, LeavesWhatAParserRebuildsToTheParser)
{
    // In "a\x01 b" the space ends the hex escape; without it the b would be read as a hex digit,
    // giving the one character 0x1b. The table row without a tbody is listed because the HTML
    // parser inserts one, so the tags as written do not give its tree.
    const char *declined[] = {
        "<p>a<div>b</div></p>",
        "<p><table></table></p>",
        "<p>a<hr>b</p>",
        "<a href=\"x\"><a href=\"y\">z</a></a>",
        "<h2>a<h3>b</h3></h2>",
        "<ul><li>a<li>b</li></li></ul>",
        "<dl><dd>a<dt>b</dt></dd></dl>",
        "<table><tr><td>a</td></tr></table>",
        "<table>a</table>",
        "<table><tbody> </tbody></table>",
        "<td>a</td>",
        "<ruby>a<rt>b</rt></ruby>",
        "<iframe src=\"https://a.example\">x</iframe>",
        "<br></br>",
        "<b>a</i>",
        "<b>a",
        "a &copy; b",
        "a\rb",
        "a\x01 b",
        "<!-- c -->",
        "<span class='x'>a</span>",
        "<SPAN>a</SPAN>",
        "<font>a</font>",
    };
    for (const char *html : declined) {
        SCOPED_TRACE(html);
        EXPECT_EQ(readSerializedFragment(QString::fromUtf8(html)), nullptr);
    }
    // The same on a parse's own tree: whitespace the parser keeps in a table body, a ruby text.
    for (const char *html : {"<table><tbody> <tr><td>a</td></tr></tbody></table>", "<ruby>a<rt>b</rt></ruby>"}) {
        SCOPED_TRACE(html);
        EXPECT_FALSE(expectSettledTreeMatches(QString::fromUtf8(html), QStringLiteral("html")));
    }
}

// Random dialect text and random tags, through the whole parse and as raw HTML.
TEST(SerializedFragment, RandomDocumentsReadAsTheParserReadsThem)
{
    const QStringList pieces = {
        QStringLiteral("word "), QStringLiteral("\n"), QStringLiteral("\n\n"), QStringLiteral("*"),
        QStringLiteral("**"), QStringLiteral("`"), QStringLiteral("> "), QStringLiteral("- "), QStringLiteral("1. "),
        QStringLiteral("| a | b |\n|-|-|\n| c | d |\n"), QStringLiteral("```\n"), QStringLiteral("$x$"),
        QStringLiteral("$$\n"), QStringLiteral(":::note\n"), QStringLiteral(":::\n"), QStringLiteral("[^1]"),
        QStringLiteral("[^1]: n\n"), QStringLiteral("^[n]"), QStringLiteral("==m=="), QStringLiteral("&"),
        QStringLiteral("&amp;"), QStringLiteral("\u00a0"), QStringLiteral("\""), QStringLiteral("[l](#x)"),
        QStringLiteral("<p>"), QStringLiteral("</p>"), QStringLiteral("<div>"), QStringLiteral("</div>"),
        QStringLiteral("<table>"), QStringLiteral("<tr>"), QStringLiteral("<td>"), QStringLiteral("</td>"),
        QStringLiteral("<li>"), QStringLiteral("<a href=\"x\">"), QStringLiteral("</a>"), QStringLiteral("<pre>"),
        QStringLiteral("</pre>"), QStringLiteral("<h2>"), QStringLiteral("<em>"), QStringLiteral("</em>")};
    // A fixed seed gives the same 3000 documents on each run, so a failure can be repeated.
    QRandomGenerator random(29);
    int quick = 0;
    int settled = 0;
    for (int i = 0; i < 3000; ++i) {
        QString source;
        for (int k = 1 + random.bounded(30); k > 0; --k)
            source += pieces.at(random.bounded(pieces.size()));
        // Odd rounds are HTML, so each format gets 1500 documents; the counts below must exceed
        // 1500, which neither format can reach alone.
        const bool html = i % 2 == 1;
        const QString format = html ? QStringLiteral("html") : QStringLiteral("markdown");
        const QString serialized = buildNativeArticle(source, format).html;
        quick += readSerializedFragment(serialized) != nullptr;
        expectQuickReadingMatches(serialized);
        settled += expectSettledTreeMatches(source, format);
        // The raw pieces reach the quick reading here without a parse having put them in order
        // first, so unclosed and misnested tags are tried too.
        if (html)
            expectQuickReadingMatches(source);
    }
    // Most of them take the quick ways; the comparisons above are not left to the fallback.
    EXPECT_GT(quick, 1500);
    EXPECT_GT(settled, 1500);
}
