#include "runner_session.h"

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QStackedWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The share of the row y of shot that has the colour of its pixel at x.
double rowShare(const QImage &shot, int y, int x)
{
    const QRgb colour = shot.pixel(x, y);
    int same = 0;
    for (int column = 0; column < shot.width(); ++column)
        same += shot.pixel(column, y) == colour;
    return double(same) / shot.width();
}

} // namespace

// The real window on "/friend-links" (a plain page: the hub's header lies over its picture): wide,
// the header with its desktop row and no dock; narrow, the compact header and the six-item dock
// card at the bottom. Both frames are kept beside the test.
TEST(SiteFrameScreenshots, PlainPageWideAndNarrow)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "runs in the site_frame_screenshots entry, under xvfb-run";
    runner::RunnerSession session;
    ASSERT_TRUE(session.start()) << session.errorText().toStdString();
    runner::MainWindow &window = session.window();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto *navigator = window.findChild<QStackedWidget *>(QStringLiteral("site-navigator"));
    ASSERT_NE(navigator, nullptr);
    ASSERT_TRUE(QMetaObject::invokeMethod(navigator, "push", Q_ARG(QString, QStringLiteral("/friend-links"))));

    for (const int width : {1280, 800}) {
        SCOPED_TRACE(width);
        window.resize(width, 820);
        QWidget *shell = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            QApplication::processEvents();
            const auto shells = window.findChildren<QWidget *>(QStringLiteral("native-site-shell"));
            shell = shells.isEmpty() ? nullptr : shells.last();
            return shell && shell->isVisible() && shell->width() == width;
        }, 3000));
        QTest::qWait(300);
        const QImage shot = window.grab().toImage();
        ASSERT_TRUE(shot.save(QStringLiteral(APP_SCREENSHOT_DIR "/site-frame-friend-links-%1.png").arg(width)));
        const qreal ratio = shot.devicePixelRatio();

        auto *header = shell->findChild<QWidget *>(QStringLiteral("site-header"));
        ASSERT_NE(header, nullptr);
        ASSERT_TRUE(header->isVisible());
        auto *desktopRow = header->findChild<QWidget *>(QStringLiteral("site-desktop-navigation"));
        ASSERT_NE(desktopRow, nullptr);
        EXPECT_EQ(desktopRow->isVisible(), width == 1280);
        // The bar's colour runs across most of its top rows.
        for (const int y : {1, 3})
            EXPECT_GT(rowShare(shot, int(y * ratio), int(shot.width() / 2)), 0.6);

        auto *dock = shell->findChild<QWidget *>(QStringLiteral("site-mobile-dock"));
        if (width == 1280) {
            EXPECT_TRUE(dock == nullptr || !dock->isVisible());
            continue;
        }
        ASSERT_NE(dock, nullptr);
        ASSERT_TRUE(dock->isVisible());
        int items = 0;
        for (const char *key : {"/hub", "/stage", "/chatroom", "/room", "/plaza", "/more"})
            items += dock->findChild<QWidget *>(QStringLiteral("dock-") + QLatin1String(key)) != nullptr;
        EXPECT_EQ(items, 6);
        // The card: its fill differs from the page just above it, 8 above the window's bottom.
        const QPoint inside = dock->mapTo(&window, QPoint(dock->width() / 2, dock->height() - 3));
        const QPoint above = dock->mapTo(&window, QPoint(dock->width() / 2, -6));
        EXPECT_EQ(dock->mapTo(&window, QPoint(0, dock->height())).y(), 820 - 8);
        EXPECT_NE(shot.pixel(inside * ratio), shot.pixel(above * ratio));
    }
    window.close();
}
