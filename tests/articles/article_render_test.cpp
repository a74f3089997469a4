/*
 * Renders articles in real windows, grabs them as images and checks chosen pixels against the site
 * palette or known picture colours. The render helper builds the window, waits for the worker's
 * highlighting and math, fits the height to the content and grabs the result. The tests then turn
 * block positions, which are relative to the view, into image pixels. Screenshots are also saved
 * to a directory for viewing.
 */
#include "articles/article_image_view.h"
#include "articles/native_rich_text.h"
#include "core/appearance/site_palette.h"
#include "loopback_http_server.h"

#include <QBuffer>
#include <QDir>
#include <QPainter>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using articles::NativeRichText;
using articles::RichTextBlock;

namespace {

// The order matters to the pixel checks: the first spoiler is in the intro, inside the top third
// that is searched for its fill, and the second, at the end, is the one that gets revealed.
const QString kFixture = QStringLiteral(
    "# Fixture heading\n\n"
    "Intro with **bold**, a [link](https://x.example), inline math $e^{i\\pi}+1=0$ and :spoiler[a hidden secret] here.\n\n"
    "## Display math\n\n"
    "$$\\int_0^1 x^2\\,dx = \\frac{1}{3}$$\n\n"
    "```cpp title=\"main.cpp\"\n#include <vector>\nint main() { return 0; } // done\n```\n\n"
    ":::tip\nA callout with *emphasis*.\n:::\n\n"
    "| Name | Value |\n|---|---|\n| alpha | 1 |\n| beta | 2 |\n\n"
    "Revealed: :spoiler[shown secret]\n");

// Gives the first block of the kind, or null when there is none. The pointer leads into the view's
// blocks, so look it up again after a rebuild, as the polling in render does.
const RichTextBlock *blockOf(const NativeRichText &view, RichTextBlock::Kind kind)
{
    for (const RichTextBlock &block : view.blocks())
        if (block.kind == kind)
            return &block;
    return nullptr;
}

// The fixture shown in a window of width, light or dark, its code highlighted and the second
// spoiler revealed; gives the window's image.
QImage render(int width, bool dark, NativeRichText **shown = nullptr, bool outline = false)
{
    // Closing this window deletes it together with the view. A caller that passes shown takes over
    // that duty and must close the window itself; otherwise it is closed here.
    auto *window = new QWidget;
    window->setAttribute(Qt::WA_DeleteOnClose);
    const core::SitePalette palette(core::SiteSeason::Spring, dark);
    core::applySitePalette(window, palette);
    // The window fills itself with its palette's Window role, so the site background is put there
    // to make the grabbed image match palette.background().
    QPalette colours = window->palette();
    colours.setColor(QPalette::Window, palette.background());
    window->setPalette(colours);
    window->setAutoFillBackground(true);
    auto *column = new QVBoxLayout(window);
    column->setContentsMargins(24, 24, 24, 24);
    articles::NativeRichTextConfig config;
    config.source = kFixture + (outline ? QStringLiteral("\n## Closing words\n\n### A last detail\n\nThe end.\n") : QString());
    config.siteUrl = QStringLiteral("https://site.example");
    config.showOutline = outline;
    auto *view = new NativeRichText(config);
    column->addWidget(view);
    window->resize(width, 400);
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
    // Spoilers count from 0, so 1 is the second and the first stays hidden.
    view->toggleSpoiler(1);
    // Highlighting and display math arrive from the worker in later rebuilds.
    const bool ready = QTest::qWaitFor(
        [view] {
            const RichTextBlock *code = blockOf(*view, RichTextBlock::Kind::Code);
            // More than one format range is taken as the sign that highlighting has arrived.
            return code && code->formats.size() > 1 && blockOf(*view, RichTextBlock::Kind::Math);
        },
        20000);
    // The fatal ASSERT macros need a function returning void, so a timeout is recorded here and an
    // empty image returned. shown is then left unset, which the callers catch with their null
    // checks.
    EXPECT_TRUE(ready);
    if (!ready)
        return {};
    // 48 is the two 24-pixel margins, taken off the width and added to the height: a window 900
    // wide measures the view at 852. This follows the wait because late math and highlighting
    // rebuild the blocks.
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
    // The current directory is used when the variable is not set.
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
    // The image is in device pixels: at a ratio of 2 the window point (100, 50) is read at (200,
    // 100).
    const auto pixel = [&](QPoint at) { return image.pixel((QPointF(at) * scale).toPoint()); };

    const RichTextBlock *code = blockOf(*view, RichTextBlock::Kind::Code);
    ASSERT_NE(code, nullptr);
    // Below the caption bar, at the right where no code is written.
    const QPoint codeSpot = origin + QPointF(code->x + code->width - 12, code->y + code->height - 8).toPoint();
    EXPECT_EQ(pixel(codeSpot), 0xFF182132u);

    // The hidden spoiler: the palette's ink at 13 % over the background, with no readable ink.
    const core::SitePalette palette(core::SiteSeason::Spring, false);
    QColor ink = palette.ink();
    const QColor back = palette.background();
    // Blends each channel as 87 % background and 13 % ink; with 250 behind and 30 on top it gives
    // 221.
    const auto expected = qRgb(qRound(back.red() * 0.87 + ink.red() * 0.13), qRound(back.green() * 0.87 + ink.green() * 0.13),
                               qRound(back.blue() * 0.87 + ink.blue() * 0.13));
    int filled = 0;
    for (int y = 0; y < view->height() / 3; ++y)
        for (int x = 0; x < view->width(); ++x) {
            const QRgb at = pixel(origin + QPoint(x, y));
            // A difference of 2 per channel is allowed for rounding while painting.
            if (std::abs(qRed(at) - qRed(expected)) <= 2 && std::abs(qGreen(at) - qGreen(expected)) <= 2
                && std::abs(qBlue(at) - qBlue(expected)) <= 2)
                ++filled;
        }
    // One sample is taken per logical pixel, so the count does not grow with the screen's scale;
    // 400 equals a patch of 20 by 20.
    EXPECT_GT(filled, 400);

    // The display formula's box holds ink: dark pixels well away from the background.
    const RichTextBlock *math = blockOf(*view, RichTextBlock::Kind::Math);
    ASSERT_NE(math, nullptr);
    int inked = 0;
    for (int y = 0; y < int(math->height); ++y)
        for (int x = 0; x < int(math->width); ++x) {
            const QRgb at = pixel(origin + QPointF(math->x + x, math->y + y).toPoint());
            // For a background grey of 250, a pixel counts as ink below 130, which leaves out
            // faint edge pixels.
            if (qGray(at) < qGray(back.rgb()) - 120)
                ++inked;
        }
    EXPECT_GT(inked, 150);
    // This deletes the view as well, so view and the blocks found in it end here.
    view->window()->close();

    // With the outline: the card in the surface colour above the article, opened in a wide window.
    NativeRichText *outlined = nullptr;
    const QImage withOutline = render(1200, false, &outlined, true);
    ASSERT_NE(outlined, nullptr);
    ASSERT_NE(outlined->outline(), nullptr);
    EXPECT_TRUE(outlined->outline()->expanded());
    withOutline.save(outputDir() + QStringLiteral("/article-outline-1200.png"));
    const QPoint cardSpot = outlined->outline()->mapTo(outlined->window(), QPoint(outlined->outline()->width() - 30, 60));
    EXPECT_EQ(QColor(withOutline.pixel((QPointF(cardSpot) * withOutline.devicePixelRatio()).toPoint())),
              core::SitePalette(core::SiteSeason::Spring, false).surface());
    outlined->window()->close();

    // Light at 900 is skipped as it was saved above, leaving dark at 900 and both schemes at 400.
    // No shown is passed, so render closes these windows itself.
    for (const int width : {900, 400})
        for (const bool dark : {false, true})
            if (width != 900 || dark)
                render(width, dark).save(outputDir()
                                         + QStringLiteral("/article-%1-%2.png").arg(dark ? "dark" : "light").arg(width));
}

TEST(ArticleRender, PicturesMediaAndEmbedsAt900Wide)
{
    test_support::LoopbackHttpServer site;
    QImage picture(480, 320, QImage::Format_RGB32);
    picture.fill(QColor(0x33, 0x66, 0xcc));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    // Each request gets the same blue picture whatever its path, so the three images need no
    // routes of their own.
    site.setHandler([png](const test_support::RecordedRequest &) { return test_support::ScriptedResponse::text(200, png, "image/png"); });

    QWidget window;
    core::applySitePalette(&window, core::SitePalette(core::SiteSeason::Spring, false));
    auto *column = new QVBoxLayout(&window);
    articles::NativeRichTextConfig config;
    config.source = QStringLiteral("## Pictures\n\nA picture:\n\n![A blue card](/blue.png)\n\n"
                                   ":::gallery\n![a](/a.png)\n\n![b](/b.png)\n:::\n\n"
                                   "::media[A clip](/clip.mp4 \"video\")\n\n::media[Notes](/notes.pdf \"file\")\n\n"
                                   "::iframe[](https://video.example/embed \"320\")\n");
    // Site paths such as /blue.png resolve against this, which sends them to the loopback server.
    config.siteUrl = site.origin();
    auto *view = new NativeRichText(config);
    column->addWidget(view);
    window.resize(900, 400);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const auto images = view->findChildren<articles::ArticleImageView *>();
    // The single picture and the two in the gallery; the media and frame entries must not add
    // image views.
    ASSERT_EQ(images.size(), 3);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return std::all_of(images.begin(), images.end(), [](auto *image) { return image->state() == articles::ArticleImageView::State::Shown; });
        },
        5000));
    // The layout keeps its default margins, counted here as 22 across and 22 down, so the view is
    // measured at 878. Doing this after the pictures are shown lets the height include them.
    window.resize(900, view->heightForWidth(900 - 22) + 22);
    QTest::qWait(50);
    const QImage shot = window.grab().toImage();
    shot.save(outputDir() + QStringLiteral("/article-media-900.png"));
    const QPoint middle = images.front()->mapTo(&window, QPoint(40, 40));
    // PNG is lossless and the picture is one flat colour, so an exact comparison works at a point
    // inside it.
    EXPECT_EQ(QColor(shot.pixel((QPointF(middle) * shot.devicePixelRatio()).toPoint())), QColor(0x33, 0x66, 0xcc));
}

} // namespace
