#include "articles/native_code_block.h"
#include "articles/native_math_view.h"
#include "articles/native_rich_text.h"
#include "core/appearance/site_palette.h"

#include <QDir>
#include <QPainter>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using articles::NativeRichText;

namespace {

const QString kFixture = QStringLiteral(
    "# Fixture heading\n\n"
    "Intro with **bold**, a [link](https://x.example), inline math $e^{i\\pi}+1=0$ and :spoiler[a hidden secret] here.\n\n"
    "## Display math\n\n"
    "$$\\int_0^1 x^2\\,dx = \\frac{1}{3}$$\n\n"
    "```cpp title=\"main.cpp\"\n#include <vector>\nint main() { return 0; } // done\n```\n\n"
    ":::tip\nA callout with *emphasis*.\n:::\n\n"
    "| Name | Value |\n|---|---|\n| alpha | 1 |\n| beta | 2 |\n\n"
    "Revealed: :spoiler[shown secret]\n");

// The fixture shown in a window of width, light or dark, its code highlighted and the second
// spoiler revealed; gives the window's image.
QImage render(int width, bool dark, NativeRichText **shown = nullptr)
{
    auto *window = new QWidget;
    window->setAttribute(Qt::WA_DeleteOnClose);
    const core::SitePalette palette(core::SiteSeason::Spring, dark);
    core::applySitePalette(window, palette);
    QPalette colours = window->palette();
    colours.setColor(QPalette::Window, palette.background());
    window->setPalette(colours);
    window->setAutoFillBackground(true);
    auto *column = new QVBoxLayout(window);
    column->setContentsMargins(24, 24, 24, 24);
    articles::NativeRichTextConfig config;
    config.source = kFixture;
    config.siteUrl = QStringLiteral("https://site.example");
    auto *view = new NativeRichText(config);
    column->addWidget(view);
    window->resize(width, 400);
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
    view->toggleSpoiler(1);
    for (auto *block : view->findChildren<articles::NativeCodeBlock *>())
        EXPECT_TRUE(QTest::qWaitFor([block] { return block->highlighted(); }, 20000));
    for (auto *math : view->findChildren<articles::NativeMathView *>())
        EXPECT_TRUE(QTest::qWaitFor([math] { return math->state() == articles::NativeMathView::State::Typeset; }, 20000));
    // Inline math comes first from the same worker; its rebuild follows within the next events.
    QTest::qWait(100);
    const auto *math = view->findChild<articles::NativeMathView *>();
    if (!math || math->state() != articles::NativeMathView::State::Typeset)
        return {};
    window->resize(width, view->heightForWidth(width - 48) + 48);
    QTest::qWait(50);
    if (shown)
        *shown = view;
    const QImage image = window->grab().toImage();
    if (!shown)
        window->close();
    return image;
}

QString outputDir()
{
    const QString dir = qEnvironmentVariable("ORVESSA_SHOTS_DIR", QDir::currentPath());
    QDir().mkpath(dir);
    return dir;
}

TEST(ArticleRender, FixtureAt900WideHasTheCodeBackgroundAndTheSpoilerFill)
{
    NativeRichText *view = nullptr;
    const QImage image = render(900, false, &view);
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(image.save(outputDir() + QStringLiteral("/article-light-900.png")));
    const QPoint origin = view->mapTo(view->window(), QPoint(0, 0));
    const qreal scale = image.devicePixelRatio();
    const auto pixel = [&](QPoint at) { return image.pixel((QPointF(at) * scale).toPoint()); };

    const auto *code = view->findChild<articles::NativeCodeBlock *>();
    ASSERT_NE(code, nullptr);
    // Below the caption bar, at the right where no code is written.
    const QPoint codeSpot = code->mapTo(view->window(), QPoint(code->width() - 12, code->height() - 8));
    EXPECT_EQ(pixel(codeSpot), 0xFF182132u);

    // The hidden spoiler: the palette's ink at 13 % over the background, with no readable ink.
    const core::SitePalette palette(core::SiteSeason::Spring, false);
    QColor ink = palette.ink();
    const QColor back = palette.background();
    const auto expected = qRgb(qRound(back.red() * 0.87 + ink.red() * 0.13), qRound(back.green() * 0.87 + ink.green() * 0.13),
                               qRound(back.blue() * 0.87 + ink.blue() * 0.13));
    int filled = 0;
    for (int y = 0; y < view->height() / 3; ++y)
        for (int x = 0; x < view->width(); ++x) {
            const QRgb at = pixel(origin + QPoint(x, y));
            if (std::abs(qRed(at) - qRed(expected)) <= 2 && std::abs(qGreen(at) - qGreen(expected)) <= 2
                && std::abs(qBlue(at) - qBlue(expected)) <= 2)
                ++filled;
        }
    EXPECT_GT(filled, 400);

    // The display formula's box holds ink: dark pixels well away from the background.
    const auto *math = view->findChild<articles::NativeMathView *>();
    ASSERT_NE(math, nullptr);
    int inked = 0;
    for (int y = 0; y < math->height(); ++y)
        for (int x = 0; x < math->width(); ++x) {
            const QRgb at = pixel(math->mapTo(view->window(), QPoint(x, y)));
            if (qGray(at) < qGray(back.rgb()) - 120)
                ++inked;
        }
    EXPECT_GT(inked, 150);
    view->window()->close();

    for (const int width : {900, 400})
        for (const bool dark : {false, true})
            if (width != 900 || dark)
                render(width, dark).save(outputDir()
                                         + QStringLiteral("/article-%1-%2.png").arg(dark ? "dark" : "light").arg(width));
}

} // namespace
