/*
 * Checks the style map that nativeArticleStyles gives a single element and the CSS text that
 * articleCssColor writes. A fixture test first loads an HTML fragment, then picks an element by
 * selector and document-order index, and compares some of its properties with literals or palette
 * colours. The parsed fragment stays in the fixture between these steps, so a load has to come
 * before any lookup. Position matters as much as the tag: the same element can lose a margin or a
 * border depending on its parent and on whether it comes last.
 */
#include "articles/article_styles.h"
#include "articles/dom_selector.h"
#include "articles/html_fragment.h"
#include "printers.h"

#include <gtest/gtest.h>

using articles::articleCssColor;
using articles::ArticleStyle;
using articles::DomSelector;
using articles::isNarrowArticleWindow;
using articles::nativeArticleStyles;

namespace {

class ArticleStyles : public ::testing::Test
{
protected:
    // Replaces the whole fragment and frees the earlier nodes, so a reference obtained through at
    // must not be used after another load.
    void load(const QString &html) { m_fragment = articles::parseHtmlFragment(html); }
    // The index-th element matching selector.
    const articles::DomNode &at(const QString &selector, size_t index = 0)
    {
        // The list of matches is local, but its entries point to nodes owned by m_fragment, so the
        // returned reference outlives the list. EXPECT_GT only records a failure and lets the code
        // go on, since gtest's ASSERT macros cannot be used in a function that returns a value.
        const auto found = DomSelector(selector).selectAll(*m_fragment);
        EXPECT_GT(found.size(), index) << selector.toStdString();
        return *found.at(index);
    }
    // Both flags come from the caller and are not worked out from the fragment, so a test can
    // claim either state for any element.
    ArticleStyle style(const QString &selector, size_t index = 0, bool first = false, bool narrow = false)
    {
        return nativeArticleStyles(at(selector, index), m_palette, first, narrow);
    }
    QString css(QColor color) const { return articleCssColor(color); }

    // Feeds the tested call and the expected values alike, so palette colours need no literals
    // here.
    const core::SitePalette m_palette{core::SiteSeason::Autumn, true};
    std::unique_ptr<articles::DomNode> m_fragment;
};

} // namespace

TEST(ArticleCssColor, WritesChannelsAndTheShortestOpacity)
{
    // The value is in AARRGGBB order: red 0x57 is 87, green 0xBD is 189, blue 0x97 is 151, and
    // alpha 0x44 is 68, where 68 / 255 gives 0.2666.
    EXPECT_EQ(articleCssColor(QColor::fromRgba(0x4457BD97)), QStringLiteral("rgba(87,189,151,0.26666666666666666)"));
    EXPECT_EQ(articleCssColor(QColor(1, 2, 3)), QStringLiteral("rgba(1,2,3,1.0)"));
    // A fully transparent colour keeps its channels, and a whole opacity keeps one decimal.
    EXPECT_EQ(articleCssColor(QColor::fromRgba(0x00FFFFFF)), QStringLiteral("rgba(255,255,255,0.0)"));
    EXPECT_EQ(articleCssColor(QColor::fromRgba(0x80000000)), QStringLiteral("rgba(0,0,0,0.5019607843137255)"));
}

TEST_F(ArticleStyles, HeadingsTakeTheScaleAndLoseTheTopMarginOnlyWhenFirst)
{
    load(QStringLiteral("<h2 id=\"article-section-1\">a</h2><blockquote><h2 id=\"article-section-2\">b</h2></blockquote>"
                        "<blockquote><h4>c</h4></blockquote><ul><li><h4>d</h4></li></ul><h5>e</h5>"));
    const ArticleStyle first = style(QStringLiteral("h2"), 0, true);
    EXPECT_EQ(first.value(QStringLiteral("margin-top")), QStringLiteral("0"));
    EXPECT_EQ(first.value(QStringLiteral("font-size")), QStringLiteral("26px"));
    EXPECT_EQ(first.value(QStringLiteral("border-bottom")), QStringLiteral("1px solid ") + css(m_palette.line()));
    EXPECT_EQ(first.value(QStringLiteral("color")), css(m_palette.ink()));
    // The shorthand stays in the map beside margin-top, so the zero only counts if margin-top is
    // applied after it.
    EXPECT_EQ(first.value(QStringLiteral("margin")), QStringLiteral("1.8em 0 .7em"));
    EXPECT_FALSE(style(QStringLiteral("h2"), 1, false).contains(QStringLiteral("margin-top")));
    EXPECT_EQ(style(QStringLiteral("h4"), 0, true).value(QStringLiteral("margin-top")), QStringLiteral("0"));
    // This h4 stands in a list item, where the first flag has no effect; the one in a blockquote
    // does lose its top margin.
    EXPECT_FALSE(style(QStringLiteral("h4"), 1, true).contains(QStringLiteral("margin-top")));
    EXPECT_FALSE(style(QStringLiteral("h4"), 0, true).contains(QStringLiteral("border-bottom")));
    // 760 is the last narrow width and 761 the first wide one. The sizes fit a factor of 1.08 on
    // 16px and 17px: 17.28 and 18.36.
    EXPECT_EQ(style(QStringLiteral("h5"), 0, false, isNarrowArticleWindow(760)).value(QStringLiteral("font-size")),
              QStringLiteral("17.28px"));
    EXPECT_EQ(style(QStringLiteral("h5"), 0, false, isNarrowArticleWindow(761)).value(QStringLiteral("font-size")),
              QStringLiteral("18.36px"));
    EXPECT_EQ(style(QStringLiteral("h2"), 0, false, true).value(QStringLiteral("font-size")), QStringLiteral("23px"));
}

TEST_F(ArticleStyles, ParagraphsAndListsKeepTheirRhythm)
{
    load(QStringLiteral("<blockquote><p>a</p><p>b</p></blockquote><div class=\"markdown-callout\"><ul><li>x</li></ul></div>"
                        "<ul><li>y<ol><li>z</li></ol></li></ul><p>last</p>"));
    EXPECT_FALSE(style(QStringLiteral("p"), 0).contains(QStringLiteral("margin-bottom")));
    // The last child of a blockquote or callout drops its bottom margin so that it does not add to
    // the box's own spacing.
    EXPECT_EQ(style(QStringLiteral("p"), 1).value(QStringLiteral("margin-bottom")), QStringLiteral("0"));
    EXPECT_EQ(style(QStringLiteral("ul"), 0).value(QStringLiteral("margin-bottom")), QStringLiteral("0"));
    // Being last in the article is not enough: a top-level paragraph keeps the full margin.
    const ArticleStyle last = style(QStringLiteral("p"), 2);
    EXPECT_EQ(last.value(QStringLiteral("margin")), QStringLiteral("0 0 1.25em"));
    EXPECT_FALSE(last.contains(QStringLiteral("margin-bottom")));
    EXPECT_EQ(last.value(QStringLiteral("color")), css(m_palette.muted()));
    const ArticleStyle nested = style(QStringLiteral("ol"));
    EXPECT_EQ(nested.value(QStringLiteral("margin")), QStringLiteral(".4em 0"));
    EXPECT_EQ(nested.value(QStringLiteral("padding-left")), QStringLiteral("1.6em"));
}

TEST_F(ArticleStyles, TablesCodeMarksAndTheRest)
{
    load(QStringLiteral("<table><thead><tr><th>h</th></tr></thead><tbody><tr><td align=\"center\">1</td></tr>"
                        "<tr><td>2</td></tr></tbody></table><p><code>c</code></p><pre><code>b</code></pre>"
                        "<mark class=\"markdown-mark-tip\">t</mark><mark class=\"markdown-mark-primary\">p</mark>"
                        "<mark class=\"markdown-mark-secondary\">s</mark><li class=\"task-list-item markdown-task\">x</li>"
                        "<p class=\"markdown-alert-title\">A</p><section class=\"footnotes\"></section><a href=\"#\">l</a>"
                        "<span>s</span>"));
    EXPECT_EQ(style(QStringLiteral("td"), 0).value(QStringLiteral("text-align")), QStringLiteral("center"));
    EXPECT_EQ(style(QStringLiteral("td"), 0).value(QStringLiteral("border-bottom")),
              QStringLiteral("1px solid ") + css(m_palette.line()));
    // The second of two body rows is the last one, so its cells have no rule below them.
    EXPECT_EQ(style(QStringLiteral("td"), 1).value(QStringLiteral("border-bottom")), QStringLiteral("0"));
    EXPECT_EQ(style(QStringLiteral("td"), 1).value(QStringLiteral("text-align")), QStringLiteral("left"));
    const ArticleStyle head = style(QStringLiteral("th"));
    // The header row is also the last in its thead, yet it keeps the line that parts it from the
    // body.
    EXPECT_EQ(head.value(QStringLiteral("border-bottom")), QStringLiteral("1px solid ") + css(m_palette.line()));
    EXPECT_EQ(head.value(QStringLiteral("font-weight")), QStringLiteral("600"));
    EXPECT_EQ(style(QStringLiteral("code"), 0).value(QStringLiteral("background-color")), css(m_palette.soft()));
    // Code inside pre gets nothing of its own, unlike inline code.
    EXPECT_TRUE(style(QStringLiteral("code"), 1).isEmpty());
    EXPECT_EQ(style(QStringLiteral("mark"), 0).value(QStringLiteral("background-color")),
              QStringLiteral("rgba(87,189,151,0.26666666666666666)"));
    EXPECT_EQ(style(QStringLiteral("mark"), 1).value(QStringLiteral("background-color")),
              articleCssColor(QColor::fromRgba(0x44A48AEA)));
    EXPECT_EQ(style(QStringLiteral("mark"), 2).value(QStringLiteral("background-color")),
              articleCssColor(QColor::fromRgba(0x4477B8CF)));
    EXPECT_EQ(style(QStringLiteral("li")).value(QStringLiteral("list-style-type")), QStringLiteral("none"));
    EXPECT_EQ(style(QStringLiteral("p.markdown-alert-title")).value(QStringLiteral("margin")), QStringLiteral("0 0 .55em"));
    EXPECT_EQ(style(QStringLiteral("section")).value(QStringLiteral("font-size")), QStringLiteral(".88em"));
    EXPECT_EQ(style(QStringLiteral("a")).value(QStringLiteral("color")), css(m_palette.accent()));
    EXPECT_TRUE(style(QStringLiteral("span")).isEmpty());
}
