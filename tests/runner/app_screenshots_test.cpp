/*
 * Starts a whole runner session and checks that its window shows the room and then the update
 * page, saving a picture of both. Widgets are found by object name, so the test depends on those
 * names and not on the page classes. The session has to start and the window be exposed before
 * anything is grabbed.
 */
#include "runner_session.h"
#include "image_colours.h"

#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QStackedWidget>
#include <QTest>

#include <gtest/gtest.h>

// The real runner, plug-ins and App on a virtual X server: the window opens on the room, then
// the update page is pushed through the navigator; both frames are kept beside the test.
TEST(AppScreenshots, RoomThenUpdatePage)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "runs in the app_screenshots entry, under xvfb-run";
    runner::RunnerSession session;
    ASSERT_TRUE(session.start()) << session.errorText().toStdString();
    runner::MainWindow &window = session.window();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    auto *navigator = window.findChild<QStackedWidget *>(QStringLiteral("site-navigator"));
    ASSERT_NE(navigator, nullptr) << "no root view in the window";
    auto *roomPage = window.findChild<QWidget *>(QStringLiteral("room-page"));
    ASSERT_NE(roomPage, nullptr);
    EXPECT_TRUE(roomPage->isVisible());
    QTest::qWait(300);
    const QImage room = window.grab().toImage();
    ASSERT_TRUE(room.save(QStringLiteral(APP_SCREENSHOT_DIR "/app-room.png")));
    // A grab is measured in device pixels, hence the factor on the logical window size.
    EXPECT_EQ(room.size(), QSize(1280, 820) * room.devicePixelRatio());
    EXPECT_GT(test_support::pixelsOffBackground(room), 100);

    // Called by name through the meta-object system, which returns false when there is no
    // invokable push taking a QString.
    ASSERT_TRUE(QMetaObject::invokeMethod(navigator, "push", Q_ARG(QString, QStringLiteral("/app/update"))));
    QWidget *page = nullptr;
    // The page is looked up again in each round, because it need not exist right after the push.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        page = window.findChild<QWidget *>(QStringLiteral("app-update-page"));
        return page && page->isVisible();
    }, 3000));
    QTest::qWait(300);
    const QImage update = window.grab().toImage();
    ASSERT_TRUE(update.save(QStringLiteral(APP_SCREENSHOT_DIR "/app-update.png")));
    EXPECT_GT(test_support::pixelsOffBackground(update), 100);
    // Ink alone would also pass if the room were still on show, so the frames have to differ.
    EXPECT_NE(update, room);
    window.close();
}
