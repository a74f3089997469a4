/*
 * Checks the address filters and the HTML sanitizer with tables of input and expected output. The
 * address tests call the two URL functions directly, where an empty result means refusal. The
 * sanitizer tests pass HTML through the article pipeline and compare the resulting markup,
 * covering frames, removed content and the allow list in turn.
 */
#include "articles/native_article_document.h"
#include "site_shell/native_article_url.h"
#include "articles/native_bilibili_url.h"
#include "dom_tree.h"
#include "printers.h"

#include <gtest/gtest.h>

using site_shell::nativeArticleUrl;
using articles::nativeBilibiliUrl;

namespace {

using HtmlCase = ArticleCase;

// Runs a case with its source read as HTML. A case holds a label, the input and the markup
// expected back.
void expectSanitized(const HtmlCase &c)
{
    expectArticle(c, QStringLiteral("html"));
}

} // namespace

// Outer white space is trimmed and &amp; is decoded, so " /a?x=1&amp;y=2 " gives /a?x=1&y=2. A tab
// or newline is dropped at the ends but refuses the address when inside it. An address starting
// with // becomes https, while a bare a.png or ?page=2 is refused.
TEST(NativeArticleUrl, AcceptsWebAddressesAndSitePathsOnly)
{
    struct Case
    {
        const char *value;
        // Data addresses pass only with this set, and then for png and jpeg but not svg; spaces
        // within the base64 text are removed.
        bool image;
        const char *expected;
    } const cases[] = {
        {" /a?x=1&amp;y=2 ", false, "/a?x=1&y=2"},
        {"//host/p.png", false, "https://host/p.png"},
        {"HTTPS://Host/x%2F", false, "HTTPS://Host/x%2F"},
        {"http://a.example", false, "http://a.example"},
        {"mailto:a@b.example", false, ""},
        {"ftp://host/f", false, ""},
        {"javascript:alert(1)", false, ""},
        {"https:", false, ""},
        {"https:///path", false, ""},
        {"https://user:pw@host/x", false, ""},
        {"https://user@host/x", false, ""},
        {"https://host/a\tb", false, ""},
        {"https://host/a\nb", false, ""},
        {"\thttps://host/a\n", false, "https://host/a"},
        {"https://host/\x7f", false, ""},
        {"data:image/png;base64,AAAA BBBB", true, "data:image/png;base64,AAAABBBB"},
        {"DATA:image/JPEG;base64,AAAA", true, "DATA:image/JPEG;base64,AAAA"},
        {"data:image/png;base64,AAAA BBBB", false, ""},
        {"data:image/svg+xml;base64,PHN2Zz4=", true, ""},
        {"#notes", false, "#notes"},
        {"./a.png", true, "./a.png"},
        {"../up", false, "../up"},
        {"/", false, "/"},
        {"a.png", false, ""},
        {"?page=2", false, ""},
        {"", false, ""},
        {"   ", false, ""},
        {"https://host:99999999/x", false, ""},
    };
    for (const Case &c : cases) {
        // Names the input in a failure message, since the rows have no label.
        SCOPED_TRACE(c.value);
        // Qt treats a null and an empty QString as equal, so either counts as a refusal.
        EXPECT_EQ(nativeArticleUrl(QString::fromUtf8(c.value), c.image), QString::fromUtf8(c.expected));
    }
}

TEST(NativeBilibiliUrl, BuildsThePlayerAddressFromTheVideoIdOrNumber)
{
    // The order of the query is part of the expectation: page, the two fixed settings, then the
    // video.
    const QString base = QStringLiteral("https://player.bilibili.com/player.html?");
    // The page number comes from p here and from page in the player link below; without either it
    // is 1.
    EXPECT_EQ(nativeBilibiliUrl(QStringLiteral("https://www.bilibili.com/video/BV1xx411c7mD?p=3")),
              base + QStringLiteral("page=3&high_quality=1&danmaku=0&bvid=BV1xx411c7mD"));
    // An av number in the path is passed on as aid without its prefix.
    EXPECT_EQ(nativeBilibiliUrl(QStringLiteral("https://www.bilibili.com/video/av170")),
              base + QStringLiteral("page=1&high_quality=1&danmaku=0&aid=170"));
    // The BV id in the path wins over the aid in the query.
    EXPECT_EQ(nativeBilibiliUrl(QStringLiteral("https://www.bilibili.com/video/BV1xx411c7mD?aid=9")),
              base + QStringLiteral("page=1&high_quality=1&danmaku=0&bvid=BV1xx411c7mD"));
    // A player link names its video in the query "bvid", which is not itself an id.
    EXPECT_EQ(nativeBilibiliUrl(QStringLiteral("https://player.example/player.html?aid=9&amp;page=4&bvid=bv1AB")),
              base + QStringLiteral("page=4&high_quality=1&danmaku=0&bvid=bv1AB"));
    // With no id in either the path or the query there is no player address to build.
    EXPECT_EQ(nativeBilibiliUrl(QStringLiteral("https://www.bilibili.com/video/")), QString());
}

// A frame needs an absolute https address, otherwise it goes along with its content, as the "x" in
// the http case shows.
TEST(ArticleSanitizer, FramesAreHttpsOnlyWithABoundedHeight)
{
    // Heights are held between 220 and 900, so 100 becomes 220 and 2000 becomes 900. A leading
    // space and plus sign are accepted, but a percentage does not count as a number and gets the
    // default of 420, as does a missing height. The frame's own allow and sandbox attributes are
    // dropped.
    const HtmlCase cases[] = {
        {"low", "<iframe src=\"https://a.example/e\" height=\"100\" allow=\"camera\" sandbox=\"\"></iframe>",
         "<iframe src=\"https://a.example/e\" height=\"220\"></iframe>"},
        {"high", "<iframe src=\"https://a.example/e\" height=\" +2000\"></iframe>",
         "<iframe src=\"https://a.example/e\" height=\"900\"></iframe>"},
        {"percent", "<iframe src=\"https://a.example/e\" height=\"50%\"></iframe>",
         "<iframe src=\"https://a.example/e\" height=\"420\"></iframe>"},
        {"none", "<iframe src=\"https://a.example/e\" title=\"t\"></iframe>",
         "<iframe src=\"https://a.example/e\" title=\"t\" height=\"420\"></iframe>"},
        {"http", "<p>a<iframe src=\"http://a.example/e\">x</iframe></p>", "<p>a</p>"},
        {"relative", "<iframe src=\"/e\"></iframe>", ""},
        {"refused", "<iframe src=\"javascript:x\"></iframe><iframe></iframe>", ""},
    };
    for (const HtmlCase &c : cases)
        expectSanitized(c);
}

// Forms, scripts and the like vanish with their content, while a link with a refused address loses
// just the address and keeps its text.
TEST(ArticleSanitizer, ActiveContentAndBadAddressesGo)
{
    // A video counts as having an address if a source child carries one, even if that address is
    // later refused, which is why an empty source can remain. Audio and ov-media without an
    // address are removed whole. The tbody in the table output is added by HTML parsing, not by
    // the sanitizer's rules.
    const HtmlCase cases[] = {
        {"image with a refused address", "<p>a<img src=\"javascript:x\" alt=\"a\"></p>", "<p>a</p>"},
        {"image keeps a data address", "<img src=\"data:image/gif;base64,R0lG\">", "<img src=\"data:image/gif;base64,R0lG\">"},
        {"video with a source child stays",
         "<video poster=\"data:image/png;base64,AA AA\"><source src=\"https://a.example/v.mp4\"></video>",
         "<video poster=\"data:image/png;base64,AAAA\"><source src=\"https://a.example/v.mp4\"></video>"},
        {"video whose source is refused later stays without it",
         "<video><source src=\"ftp://a.example/v.mp4\"></video>", "<video><source></video>"},
        {"audio without any address", "<audio controls></audio><ov-media title=\"x\"></ov-media>", ""},
        {"mailto link keeps its text", "<a href=\"mailto:a@b.example\">mail</a>", "<a>mail</a>"},
        {"handlers and styles", "<p onclick=\"x\" ONLOAD=\"y\" onfoo=\"z\" style=\"color:red\" class=\"c\" id=\"i\" "
                                "title=\"t\" data-x=\"1\" width=\"5\">p</p>",
         "<p class=\"c\" id=\"i\" title=\"t\" data-x=\"1\" width=\"5\">p</p>"},
        {"removed attributes", "<img src=\"/a.png\" srcset=\"/b.png 2x\"><a href=\"/f\" download>f</a>",
         "<img src=\"/a.png\"><a href=\"/f\">f</a>"},
        {"form with its inputs", "<form><input name=\"a\"><button>go</button><p>in</p></form><details><summary>s"
                                 "</summary>d</details><table><tr><td>c</td></tr></table>",
         "<details><summary>s</summary>d</details><table><tbody><tr><td>c</td></tr></tbody></table>"},
        {"every removed element",
         "<script>a</script><style>b</style><object>c</object><embed><select><option>d</option></select>"
         "<textarea>e</textarea><meta><link><base><svg><text>f</text></svg><math><mi>g</mi></math>"
         "<canvas>h</canvas><noscript>i</noscript><ov-ignore>j</ov-ignore>k",
         "k"},
    };
    for (const HtmlCase &c : cases)
        expectSanitized(c);
}

// Unknown elements are replaced by their children, unlike the removed elements above, whose
// content goes too.
TEST(ArticleSanitizer, AllowListUnwrapsUnknownElementsAndDropsUnlistedAttributes)
{
    // Attributes are allowed per element: align stays on a table cell but goes from a div. The
    // content of xmp is plain text to an HTML parser, so its tags come out escaped and not as
    // elements. The vocabulary case has equal input and output, so a listed element or attribute
    // lost from the allow list shows up there.
    const HtmlCase cases[] = {
        {"unknown elements keep their content", "<custom-x><b>t</b></custom-x><font color=\"red\">f</font>",
         "<b>t</b>f"},
        {"raw text elements become text", "<xmp><b>x</b></xmp>", "&lt;b&gt;x&lt;/b&gt;"},
        {"links keep only their address", "<a href=\"https://a.example\" target=\"_blank\" rel=\"opener\" ping=\"/p\">a</a>",
         "<a href=\"https://a.example\">a</a>"},
        {"images", "<img src=\"/a.png\" alt=\"a\" loading=\"lazy\" referrerpolicy=\"unsafe-url\" height=\"4\">",
         "<img src=\"/a.png\" alt=\"a\" height=\"4\">"},
        {"frames lose their content", "<iframe src=\"https://a.example/e\" name=\"n\">&lt;b&gt;</iframe>",
         "<iframe src=\"https://a.example/e\" height=\"420\"></iframe>"},
        {"the dialect's vocabulary stays",
         "<ov-math data-display=\"true\">x</ov-math><ov-spoiler>s</ov-spoiler>"
         "<ov-media src=\"/v.mp4\" title=\"t\" data-kind=\"video\" data-description=\"d\"></ov-media>"
         "<pre data-metadata=\"m\"><code class=\"language-cpp\">c</code></pre><ol start=\"3\"><li>x</li></ol>"
         "<table><tbody><tr><td align=\"center\">c</td></tr></tbody></table><abbr title=\"T\">A</abbr>",
         "<ov-math data-display=\"true\">x</ov-math><ov-spoiler>s</ov-spoiler>"
         "<ov-media src=\"/v.mp4\" title=\"t\" data-kind=\"video\" data-description=\"d\"></ov-media>"
         "<pre data-metadata=\"m\"><code class=\"language-cpp\">c</code></pre><ol start=\"3\"><li>x</li></ol>"
         "<table><tbody><tr><td align=\"center\">c</td></tr></tbody></table><abbr title=\"T\">A</abbr>"},
        {"unlisted attributes of allowed elements",
         "<div contenteditable=\"true\" align=\"center\" lang=\"en\">d</div><blockquote cite=\"javascript:x\">q</blockquote>",
         "<div lang=\"en\">d</div><blockquote>q</blockquote>"},
    };
    for (const HtmlCase &c : cases)
        expectSanitized(c);
}
