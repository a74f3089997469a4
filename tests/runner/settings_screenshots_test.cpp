#include "runner_session.h"

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QSet>
#include <QStackedWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The number of distinct colours down the column x of shot between the rows top and bottom.
int columnColours(const QImage &shot, int x, int top, int bottom)
{
    QSet<QRgb> colours;
    for (int y = top; y < bottom; ++y)
        colours.insert(shot.pixel(x, y));
    return int(colours.size());
}

} // namespace

// The real window on the settings page: the overview wide and narrow, then the stage and diary
// sections.
// The frames are kept beside the test.
TEST(SettingsScreenshots, OverviewWideNarrowAndTwoSections)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "runs in the settings_screenshots entry, under xvfb-run";
    runner::RunnerSession session;
    ASSERT_TRUE(session.start()) << session.errorText().toStdString();
    runner::MainWindow &window = session.window();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto *navigator = window.findChild<QStackedWidget *>(QStringLiteral("site-navigator"));
    ASSERT_NE(navigator, nullptr);

    struct Shot
    {
        const char *route;
        int width;
        const char *file;
    };
    for (const Shot &at : {Shot{"/room/settings", 1280, "settings-overview-1280"},
                           Shot{"/room/settings", 760, "settings-overview-760"},
                           Shot{"/room/settings?section=model", 1280, "settings-stage-1280"},
                           Shot{"/room/settings?section=diary", 1280, "settings-diary-1280"}}) {
        SCOPED_TRACE(at.file);
        ASSERT_TRUE(QMetaObject::invokeMethod(navigator, "push", Q_ARG(QString, QString::fromLatin1(at.route))));
        window.resize(at.width, 820);
        QWidget *page = nullptr;
        // Each shot pushes a page of its own over the last.
        ASSERT_TRUE(QTest::qWaitFor([&] {
            QApplication::processEvents();
            page = navigator->currentWidget();
            return page && page->objectName() == u"room-settings-page" && page->isVisible() && page->width() == at.width;
        }, 3000));
        QTest::qWait(300);
        const QImage shot = window.grab().toImage();
        ASSERT_TRUE(shot.save(QStringLiteral(APP_SCREENSHOT_DIR "/%1.png").arg(QLatin1String(at.file))));
        const qreal ratio = shot.devicePixelRatio();

        auto *header = page->findChild<QWidget *>(QStringLiteral("settings-header"));
        ASSERT_NE(header, nullptr);
        EXPECT_TRUE(header->isVisible());
        EXPECT_EQ(header->height(), 60);
        auto *side = page->findChild<QWidget *>(QStringLiteral("settings-side-overview"));
        ASSERT_NE(side, nullptr);
        EXPECT_EQ(side->isVisible(), at.width > 860);
        // The seasonal picture shows in the margin beside the cards, under its veil: more than
        // a flat fill.
        const QWidget *scroll = page->findChild<QWidget *>(QStringLiteral("settings-scroll"));
        const QPoint margin = scroll->mapTo(&window, QPoint(4, 0));
        EXPECT_GT(columnColours(shot, int(margin.x() * ratio), int(margin.y() * ratio),
                                int((margin.y() + scroll->height()) * ratio)),
                  8);
    }
    window.close();
}
