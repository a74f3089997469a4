/*
 * Tests the typesetting of formulas with KaTeX, first as a bare box of glyphs, rules and pictures
 * and then inside an article view. Typesetting answers later, so each test polls through qWaitFor,
 * which also runs the event loop. Formulas that are refused or too long must stay readable as
 * their source, and selected text gives the TeX whether or not a formula was typeset.
 */
#include "articles/katex_box.h"
#include "articles/math_typesetter.h"
#include "articles/native_rich_text.h"
#include "core/appearance/site_theme.h"

#include <QTest>

#include <gtest/gtest.h>

using articles::RichTextBlock;

namespace {

articles::NativeRichTextConfig html(const QString &source)
{
    articles::NativeRichTextConfig config;
    config.source = source;
    config.format = QStringLiteral("html");
    config.siteUrl = QStringLiteral("https://site.example");
    return config;
}

QString displayMath(const QString &tex)
{
    // Escaping keeps TeX characters such as & and < from being read as markup.
    return QStringLiteral("<ov-math data-display=\"true\">") + tex.toHtmlEscaped() + QStringLiteral("</ov-math>");
}

// Gives the first match or null. The pointer leads into the view's own blocks, so look it up again
// after anything that may rebuild them.
const RichTextBlock *findBlock(const articles::NativeRichText &view, RichTextBlock::Kind kind)
{
    for (const RichTextBlock &block : view.blocks())
        if (block.kind == kind)
            return &block;
    return nullptr;
}

TEST(MathBoxes, FractionsGetARuleAcrossTheirWidthAndGlyphsInTheKatexFonts)
{
    QObject context;
    const QString tex = QStringLiteral("\\frac{1}{3}+\\sqrt{x}");
    std::shared_ptr<const articles::TypesetMath> math;
    // Asking again with the same arguments is how the result is picked up: the call gives null
    // until KaTeX has answered. The callback does nothing because the test polls instead.
    const auto ask = [&] { math = articles::typesetMath(tex, true, 20, &context, [] {}); };
    ask();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ask(), math != nullptr; }, 20000));
    ASSERT_FALSE(math->failed);
    const articles::MathBox &box = math->box;
    ASSERT_EQ(box.rules.size(), 1u);
    EXPECT_GT(box.rules.front().rect.width(), 5);
    EXPECT_LT(box.rules.front().rect.bottom(), 0); // on the math axis, above the baseline
    ASSERT_EQ(box.svgs.size(), 1u);                // the radical
    EXPECT_GT(box.svgs.front().clip.width(), 10);
    QStringList families;
    for (const auto &glyphs : box.glyphs)
        families.append(glyphs.font.family());
    // KaTeX sets digits in KaTeX_Main and italic variables in KaTeX_Math, so 1 and 3 bring the
    // first family and x the second.
    EXPECT_TRUE(families.contains(QStringLiteral("KaTeX_Main")));
    EXPECT_TRUE(families.contains(QStringLiteral("KaTeX_Math")));
    EXPECT_GT(box.height, 10);
    EXPECT_GT(box.depth, 3);
}

TEST(DisplayMath, FourThousandCharactersAreTypesetAndOneMoreIsShownAsMonospaceSource)
{
    // 1999 times two characters plus yz makes 4000, and the formula does not end in a dangling
    // plus sign.
    const QString tex = QStringLiteral("x+").repeated(1999) + QStringLiteral("yz");
    ASSERT_EQ(tex.size(), 4000);
    articles::NativeRichText limit(html(displayMath(tex)));
    limit.resize(700, 200);
    ASSERT_TRUE(QTest::qWaitFor([&] { return findBlock(limit, RichTextBlock::Kind::Math) != nullptr; }, 30000));
    const RichTextBlock &typeset = *findBlock(limit, RichTextBlock::Kind::Math);
    EXPECT_EQ(typeset.maths.front().tex, tex);
    // Far wider than the article: it scrolls sideways instead of widening the view.
    EXPECT_GT(typeset.contentWidth, 2000);
    EXPECT_EQ(typeset.width, 700);

    articles::NativeRichText over(html(displayMath(tex + QLatin1Char('w'))));
    over.resize(700, 200);
    // The absence of a typeset block cannot be waited for, so the view gets a fixed time in which
    // one could turn up.
    QTest::qWait(200);
    EXPECT_EQ(findBlock(over, RichTextBlock::Kind::Math), nullptr);
    const RichTextBlock *source = findBlock(over, RichTextBlock::Kind::Text);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->text, tex + QLatin1Char('w'));
    EXPECT_EQ(source->font.styleHint(), QFont::Monospace);
}

TEST(DisplayMath, ARefusedFormulaShowsItsSourceInTheErrorColourAndCopiesAsTex)
{
    articles::NativeRichText view(html(QStringLiteral("<p>a</p>") + displayMath(QStringLiteral("\\frac{1}{"))
                                       + displayMath(QStringLiteral("x^2"))));
    view.resize(500, 200);
    const QColor error = core::siteTheme(core::SitePalette::of(&view)).colorScheme.error;
    // Both answers must be in: the Math block comes from x^2, and the error colour at index 1,
    // after the paragraph at 0, from the unclosed fraction.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const RichTextBlock *typeset = findBlock(view, RichTextBlock::Kind::Math);
            return typeset && view.blocks().at(1).color == error;
        },
        20000));
    EXPECT_EQ(view.blocks().at(1).text, QStringLiteral("\\frac{1}{"));
    view.selectAll();
    EXPECT_EQ(view.selectedText(), QStringLiteral("a\n\\frac{1}{\nx^2"));
}

TEST(MathInline, TypesetInlineMathCopiesAsItsTex)
{
    articles::NativeRichTextConfig config;
    config.source = QStringLiteral("a $x^2$ b $\\frac{1}{$ c");
    config.siteUrl = QStringLiteral("https://site.example");
    articles::NativeRichText view(config);
    view.resize(500, 200);
    view.selectAll();
    // Before and after KaTeX answers, the text reads the same.
    EXPECT_EQ(view.selectedText(), QStringLiteral("a x^2 b \\frac{1}{ c"));
    EXPECT_EQ(view.typesetInlineMath(), 0);
    // One of the two formulas is refused, so the count stops at 1.
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.typesetInlineMath() == 1; }, 20000));
    view.selectAll();
    EXPECT_EQ(view.selectedText(), QStringLiteral("a x^2 b \\frac{1}{ c"));
}

} // namespace
