/*
 * Photographs the information pages in the running application and checks that each picture has
 * content and can be saved. One harness and one window serve the whole test, so each round puts
 * the width back and leaves the route before the next page opens. Platforms other than xcb skip
 * it.
 */
#include "app_harness.h"
#include "core/app_context.h"
#include "shell/orvessa_app.h"
#include "shell/site_navigator.h"
#include "site_pages/wiki_page.h"

#include <QGuiApplication>
#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

namespace site_pages_test {

namespace {

// Counts the distinct colours on a grid of every eighth pixel. An image of 1280 by 820 needs 160
// times 103 lookups instead of over a million.
int sampledColours(const QImage &shot)
{
    QSet<QRgb> colours;
    for (int y = 0; y < shot.height(); y += 8) {
        for (int x = 0; x < shot.width(); x += 8)
            colours.insert(shot.pixel(x, y));
    }
    return int(colours.size());
}

} // namespace

// "/wiki" (three columns wide, the folded directory narrow), an entry with a source article,
// "/reality" and "/download", wide and narrow, light and dark, in the real window on a virtual X
// server; the PNGs stay in the build folder.
TEST(SitePagesScreenshots, WikiRealityAndDownload)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "runs in the info_pages_screenshots entry, under xvfb-run";
    test_support::AppHarness app;
    struct Shot
    {
        const char *route;
        const char *name;
    };
    const Shot shots[] = {{"/wiki", "wiki"}, {"/wiki/characters/akari", "wiki-entry"}, {"/reality", "reality"}, {"/download", "download"}};
    // The names only label the files; the toggle at the end of the pass changes the theme. Two
    // themes, four routes and two widths make 16 pictures.
    for (const char *theme : {"light", "dark"}) {
        for (const Shot &shot : shots) {
            const QString route = QString::fromLatin1(shot.route);
            app.navigator()->push(route);
            ASSERT_TRUE(app.waitForRoute(route));
            for (const int width : {1280, 600}) {
                app.window->resize(width, 820);
                QTest::qWait(900);
                // Only the wiki's directory is checked for its wide form, not an entry.
                if (auto *wiki = qobject_cast<site_pages::WikiPage *>(app.navigator()->currentPage()); wiki && !wiki->route().isEntry) {
                    EXPECT_EQ(wiki->isWide(), width == 1280);
                }
                const QImage image = app.window->grab().toImage();
                // A blank or unpainted window would show only a few colours.
                EXPECT_GT(sampledColours(image), 12);
                const QString file = QStringLiteral(SITE_PAGES_SCREENSHOT_DIR "/%1-%2-%3.png")
                                         .arg(QString::fromLatin1(shot.name)).arg(width).arg(QString::fromLatin1(theme));
                EXPECT_TRUE(image.save(file)) << file.toStdString();
            }
            app.window->resize(1280, 820);
            app.navigator()->pop();
            QTest::qWait(100);
        }
        app.root()->context().toggleTheme();
        QTest::qWait(900);
    }
}

} // namespace site_pages_test
