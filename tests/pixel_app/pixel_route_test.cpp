/*
 * These tests run the whole app in a harness, reach the pixel editor by pushing its path on the
 * navigator, and look for its page and dialogs in the real window. One checks that an artwork id
 * in the query opens that work's preview. The other saves pictures of the editor at two widths and
 * in both themes, then of its gallery, preview and colour sheet, and skips itself unless Qt runs
 * on xcb. Both need the account and the loaded room from the set-up before they navigate.
 */
#include "pixel/pixel_page.h"
#include "pixel/pixel_session.h"
#include "pixel/pixel_viewport.h"

#include "app_harness.h"
#include "core/app_context.h"
#include "core/appearance/app_theme_controller.h"
#include "shell/orvessa_app.h"
#include "shell/site_navigator.h"
#include "printers.h"
#include "room_engine/room_controller.h"
#include "wait_for.h"

#include <QDialog>
#include <QGuiApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using core::Json;

Json drawing()
{
    QList<int> cells(64 * 36, -1);
    // A disc of radius just under 12 around (32, 18), in diagonal stripes of palette entries 2 to
    // 4. The centre gets (32 + 18) % 3 + 2 = 4; cells outside stay -1.
    for (int y = 0; y < 36; ++y)
        for (int x = 0; x < 64; ++x)
            if ((x - 32) * (x - 32) + (y - 18) * (y - 18) < 140)
                cells[y * 64 + x] = (x + y) % 3 + 2;
    Json work = pixel::PixelSnapshot(64, 36, cells, pixel::defaultPalette(), "#172033").toJson();
    work["title"] = "夜空";
    work["description"] = "月亮旁边的星";
    return work;
}

class PixelRouteTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        app.site.addAccount(Json{{"id", "7"}, {"username", "mira"}, {"nickname", "Mira"}}, "correct-horse");
        // A fatal failure here keeps the test body from running, so no test navigates while the
        // room is still loading.
        ASSERT_TRUE(QTest::qWaitFor([this] { return !app.room().isLoading(); }, 5000));
    }
    // Waits up to five seconds for the page and then for its start to finish. Returns null if the
    // page never appears, so callers must check. It uses EXPECT because gtest's ASSERT macros
    // don't work in a function that returns a value.
    pixel::PixelPage *openPixel(const QString &path)
    {
        app.navigator()->push(path);
        EXPECT_TRUE(QTest::qWaitFor([this] { return qobject_cast<pixel::PixelPage *>(app.navigator()->currentPage()); }, 5000))
            << (app.navigator()->currentRoute() ? qPrintable(app.navigator()->currentRoute()->name + u' '
                                                              + app.navigator()->currentRoute()->page)
                                                : "no route");
        auto *page = qobject_cast<pixel::PixelPage *>(app.navigator()->currentPage());
        if (page)
            test_support::waitFor(page->started());
        return page;
    }

    test_support::AppHarness app;
};

TEST_F(PixelRouteTest, ThePixelPathOpensTheEditorWithItsQuery)
{
    const int id = app.site.pixelGallery().addWork(QStringLiteral("7"), drawing());
    pixel::PixelPage *page = openPixel(QStringLiteral("/pixel?art=%1").arg(id));
    ASSERT_NE(page, nullptr);
    QDialog *preview = nullptr;
    // Finding the dialog isn't enough, as it can exist before it is shown, so the wait also asks
    // for visibility.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            preview = app.window->findChild<QDialog *>(QStringLiteral("pixel-preview"));
            return preview && preview->isVisible();
        },
        3000));
    preview->reject();
}

// A suite name of its own lets a test filter pick the screenshots apart from the route tests, with
// the same set-up.
class PixelScreenshots : public PixelRouteTest
{
};

TEST_F(PixelScreenshots, WideNarrowLightDark)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "runs in the pixel_screenshots entry, under xvfb-run";
    for (int i = 0; i < 5; ++i)
        app.site.pixelGallery().addWork(QStringLiteral("7"), drawing(), i);
    pixel::PixelPage *page = openPixel(QStringLiteral("/pixel"));
    ASSERT_NE(page, nullptr);
    page->document().moonExample();
    page->session().updateDetails(QStringLiteral("月下"), QString());
    const auto shoot = [&](const char *name) {
        // Keeps the event loop running for a moment so that layout and repainting can settle
        // before the window is grabbed.
        QTest::qWait(400);
        const QImage image = app.window->grab().toImage();
        EXPECT_TRUE(image.save(QStringLiteral(PIXEL_SCREENSHOT_DIR "/") + QString::fromLatin1(name)));
    };
    core::AppThemeController *theme = app.root()->context().theme;
    // Dark comes last, so the gallery, preview and colour sheet pictures below are taken in the
    // dark theme.
    for (const bool dark : {false, true}) {
        test_support::waitFor(theme->setDark(dark));
        const char *shade = dark ? "dark" : "light";
        app.window->resize(1280, 820);
        shoot(qPrintable(QStringLiteral("pixel-1280-%1.png").arg(QLatin1String(shade))));
        app.window->resize(700, 820);
        shoot(qPrintable(QStringLiteral("pixel-700-%1.png").arg(QLatin1String(shade))));
    }
    app.window->resize(1280, 820);
    page->showGallery();
    shoot("pixel-gallery.png");
    // Closes the gallery sheet so that it doesn't cover the preview in the next picture.
    for (QDialog *sheet : app.window->findChildren<QDialog *>(QStringLiteral("pixel-sheet")))
        sheet->reject();
    Json first = Json::object();
    first["id"] = 1;
    test_support::waitFor(page->preview(first));
    // This has to be an ASSERT, because the dialog is looked up again below and used without a
    // null check.
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.window->findChild<QDialog *>(QStringLiteral("pixel-preview")) != nullptr; }, 3000));
    shoot("pixel-preview.png");
    app.window->findChild<QDialog *>(QStringLiteral("pixel-preview"))->reject();
    app.window->resize(700, 820);
    page->showControls();
    shoot("pixel-700-colour-sheet.png");
}

} // namespace
