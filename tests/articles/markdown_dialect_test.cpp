/*
 * Runs tables of Markdown sources through the article builder and compares the resulting HTML with
 * what each row expects. Every row goes through expectDialect, which fixes the format to Markdown
 * and leaves the comparison to expectArticle. That parses both sides into indented trees, so
 * attribute order and the spelling of entities do not matter, while text, blanks and nesting do.
 * The expected column is the final document, after section ids have been added and unwanted frames
 * removed, not the raw output of the Markdown step.
 */
#include "articles/native_article_document.h"
#include "dom_tree.h"
#include "printers.h"

#include <gtest/gtest.h>

using articles::buildNativeArticle;

namespace {

using DialectCase = ArticleCase;

// Builds without the document cache, so rows cannot influence each other through stored results. A
// mismatch is a non-fatal failure that carries the row's name, and the rows after it still run.
void expectDialect(const DialectCase &c)
{
    expectArticle(c, QStringLiteral("markdown"));
}

// Precedence and fallbacks of the inline rules. A dollar pair is math only if its content does not
// end in a blank, so in "$5 and $6" the candidate "5 and " stays text. A tilde pair is a subscript
// in "H~2~O" but a strikethrough once it holds a blank. An unknown mark kind falls back to primary
// and leaves its braces as text. Mark content is parsed again, whereas spoiler content is kept as
// typed, even the backslash that stops "\]" from closing it. In the last row the first and third
// paragraphs are both nine characters long and must still keep their own content.
const DialectCase kMathAndScripts[] = {
    {"inline math", "$x^2$", "<p><ov-math data-display=\"false\">x^2</ov-math></p>"},
    {"dollar amounts", "$5 and $6", "<p>$5 and $6</p>"},
    {"math ending in a blank", "$x $", "<p>$x $</p>"},
    {"math beats emphasis", "$a*b*c$", "<p><ov-math data-display=\"false\">a*b*c</ov-math></p>"},
    {"code span beats math", "`$x$`", "<p><code>$x$</code></p>"},
    {"one-line display math", "$$E=mc^2$$", "<ov-math data-display=\"true\">E=mc^2</ov-math>"},
    {"dollars ending a paragraph", "costs 5$$", "<p>costs 5$$</p>"},
    {"unclosed display math", "$$\nx", "<p>$$<br>x</p>"},
    {"display math block", "$$\n a\nb \n$$", "<ov-math data-display=\"true\"> a\nb </ov-math>"},
    {"indented display math is not code", "    $$a+b$$", "<ov-math data-display=\"true\">a+b</ov-math>"},
    {"display math ends a paragraph", "text\n$$y$$\nmore",
     "<p>text</p><ov-math data-display=\"true\">y</ov-math><p>more</p>"},
    {"subscript", "H~2~O", "<p>H<sub>2</sub>O</p>"},
    {"superscript", "x^2^", "<p>x<sup>2</sup></p>"},
    {"double tilde strikethrough", "~~gone~~", "<p><del>gone</del></p>"},
    {"single tilde with a blank is strikethrough", "~a b~", "<p><del>a b</del></p>"},
    {"mark", "==hi==", "<p><mark class=\"markdown-mark-primary\">hi</mark></p>"},
    {"mark of a kind", "==hi=={.error}", "<p><mark class=\"markdown-mark-error\">hi</mark></p>"},
    {"mark of an unknown kind", "==hi=={.other}", "<p><mark class=\"markdown-mark-primary\">hi</mark>{.other}</p>"},
    {"mark content is parsed again", "==*a* $b$==",
     "<p><mark class=\"markdown-mark-primary\"><em>a</em> <ov-math data-display=\"false\">b</ov-math></mark></p>"},
    {"spoiler is plain text", ":spoiler[*x* \\] y]", "<p><ov-spoiler>*x* \\] y</ov-spoiler></p>"},
    {"every newline is a break", "a\nb  \nc", "<p>a<br>b<br>c</p>"},
    {"paragraphs of one length", "$a$ ==x==\n\n:spoiler[b]\n\n$c$ ==y==",
     "<p><ov-math data-display=\"false\">a</ov-math> <mark class=\"markdown-mark-primary\">x</mark></p>"
     "<p><ov-spoiler>b</ov-spoiler></p>"
     "<p><ov-math data-display=\"false\">c</ov-math> <mark class=\"markdown-mark-primary\">y</mark></p>"},
};

// How containers open, close and get their titles. A closing line ends only the innermost
// container: in the nested row the first one closes the tip, "c" still belongs to the warning, and
// the second closes that. Without a closing line the container takes everything to the end, blank
// lines included. Colon lines inside a code fence are plain code. A missing title becomes the kind
// with a capital, note giving "Note", while a gallery drops even a given one. Alerts carry both
// the alert and the callout classes, and an unknown kind such as FOO leaves an ordinary quote.
const DialectCase kContainers[] = {
    {"note with its default title", ":::note\nbody\n:::",
     "<div class=\"markdown-callout markdown-callout-note\"><p class=\"markdown-callout-title\">Note</p><p>body</p></div>"},
    {"title after a blank, in brackets", ":::warning [Careful]\nx\n:::",
     "<div class=\"markdown-callout markdown-callout-warning\"><p class=\"markdown-callout-title\">Careful</p><p>x</p></div>"},
    {"title in brackets", ":::warning[Careful]\nx\n:::",
     "<div class=\"markdown-callout markdown-callout-warning\"><p class=\"markdown-callout-title\">Careful</p><p>x</p></div>"},
    {"nested container needs two closing lines", ":::warning\na\n:::tip\nb\n:::\nc\n:::\nafter",
     "<div class=\"markdown-callout markdown-callout-warning\"><p class=\"markdown-callout-title\">Warning</p><p>a</p>"
     "<div class=\"markdown-callout markdown-callout-tip\"><p class=\"markdown-callout-title\">Tip</p><p>b</p></div>"
     "<p>c</p></div><p>after</p>"},
    {"unclosed container runs to the end", ":::info\na\n\n# h",
     "<div class=\"markdown-callout markdown-callout-info\"><p class=\"markdown-callout-title\">Info</p><p>a</p><h1>h</h1></div>"},
    {"colons inside a fence neither close nor nest", ":::note\n```\n:::\n:::tip\n```\nx\n:::",
     "<div class=\"markdown-callout markdown-callout-note\"><p class=\"markdown-callout-title\">Note</p>"
     "<pre><code>:::\n:::tip\n</code></pre><p>x</p></div>"},
    {"details", ":::details More\n**b**\n:::",
     "<details><summary>More</summary><p><strong>b</strong></p></details>"},
    {"gallery shows no title", ":::gallery Shots\n![a](https://a.example/a.png)\n:::",
     "<div class=\"markdown-gallery\"><p><img src=\"https://a.example/a.png\" alt=\"a\"></p></div>"},
    {"container ends a paragraph", "text\n:::tip\nx\n:::",
     "<p>text</p><div class=\"markdown-callout markdown-callout-tip\"><p class=\"markdown-callout-title\">Tip</p><p>x</p></div>"},
    {"container in a quote", "> :::note\n> x\n> :::",
     "<blockquote><div class=\"markdown-callout markdown-callout-note\"><p class=\"markdown-callout-title\">Note</p>"
     "<p>x</p></div></blockquote>"},
    {"alert", "> [!WARNING]\n> text",
     "<div class=\"markdown-alert markdown-alert-warning markdown-callout markdown-callout-warning\">"
     "<p class=\"markdown-alert-title\">Warning</p><p>text</p></div>"},
    {"alert with escaped brackets, any case", "> \\[!note\\]\n> text",
     "<div class=\"markdown-alert markdown-alert-note markdown-callout markdown-callout-note\">"
     "<p class=\"markdown-alert-title\">Note</p><p>text</p></div>"},
    {"not an alert", "> [!FOO]\n> text", "<blockquote><p>[!FOO]<br>text</p></blockquote>"},
};

// The quoted part of a directive serves two purposes. For media it is always the description, and
// also the kind when it reads "video"; "My song" leaves the kind empty and, with no label, becomes
// the title. For iframe "600" becomes both title and height, and 420 is the height when none is
// given. Directive names ignore case. The bilibili address is rebuilt from its parts, so p=2 turns
// into page=2 and the id into bvid. Frames over http, or without a video id, leave an empty
// document. A written iframe tag keeps its address and label but loses allow and onload.
const DialectCase kMedia[] = {
    {"media with a label", "::media[Clip](https://a.example/v.mp4 \"video\")",
     "<ov-media src=\"https://a.example/v.mp4\" title=\"Clip\" data-kind=\"video\" data-description=\"video\"></ov-media>"},
    {"media without a label", "::media[](https://a.example/s.mp3 'My song')",
     "<ov-media src=\"https://a.example/s.mp3\" title=\"My song\" data-kind=\"\" data-description=\"My song\"></ov-media>"},
    {"iframe directive", "::iframe[](https://a.example/e \"600\")",
     "<iframe src=\"https://a.example/e\" title=\"600\" height=\"600\"></iframe>"},
    {"iframe directive over http is removed", "::iframe[](http://a.example/e \"600\")", ""},
    {"bilibili without a video id", "::bilibili[](https://www.bilibili.com/video/)", ""},
    {"bilibili", "::BiliBili[Talk](https://www.bilibili.com/video/BV1xx411c7mD?p=2)",
     "<iframe src=\"https://player.bilibili.com/player.html?page=2&amp;high_quality=1&amp;danmaku=0&amp;bvid=BV1xx411c7mD\""
     " title=\"Talk\" height=\"420\"></iframe>"},
    {"iframe tag line", "<iframe src=\"https://a.example/e\" aria-label=\"Map\" allow=\"camera\" onload=\"x()\"></iframe>",
     "<iframe src=\"https://a.example/e\" title=\"Map\" height=\"420\"></iframe>"},
    {"single colon stays literal", ":media[*x*](y)", "<p>:media[*x*](y)</p>"},
    {"unterminated iframe tag", "<iframe src=\"https://a.example/e\">", "<p>&lt;iframe src=\"https://a.example/e\"&gt;</p>"},
    {"media line in a list", "- ::media[M](https://a.example/m.mp4 \"video\")",
     "<ul><li><ov-media src=\"https://a.example/m.mp4\" title=\"M\" data-kind=\"video\" data-description=\"video\">"
     "</ov-media></li></ul>"},
};

// Abbreviations match whole words only, so "HTML5" and "xHTML" stay bare, and a definition inside
// a fence or a quote defines nothing; the one in the quote still disappears and leaves the quote
// empty. Inline and labelled footnotes count together in order of reference: the inline one is 1
// and "x" is 2. Labels ignore case, so "Café" and "CAFÉ" share note 1. The second reference gets
// the suffix -2 to keep its id unique, and the note then holds one back link per reference.
const DialectCase kAbbreviationsAndFootnotes[] = {
    {"abbreviation", "*[HTML]: Hyper Text Markup Language\nHTML and HTML5 and xHTML.",
     "<p><abbr title=\"Hyper Text Markup Language\">HTML</abbr> and HTML5 and xHTML.</p>"},
    {"definition in a fence defines nothing", "```\n*[CSS]: Sheets\n```\nCSS",
     "<pre><code>*[CSS]: Sheets\n</code></pre><p>CSS</p>"},
    {"definition in a quote vanishes without defining", "> *[W3C]: Web\n\nW3C", "<blockquote></blockquote><p>W3C</p>"},
    {"inline and labelled footnotes share one numbering", "Text^[a note] more[^x]\n\n[^x]: other",
     "<p>Text<sup class=\"footnote-ref\"><a id=\"article-footnote-1-ref\" href=\"#article-footnote-1\">1</a></sup>"
     " more<sup class=\"footnote-ref\"><a href=\"#article-footnote-2\" id=\"fnref-x\">2</a></sup></p>"
     "<section class=\"footnotes\"><ol><li id=\"article-footnote-1\"><p>a note</p>"
     "<a href=\"#article-footnote-1-ref\" class=\"footnote-backref\">↩</a></li>"
     "<li id=\"article-footnote-2\"><p>other <a href=\"#fnref-x\" class=\"footnote-backref\">↩</a></p></li></ol></section>"},
    {"a footnote referenced twice", "a[^Café] b[^CAFÉ]\n\n[^café]: n",
     "<p>a<sup class=\"footnote-ref\"><a href=\"#article-footnote-1\" id=\"fnref-caf%C3%A9\">1</a></sup>"
     " b<sup class=\"footnote-ref\"><a href=\"#article-footnote-1\" id=\"fnref-caf%C3%A9-2\">1</a></sup></p>"
     "<section class=\"footnotes\"><ol><li id=\"article-footnote-1\"><p>n "
     "<a href=\"#fnref-caf%C3%A9\" class=\"footnote-backref\">↩</a> "
     "<a href=\"#fnref-caf%C3%A9-2\" class=\"footnote-backref\">↩</a><sup class=\"footnote-ref\">2</sup></p></li>"
     "</ol></section>"},
    {"unreferenced definition is left out", "text\n\n[^u]: unused", "<p>text</p>"},
};

// Standard constructs together with the places where the dialect departs from them. Raw HTML is
// escaped rather than passed through, and emphasis between the tags still works. A www address
// gains http, while a mail address becomes an anchor without href. Table rows are fitted to the
// three header columns: a row with one cell gets two empty ones, and the fourth cell of a longer
// row is dropped. The task class sits on the list item in a tight list but on its paragraph in a
// loose one. In a fence's info string the first word is the language and the rest becomes
// metadata.
const DialectCase kCommonMark[] = {
    {"raw HTML block stays text and the lines after keep their Markdown", "<div>\n*a*\n</div>",
     "<p>&lt;div&gt;<br><em>a</em><br>&lt;/div&gt;</p>"},
    {"raw inline HTML stays text", "<b>x</b> and <!-- c -->", "<p>&lt;b&gt;x&lt;/b&gt; and &lt;!-- c --&gt;</p>"},
    {"autolinks", "<https://a.example/x> www.b.example mail@c.example",
     "<p><a href=\"https://a.example/x\">https://a.example/x</a> <a href=\"http://www.b.example\">www.b.example</a>"
     " <a>mail@c.example</a></p>"},
    {"emphasis", "*a* __b__ ***c***", "<p><em>a</em> <strong>b</strong> <em><strong>c</strong></em></p>"},
    {"references", "[x][r] ![i][r]\n\n[r]: /p \"T\"",
     "<p><a href=\"/p\" title=\"T\">x</a> <img src=\"/p\" alt=\"i\" title=\"T\"></p>"},
    {"entities", "&copy; &#169; &amp; \"q\"", "<p>© © &amp; \"q\"</p>"},
    {"ordered list with start", "3. a\n4. b", "<ol start=\"3\"><li>a</li><li>b</li></ol>"},
    {"tight task list", "- [x] done\n- [ ] open",
     "<ul class=\"contains-task-list\"><li class=\"task-list-item markdown-task\"><span class=\"markdown-task-check\">☑ </span>done</li>"
     "<li class=\"task-list-item markdown-task\"><span class=\"markdown-task-check\">☐ </span>open</li></ul>"},
    {"loose task list", "- [X] a\n\n- b",
     "<ul class=\"contains-task-list\"><li class=\"task-list-item\"><p class=\"markdown-task\">"
     "<span class=\"markdown-task-check\">☑ </span>a</p></li><li><p>b</p></li></ul>"},
    {"nested list", "- a\n  - b", "<ul><li>a<ul><li>b</li></ul></li></ul>"},
    {"table", "| a | b | c |\n|:-|:-:|-:|\n| 1 |\n| 1 | 2 | 3 | 4 |",
     "<table><thead><tr><th align=\"left\">a</th><th align=\"center\">b</th><th align=\"right\">c</th></tr></thead>"
     "<tbody><tr><td align=\"left\">1</td><td align=\"center\"></td><td align=\"right\"></td></tr>"
     "<tr><td align=\"left\">1</td><td align=\"center\">2</td><td align=\"right\">3</td></tr></tbody></table>"},
    {"dialect inlines in cells", "| $x$ | ==m== |\n|-|-|\n| H~2~O | :spoiler[s] |",
     "<table><thead><tr><th><ov-math data-display=\"false\">x</ov-math></th><th><mark class=\"markdown-mark-primary\">m</mark>"
     "</th></tr></thead><tbody><tr><td>H<sub>2</sub>O</td><td><ov-spoiler>s</ov-spoiler></td></tr></tbody></table>"},
    {"table without body rows", "| a |\n|---|", "<table><thead><tr><th>a</th></tr></thead></table>"},
    {"fenced code with metadata", "```cpp title=\"a.cpp\" {1}\nint x;\n```",
     "<pre data-metadata=\"title=&quot;a.cpp&quot; {1}\"><code class=\"language-cpp\">int x;\n</code></pre>"},
    {"headings get no ids of their own", "# A\n\nB\n---\n#### C", "<h1>A</h1><h2 id=\"article-section-1\">B</h2><h4>C</h4>"},
    {"thematic break and quote", "> q\n\n***", "<blockquote><p>q</p></blockquote><hr>"},
    {"images keep plain alt text", "![a *b* `c`](/i.png)", "<p><img src=\"/i.png\" alt=\"a b c\"></p>"},
};

} // namespace

TEST(MarkdownDialect, MathScriptsMarksAndSpoilers)
{
    // The rows do not depend on each other, so they can be reordered or extended freely.
    for (const DialectCase &c : kMathAndScripts)
        expectDialect(c);
}

TEST(MarkdownDialect, ContainersAndAlerts)
{
    for (const DialectCase &c : kContainers)
        expectDialect(c);
}

TEST(MarkdownDialect, MediaLines)
{
    // An empty expected string is a real check here: the directive must vanish without leaving
    // even an empty paragraph.
    for (const DialectCase &c : kMedia)
        expectDialect(c);
}

TEST(MarkdownDialect, AbbreviationsAndFootnotes)
{
    // Footnote numbers and ids start afresh in every row, because each row builds a document of
    // its own.
    for (const DialectCase &c : kAbbreviationsAndFootnotes)
        expectDialect(c);
}

TEST(MarkdownDialect, CommonMarkAndGitHubConstructs)
{
    for (const DialectCase &c : kCommonMark)
        expectDialect(c);
}

TEST(MarkdownDialect, RawHtmlIsOnlyHtmlInTheHtmlFormat)
{
    // The same source goes through both formats; in HTML the b element survives as an element.
    EXPECT_EQ(domTree(buildNativeArticle(QStringLiteral("<b>x</b>"), QStringLiteral("html")).html),
              domTree(QStringLiteral("<b>x</b>")));
    // In Markdown it must come out as visible text in a paragraph.
    EXPECT_EQ(domTree(buildNativeArticle(QStringLiteral("<b>x</b>"), QStringLiteral("markdown")).html),
              domTree(QStringLiteral("<p>&lt;b&gt;x&lt;/b&gt;</p>")));
}
