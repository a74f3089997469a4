/*
 * Checks the whole article document: its HTML, its list of headings, its ids and the cache in
 * front of the builder. The first tests call buildNativeArticle, which parses afresh each time.
 * The cache tests call parseNativeArticle and compare shared pointers, so equal means the stored
 * document came back and unequal means it was built again. They all work on the one cache that
 * documentCache returns, so entries from earlier tests may still be there, and each test either
 * uses sources of its own or measures the state before it acts.
 */
#include "articles/article_document_cache.h"
#include "articles/article_markdown.h"
#include "articles/native_article_document.h"
#include "dom_tree.h"
#include "printers.h"

#include <gtest/gtest.h>

using articles::ArticleDocumentCache;
using articles::buildNativeArticle;
using articles::documentCache;
using articles::NativeArticleHeading;
using articles::parseNativeArticle;

namespace {

const QString kMarkdown = QStringLiteral("markdown");
const QString kHtml = QStringLiteral("html");

// A source no other test parses.
QString uniqueSource(const QString &tag)
{
    // The number goes up over the whole run, so two tests with the same tag still get different
    // keys, such as "lru 1" and "lru 2".
    static int counter = 0;
    return QStringLiteral("%1 %2").arg(tag).arg(++counter);
}

} // namespace

TEST(NativeArticleDocument, EmptySourceGivesAnEmptyDocument)
{
    for (const QString &format : {kMarkdown, kHtml}) {
        const auto document = buildNativeArticle(QString(), format);
        EXPECT_TRUE(document.html.isEmpty());
        EXPECT_TRUE(document.headings.isEmpty());
        EXPECT_TRUE(document.ids.isEmpty());
    }
}

TEST(NativeArticleDocument, HeadingsAreNumberedInDocumentOrderWhereverTheyStand)
{
    // Covers a callout, a details block, a quote and a footnote. F is level 4 and gets no entry,
    // and "C *c*" is listed as its plain text "C c".
    const auto document = buildNativeArticle(
        QStringLiteral("## A\n\n:::note\n## B\n:::\n\n:::details\n### C *c*\n:::\n\n> ## D\n\nx[^f]\n\n[^f]: ## E\n\n#### F"),
        kMarkdown);
    const QList<NativeArticleHeading> expected = {
        {QStringLiteral("article-section-1"), QStringLiteral("A"), 2},
        {QStringLiteral("article-section-2"), QStringLiteral("B"), 2},
        {QStringLiteral("article-section-3"), QStringLiteral("C c"), 3},
        {QStringLiteral("article-section-4"), QStringLiteral("D"), 2},
        {QStringLiteral("article-section-5"), QStringLiteral("E"), 2},
    };
    // Fatal, because the loop below would otherwise index past the end of a shorter list.
    ASSERT_EQ(document.headings.size(), expected.size()) << document.html.toStdString();
    for (qsizetype i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(document.headings[i].id, expected[i].id);
        EXPECT_EQ(document.headings[i].text, expected[i].text);
        EXPECT_EQ(document.headings[i].level, expected[i].level);
    }
    // Ids follow the finished document, not the source: footnotes move to the end, so the
    // reference comes first, then the note, then heading E inside it.
    EXPECT_EQ(document.ids, (QStringList{QStringLiteral("article-section-1"), QStringLiteral("article-section-2"),
                                         QStringLiteral("article-section-3"), QStringLiteral("article-section-4"),
                                         QStringLiteral("fnref-f"), QStringLiteral("article-footnote-1"),
                                         QStringLiteral("article-section-5")}));
}

TEST(NativeArticleDocument, IdsAreRenumberedAndDeduplicatedInHtml)
{
    // The paragraph already holds the id that the second heading would get. The first holder keeps
    // it, so the h3 has no attribute while its list entry still names article-section-2. The h2
    // loses its own "intro", and repeated or empty ids are dropped.
    const auto document = buildNativeArticle(
        QStringLiteral("<p id=\"article-section-2\">x</p><h2 id=\"intro\"> One <em>1</em> </h2><h3>Two</h3>"
                       "<span id=\"a\">a</span><span id=\"a\">b</span><span id=\"\">c</span>"),
        kHtml);
    EXPECT_EQ(domTree(document.html),
              domTree(QStringLiteral("<p id=\"article-section-2\">x</p><h2 id=\"article-section-1\"> One <em>1</em> </h2>"
                                     "<h3>Two</h3><span id=\"a\">a</span><span>b</span><span>c</span>")));
    ASSERT_EQ(document.headings.size(), 2);
    EXPECT_EQ(document.headings[0].text, QStringLiteral("One 1"));
    EXPECT_EQ(document.headings[1].id, QStringLiteral("article-section-2"));
    EXPECT_EQ(document.headings[1].level, 3);
    EXPECT_EQ(document.ids, (QStringList{QStringLiteral("article-section-2"), QStringLiteral("article-section-1"),
                                         QStringLiteral("a")}));
}

TEST(NativeArticleDocument, HtmlInputSkipsTheMarkdownPostProcessing)
{
    // The checkbox is removed without turning the item into a task, the footnote element is
    // unwrapped to its text, and the alert does not gain the callout classes that Markdown alerts
    // have.
    const auto document = buildNativeArticle(
        QStringLiteral("<ul><li><input type=\"checkbox\" checked>t</li></ul><ov-footnote>n</ov-footnote>"
                       "<div class=\"markdown-alert markdown-alert-tip\">a</div>"),
        kHtml);
    EXPECT_EQ(domTree(document.html),
              domTree(QStringLiteral("<ul><li>t</li></ul>n<div class=\"markdown-alert markdown-alert-tip\">a</div>")));
}

// The Markdown path builds its tree directly instead of parsing its own HTML again; it has to end
// where that parse would, also where the parser moves things (links in links, blocks in inlines).
TEST(NativeArticleDocument, MarkdownTreeMatchesItsParsedHtml)
{
    // Besides the nesting cases, one source puts control characters and a noncharacter into text,
    // code, math and a media label, so both paths have to treat them alike.
    const char *sources[] = {
        "[a [^1] b](https://a.example)\n\n[^1]: n",
        "[==[x](https://b.example)==](https://a.example)",
        "*a\n$$x$$\nb*",
        "> *q\n> ::media[M](https://a.example/m.mp4)\n> r*",
        "a\x01b\u0085c\uFDD0 `\x7f`\n\n$$\x02$$\n\n::media[\x03](https://a.example/m.mp4)",
        "# t\n\n- [x] a ^[n *e*]\n\n| $x$ |\n|-|\n| y |\n\n:::note\n> [!TIP]\n> z\n:::",
    };
    for (const char *source : sources) {
        SCOPED_TRACE(source);
        const QString text = QString::fromUtf8(source);
        // Compares the strings exactly rather than as trees, so the order of attributes counts
        // too.
        EXPECT_EQ(buildNativeArticle(text, kMarkdown).html,
                  buildNativeArticle(articles::markdown(text), kHtml).html);
    }
}

TEST(NativeArticleDocumentCache, CallersShareOneDocumentPerFormatAndSource)
{
    const QString source = uniqueSource(QStringLiteral("<b>x</b>"));
    const auto first = parseNativeArticle(source, kMarkdown);
    EXPECT_EQ(parseNativeArticle(source, kMarkdown), first);
    // The format name is case-sensitive: "HTML" is handled as Markdown, giving the same text, but
    // it is a separate key with its own document.
    const auto capitals = parseNativeArticle(source, QStringLiteral("HTML"));
    EXPECT_NE(capitals, first);
    EXPECT_EQ(capitals->html, first->html);
    EXPECT_EQ(parseNativeArticle(source, QStringLiteral("HTML")), capitals);
    EXPECT_NE(parseNativeArticle(source, kHtml)->html, first->html);
}

TEST(NativeArticleDocumentCache, EvictsTheLeastRecentlyReturned)
{
    std::vector<QString> sources;
    std::vector<std::shared_ptr<const articles::NativeArticleDocument>> documents;
    // Filling every slot pushes out whatever earlier tests left, so from here on the cache holds
    // just these sources, oldest first.
    for (int i = 0; i < ArticleDocumentCache::kMaxEntries; ++i) {
        sources.push_back(uniqueSource(QStringLiteral("lru")));
        documents.push_back(parseNativeArticle(sources.back(), kMarkdown));
    }
    EXPECT_EQ(documentCache().count(), ArticleDocumentCache::kMaxEntries);
    // A hit makes the first one the newest, so the second is now the oldest.
    EXPECT_EQ(parseNativeArticle(sources[0], kMarkdown), documents[0]);
    parseNativeArticle(uniqueSource(QStringLiteral("lru")), kMarkdown);
    EXPECT_EQ(documentCache().count(), ArticleDocumentCache::kMaxEntries);
    // The surviving entries are checked before the evicted one, since asking for sources[1] stores
    // it again and pushes out another entry.
    EXPECT_EQ(parseNativeArticle(sources[0], kMarkdown), documents[0]);
    EXPECT_EQ(parseNativeArticle(sources[2], kMarkdown), documents[2]);
    // The old pointer in documents keeps the evicted document alive, so the new one cannot end up
    // at the same address.
    EXPECT_NE(parseNativeArticle(sources[1], kMarkdown), documents[1]);
}

TEST(NativeArticleDocumentCache, LongKeysAreNeverStored)
{
    ArticleDocumentCache &cache = documentCache();
    // A key is the format name, one more character and the source: 8 + 1 = 9 characters come
    // before the source.
    const qsizetype prefix = kMarkdown.size() + 1;
    // Makes a key one character below the limit, the longest that is stored.
    const QString fits(ArticleDocumentCache::kMaxKeyLength - 1 - prefix, QLatin1Char('a'));
    const auto stored = parseNativeArticle(fits, kMarkdown);
    EXPECT_EQ(parseNativeArticle(fits, kMarkdown), stored);

    // One character more reaches kMaxKeyLength itself, which is already too long.
    const QString tooLong(ArticleDocumentCache::kMaxKeyLength - prefix, QLatin1Char('b'));
    const qsizetype count = cache.count();
    const qsizetype characters = cache.characters();
    // Both calls still return a full document; the key length only decides whether it is kept.
    const auto once = parseNativeArticle(tooLong, kMarkdown);
    const auto twice = parseNativeArticle(tooLong, kMarkdown);
    EXPECT_NE(once, twice);
    EXPECT_EQ(once->html, twice->html);
    EXPECT_EQ(cache.count(), count);
    EXPECT_EQ(cache.characters(), characters);
    EXPECT_EQ(parseNativeArticle(fits, kMarkdown), stored);
}

TEST(NativeArticleDocumentCache, ADocumentOverTheBudgetEmptiesTheCache)
{
    ArticleDocumentCache &cache = documentCache();
    const QString small = uniqueSource(QStringLiteral("small"));
    const auto before = parseNativeArticle(small, kMarkdown);
    ASSERT_GT(cache.count(), 0);
    // 4 characters of source give 42 of HTML.
    const QString huge = QStringLiteral("$x$ ").repeated(30000);
    const auto document = parseNativeArticle(huge, kMarkdown);
    ASSERT_GT(huge.size() + kMarkdown.size() + 1 + document->html.size(), ArticleDocumentCache::kMaxCharacters);
    // Entries are dropped until the total fits, and here that includes the new document itself;
    // the caller's pointer stays valid.
    EXPECT_EQ(cache.count(), 0);
    EXPECT_EQ(cache.characters(), 0);
    // This call stores the small document again, which makes it the only entry for the next check.
    EXPECT_NE(parseNativeArticle(small, kMarkdown), before);
    // An entry costs its key length plus the length of its HTML.
    EXPECT_EQ(cache.characters(), kMarkdown.size() + 1 + small.size() + before->html.size());
}
