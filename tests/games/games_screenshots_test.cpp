/*
 * Drives the real application window through the game pages and saves what it shows as PNG files.
 * Each test skips itself off the xcb platform, waits for the room to load, pushes a route, brings
 * the page into a mid-game state through its session or canvas, and then runs two passes with a
 * theme toggle after each. The passes therefore cover both themes whichever one the application
 * starts in. The fixture's shoot() and save() share the one window, so its size, scroll position
 * and theme carry over from one picture to the next.
 */
#include "app_harness.h"
#include "core/app_context.h"
#include "core/appearance/site_palette.h"
#include "image_colours.h"
#include "shell/orvessa_app.h"
#include "shell/site_navigator.h"
#include "fake_model_provider.h"
#include "games/game_center_page.h"
#include "games/gomoku/gomoku_board.h"
#include "games/gomoku/gomoku_chat.h"
#include "games/gomoku/gomoku_page.h"
#include "games/gomoku/gomoku_session.h"
#include "games/runner_game/game_page.h"
#include "games/runner_game/game_stage.h"
#include "games/runner_game/miralen_runtime.h"
#include "room_engine/room_controller.h"
#include "site_shell/native_site_shell.h"
#include "wait_for.h"

#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// "/game" and "/game/gomoku" mid-game with a reply, in the real window on a virtual X server,
// at 1280 and 700 wide, light and dark; the PNGs stay in the build folder.
class GamesScreenshots : public ::testing::Test
{
protected:
    test_support::AppHarness app;
    test_support::FakeModelProvider provider;

    // Wide and narrow, at the top and, for a long page, scrolled to the end; named after the theme
    // that shows.
    void shoot(const QString &name, site_shell::NativeSiteShell *shell = nullptr)
    {
        // Read from the window's palette, not passed in by the caller, so the file name matches
        // the picture even when the application starts dark.
        const QString theme = core::SitePalette::of(app.window.get()).dark() ? QStringLiteral("-dark") : QStringLiteral("-light");
        for (const int width : {1280, 700}) {
            app.window->resize(width, 820);
            // The wait runs the event loop, so the layout and painting for the new width can
            // happen before the grab.
            QTest::qWait(500);
            save(name + theme + u'-' + QString::number(width));
            // The scroll range depends on the width, so the maximum is read only after the resize
            // has settled. A page on the light theme gives "gomoku-light-700" and then
            // "gomoku-light-700-end".
            if (shell && shell->scrollArea()) {
                QScrollBar *bar = shell->scrollArea()->verticalScrollBar();
                bar->setValue(bar->maximum());
                QTest::qWait(300);
                save(name + theme + u'-' + QString::number(width) + QStringLiteral("-end"));
                // Without this the 700 wide picture would start from where the 1280 one ended.
                bar->setValue(0);
            }
        }
    }

    void save(const QString &name)
    {
        {
            const QImage image = app.window->grab().toImage();
            // An expectation, not an assertion, so a blank picture fails the test but is still
            // written out for inspection.
            EXPECT_GT(test_support::pixelsOffBackground(image), 100) << name.toStdString();
            // GAMES_SCREENSHOT_DIR is joined to "/" by the preprocessor, so the build has to
            // define it as a quoted string.
            const QString file = QStringLiteral(GAMES_SCREENSHOT_DIR "/") + name + QStringLiteral(".png");
            EXPECT_TRUE(image.save(file)) << file.toStdString();
        }
    }
};

TEST_F(GamesScreenshots, CentreAndGomokuWideAndNarrowInBothThemes)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "runs in the games_screenshots entry, under xvfb-run";
    ASSERT_TRUE(QTest::qWaitFor([this] { return !app.room().isLoading(); }, 5000));
    core::RoomSettings settings = app.room().settings();
    // Chat requests go to the fake provider, whose answers the test sets itself.
    settings.llmUrl = provider.origin() + QStringLiteral("/v1/chat/completions");
    settings.model = QStringLiteral("test-model");
    settings.apiKey = QStringLiteral("sk-test-key-4411");
    test_support::waitFor(app.room().configure(settings));

    app.navigator()->push(QStringLiteral("/game"));
    ASSERT_TRUE(app.waitForRoute(QStringLiteral("/game")));
    for (int theme = 0; theme < 2; ++theme) {
        shoot(QStringLiteral("game-centre"));
        app.root()->context().toggleTheme();
        QTest::qWait(300);
    }

    app.navigator()->push(QStringLiteral("/game/gomoku"));
    ASSERT_TRUE(app.waitForRoute(QStringLiteral("/game/gomoku")));
    auto *page = qobject_cast<games::GomokuPage *>(app.navigator()->currentPage());
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->session().isRestored(); }, 5000));
    // An index is row * 15 + column: 112 is row 7, column 7, the centre. The others differ from it
    // by multiples of 14, so all four lie on one anti-diagonal. The computer replies between taps,
    // hence the wait before each one.
    for (int index : {112, 98, 126, 84}) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !page->session().isThinking(); }, 5000));
        page->session().tap(index);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->session().isThinking(); }, 5000));
    page->session().askHint();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->session().hint().has_value(); }, 5000));
    // The answer is set before Return is pressed, because the key press is what sends the request.
    provider.answer("/v1/chat/completions",
                    test_support::FakeModelProvider::stream(QStringLiteral("openai"),
                                                            {QStringLiteral("这一手压住了我的斜线，"),
                                                             QStringLiteral("不过我还有别的路可走哦。")}));
    auto *input = page->findChild<QLineEdit *>(QStringLiteral("gomoku-input"));
    input->setText(QStringLiteral("这步下得怎么样？"));
    QTest::keyClick(input, Qt::Key_Return);
    // This wait would also pass if no chat had started; the check for a non-empty reply is what
    // shows that an answer came.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->chat().isChatting(); }, 5000));
    ASSERT_FALSE(page->chat().reply().isEmpty());
    for (int theme = 0; theme < 2; ++theme) {
        shoot(QStringLiteral("gomoku"), page->shell());
        app.root()->context().toggleTheme();
        QTest::qWait(300);
    }
}

// "/game/miralen-run" in play at the window's two design sizes and in the full view, in both
// themes.
TEST_F(GamesScreenshots, RunnerInPlayWideNarrowAndInFullView)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "runs in the games_screenshots entry, under xvfb-run";
    ASSERT_TRUE(QTest::qWaitFor([this] { return !app.room().isLoading(); }, 5000));
    app.navigator()->push(QStringLiteral("/game/miralen-run"));
    ASSERT_TRUE(app.waitForRoute(QStringLiteral("/game/miralen-run")));
    auto *page = qobject_cast<games::GamePage *>(app.navigator()->currentPage());
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->loading(); }, 10000));
    ASSERT_NE(page->runtime(), nullptr);
    const auto start = page->runtime()->findSprite(QStringLiteral("开始游戏"));
    ASSERT_TRUE(start);
    QWidget *canvas = page->stage()->canvas();
    // Sprite positions have their origin in the centre of a 480 by 360 stage with y pointing up,
    // while the widget counts from its top left corner with y down. On a 960 by 720 canvas a
    // sprite at (0, -90) is clicked at x = 240 / 480 * 960 = 480 and y = 270 / 360 * 720 = 540.
    QTest::mouseClick(canvas, Qt::LeftButton, {},
                      QPoint(int((start->x + 240) / 480 * canvas->width()), int((180 - start->y) / 360 * canvas->height())));
    QTest::qWait(1500);
    // Checked after a second and a half of play, so an error raised once the game is running is
    // caught too.
    EXPECT_FALSE(page->runtime()->failure());
    for (int theme = 0; theme < 2; ++theme) {
        const QString name = core::SitePalette::of(app.window.get()).dark() ? QStringLiteral("runner-dark")
                                                                            : QStringLiteral("runner-light");
        for (const QSize size : {QSize(1280, 820), QSize(600, 560)}) {
            app.window->resize(size);
            QTest::qWait(500);
            save(name + u'-' + QString::number(size.width()));
        }
        // Full view is entered from the 600 by 560 window and left again before the theme changes,
        // so the second pass starts from the ordinary page.
        page->setFullView(true);
        QTest::qWait(400);
        save(name + QStringLiteral("-full-view"));
        page->setFullView(false);
        app.window->resize(1280, 820);
        app.root()->context().toggleTheme();
        QTest::qWait(300);
    }
}

} // namespace
