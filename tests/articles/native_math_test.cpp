#include "articles/katex_box.h"
#include "articles/native_math_view.h"
#include "articles/native_rich_text.h"
#include "core/appearance/site_theme.h"

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

using articles::NativeMathView;

namespace {

bool settled(NativeMathView &view)
{
    return QTest::qWaitFor([&view] { return view.state() != NativeMathView::State::Waiting; }, 20000);
}

TEST(MathView, FractionsGetARuleAcrossTheirWidthAndGlyphsInTheKatexFonts)
{
    NativeMathView view(QStringLiteral("\\frac{1}{3}+\\sqrt{x}"));
    ASSERT_TRUE(settled(view));
    ASSERT_EQ(view.state(), NativeMathView::State::Typeset);
    const articles::MathBox &box = view.math()->box;
    ASSERT_EQ(box.rules.size(), 1u);
    EXPECT_GT(box.rules.front().rect.width(), 5);
    EXPECT_LT(box.rules.front().rect.bottom(), 0); // on the math axis, above the baseline
    ASSERT_EQ(box.svgs.size(), 1u);                // the radical
    EXPECT_GT(box.svgs.front().clip.width(), 10);
    QStringList families;
    for (const auto &glyphs : box.glyphs)
        families.append(glyphs.font.family());
    EXPECT_TRUE(families.contains(QStringLiteral("KaTeX_Main")));
    EXPECT_TRUE(families.contains(QStringLiteral("KaTeX_Math")));
    EXPECT_GT(box.height, 10);
    EXPECT_GT(box.depth, 3);
}

TEST(MathView, FourThousandCharactersAreTypesetAndOneMoreIsShownAsSource)
{
    QString tex = QStringLiteral("x+").repeated(1999) + QStringLiteral("yz");
    ASSERT_EQ(tex.size(), 4000);
    NativeMathView limit(tex);
    ASSERT_TRUE(settled(limit));
    EXPECT_EQ(limit.state(), NativeMathView::State::Typeset);
    NativeMathView over(tex + QLatin1Char('w'));
    EXPECT_EQ(over.state(), NativeMathView::State::TooLong);
    const auto *source = qobject_cast<QLabel *>(over.widget());
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->text(), tex + QLatin1Char('w'));
    EXPECT_TRUE(source->font().styleHint() == QFont::Monospace);
}

TEST(MathView, ARefusedFormulaShowsItsSourceInTheErrorColour)
{
    NativeMathView view(QStringLiteral("\\frac{1}{"));
    ASSERT_TRUE(settled(view));
    EXPECT_EQ(view.state(), NativeMathView::State::Failed);
    const auto *source = qobject_cast<QLabel *>(view.widget());
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->text(), QStringLiteral("\\frac{1}{"));
    const QColor error = core::siteTheme(core::SitePalette::of(&view)).colorScheme.error;
    EXPECT_EQ(source->palette().color(QPalette::WindowText), error);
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
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.typesetInlineMath() == 1; }, 20000));
    view.selectAll();
    EXPECT_EQ(view.selectedText(), QStringLiteral("a x^2 b \\frac{1}{ c"));
}

} // namespace
