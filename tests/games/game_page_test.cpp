/*
 * Runs the runner game's page from loading to closing, with game time under the test's control.
 * The fixture passes a fake ticker, a window lifecycle and a load function through GamePageConfig,
 * so open() decides which assets arrive and frames() how far the game advances. Tests built on
 * open() wait for loaded(), act on widgets, and check that the page, its session, its audio and
 * the runtime agree. Two tests reach the page through the application's navigator instead; the
 * fixture's page and ticker play no part there, so they wait for results in real time.
 */
#include "app_harness.h"
#include "core/app_context.h"
#include "core/appearance/window_lifecycle.h"
#include "core/async.h"
#include "core/bundle_assets.h"
#include "core/device_room_storage.h"
#include "shell/orvessa_app.h"
#include "shell/site_navigator.h"
#include "core/window/desktop_window_controller.h"
#include "fake_ticker.h"
#include "games/runner_game/game_leaderboard.h"
#include "games/runner_game/game_page.h"
#include "games/runner_game/game_session.h"
#include "games/runner_game/game_settings_dialog.h"
#include "games/runner_game/game_stage.h"
#include "games/runner_game/miralen_assets.h"
#include "games/runner_game/miralen_audio.h"
#include "games/runner_game/miralen_runtime.h"
#include "printers.h"
#include "project_builder.h"
#include "room_engine/room_controller.h"
#include "site_shell/site_switch.h"
#include "wait_for.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

using core::Json;
using games::GamePage;
using games::GameStage;

// The shipped game's assets, read once for every test here.
std::shared_ptr<games::MiralenAssets> shippedAssets()
{
    // A local static is initialised on the first call, and the load is run to its end there; later
    // calls cost only a copy of the pointer.
    static const std::shared_ptr<games::MiralenAssets> assets = test_support::waitFor(games::MiralenAssets::load());
    return assets;
}

// Copies that the page may dispose without touching the shared ones.
std::shared_ptr<games::MiralenAssets> freshAssets()
{
    // A new object is built from the parts already loaded, so a test pays for the construction but
    // not for another load.
    const auto &shipped = *shippedAssets();
    return std::make_shared<games::MiralenAssets>(shipped.project(), shipped.masks(), shipped.images(), shipped.program());
}

// A held load: the page waits until the test opens the gate.
struct HeldLoad
{
    // Opened by the test; waitForLoad() stays suspended on it until then.
    core::Gate gate;
    // Kept here as well as handed to the page, so a test can compare pointers and ask isDisposed()
    // after the page is gone.
    std::shared_ptr<games::MiralenAssets> assets = freshAssets();
    // Read only after the gate has opened, so it may still be changed while the load is waiting.
    bool fail = false;
};

// Takes the shared pointer by value: the coroutine's frame then keeps the HeldLoad alive while it
// is suspended, even when the caller's list has already given it up.
QCoro::Task<std::shared_ptr<games::MiralenAssets>> waitForLoad(std::shared_ptr<HeldLoad> held)
{
    co_await held->gate;
    if (held->fail)
        throw core::AssetError(QStringLiteral("assets/game/project.json"));
    // A copy: QCoro's co_return of a named member would move it out.
    co_return std::shared_ptr<games::MiralenAssets>(held->assets);
}

// The runner page over the real start-up: frames stepped by the test, the window lifecycle of
// the page's own window, the fake site and fake audio players.
class GamePageTest : public ::testing::Test
{
protected:
    test_support::AppHarness app;
    test_support::FakeTickerProvider tickers;
    core::WindowLifecycle lifecycle;
    // Null until open() has run. The helpers below dereference it without a check.
    std::unique_ptr<GamePage> page;
    // Running total in milliseconds, kept between calls of frames() and not reset by a restart of
    // the game, so the ticker's time never steps back.
    double elapsedMs = 0;

    void SetUp() override { ASSERT_TRUE(QTest::qWaitFor([this] { return !app.room().isLoading(); }, 5000)); }
    // The page was given pointers to tickers and lifecycle and was built on app's context, so it
    // is destroyed here, while all of them are still alive.
    void TearDown() override { page.reset(); }

    // Builds and shows the page with the given load, or with fresh shipped assets when load is
    // empty. An ASSERT that fails in here ends only this helper and not the test that called it,
    // which is why tests go on to assert loaded() themselves.
    void open(std::function<QCoro::Task<std::shared_ptr<games::MiralenAssets>>()> load = {}, QSize size = {1280, 820})
    {
        games::GamePageConfig config;
        config.tickers = &tickers;
        config.lifecycle = &lifecycle;
        // The captures of a coroutine lambda live in the lambda object, which may be gone before
        // the coroutine resumes. The assets are therefore passed as a parameter, which is copied
        // into the coroutine's frame.
        config.loadAssets = load ? std::move(load) : [] { return [](std::shared_ptr<games::MiralenAssets> assets)
                                                              -> QCoro::Task<std::shared_ptr<games::MiralenAssets>> {
                                                              co_return assets;
                                                          }(freshAssets()); };
        page = std::make_unique<GamePage>(app.root()->context(), app.room(), std::move(config));
        page->resize(size);
        page->show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));
        // Comes after show(), because a top-level widget has no window handle until its native
        // window has been created.
        lifecycle.watch(page->windowHandle());
    }
    // Also true after a load that failed, since loading has ended then too. Tests that care about
    // the outcome look at the error or at the stage's view as well.
    bool loaded() { return QTest::qWaitFor([this] { return !page->loading(); }, 5000); }

    // Dereferences without a check, so call it only after a load has succeeded.
    games::MiralenRuntime &runtime() const { return *page->runtime(); }
    GameStage &stage() const { return *page->stage(); }
    template<typename T = QPushButton>
    T *find(const QString &name) const
    {
        // A miss is reported but null is still returned: the fatal ASSERT macros cannot be used in
        // a function that returns a value.
        T *widget = page->findChild<T *>(name);
        EXPECT_NE(widget, nullptr) << name.toStdString();
        return widget;
    }

    // Frames of 1/60 s on the ticker's clock.
    void frames(int count)
    {
        for (int i = 0; i < count; ++i) {
            // The ticker is given the running total and not the step. From zero, four frames fire
            // at about 16.7, 33.3, 50 and 66.7 ms, and frames(60) plays one second of game time
            // without waiting for it.
            elapsedMs += 1000.0 / 60;
            tickers.fireMs(elapsedMs);
        }
    }
    // Presses the stage where the runtime shows the point (x, y).
    void pressStage(double x, double y)
    {
        QWidget *canvas = stage().canvas();
        // Stage units run from -240 to 240 across and from 180 at the top to -180 at the bottom,
        // with the origin in the centre. On a canvas of 960 by 720, the point (120, 90) becomes x
        // = 360 / 480 * 960 = 720 and y = 90 / 360 * 720 = 180.
        const QPoint at(int((x + 240) / 480 * canvas->width()), int((180 - y) / 360 * canvas->height()));
        QTest::mouseClick(canvas, Qt::LeftButton, {}, at);
    }
    // Clicks the start sprite at the place where the runtime has it, then plays four frames so
    // that the game's scripts can react. The sprite's disappearance is taken as the sign that the
    // run has begun. The click also gives the stage the focus, which later key presses need.
    void startGame()
    {
        const auto start = runtime().findSprite(QStringLiteral("开始游戏"));
        ASSERT_TRUE(start && start->visible);
        pressStage(start->x, start->y);
        frames(4);
        ASSERT_FALSE(start->visible);
    }
    void key(QEvent::Type type, int key, bool repeat = false)
    {
        // Sent straight to the stage, whichever widget has the focus, and handled before the call
        // returns. This is how a test can see that the stage itself turns keys away. With repeat
        // set, the event counts as one of the system's auto-repeats.
        QKeyEvent event(type, key, Qt::NoModifier, QString(), repeat);
        QApplication::sendEvent(&stage(), &event);
    }
    void signIn()
    {
        // The account has to exist on the fake site before the login asks for it. The call returns
        // once the login has ended, so the tests can rely on the account from here on.
        app.site.addAccount(Json{{"id", "42"}, {"username", "runner"}, {"nickname", "跑者"}}, QStringLiteral("pw"));
        test_support::waitFor(app.room().login(QStringLiteral("/api/auth/login"), Json{{"username", "runner"}, {"password", "pw"}}));
    }
};

TEST(GameNumbers, DigitsInGroupsOfThree)
{
    // The values sit on both sides of the first comma, 999 and 1000. The last one, 2^53 - 1, needs
    // more than 32 bits and five commas.
    const QList<std::pair<qint64, QString>> cases = {
        {0, "0"}, {999, "999"}, {1000, "1,000"}, {1234567, "1,234,567"}, {9007199254740991, "9,007,199,254,740,991"}};
    for (const auto &[value, text] : cases)
        EXPECT_EQ(games::formatGameNumber(value), text);
}

TEST_F(GamePageTest, TheRouteTableBuildsThePageAndItHoldsTheMusicWhileOpen)
{
    // Without a count of zero at the start, the 1 and the 0 expected below would not show that
    // this page took the suspension and gave it back.
    ASSERT_EQ(app.room().musicSuspensions(), 0);
    app.navigator()->push(QStringLiteral("/game/miralen-run"));
    ASSERT_TRUE(app.waitForRoute(QStringLiteral("/game/miralen-run")));
    auto *routed = qobject_cast<GamePage *>(app.navigator()->currentPage());
    ASSERT_NE(routed, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.room().musicSuspensions() == 1; }, 2000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !routed->loading(); }, 5000));
    EXPECT_NE(routed->runtime(), nullptr);
    EXPECT_EQ(routed->stage()->view(), GameStage::View::Live);
    app.navigator()->pop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.room().musicSuspensions() == 0; }, 2000));
}

// In the application's window, beside the guide pet: the full view's button leaves the keys
// with the game, both ways, so Space jumps and P pauses instead of reaching the pet.
TEST_F(GamePageTest, TheStageKeepsTheKeysThroughTheFullViewAndBack)
{
    app.navigator()->push(QStringLiteral("/game/miralen-run"));
    ASSERT_TRUE(app.waitForRoute(QStringLiteral("/game/miralen-run")));
    auto *routed = qobject_cast<GamePage *>(app.navigator()->currentPage());
    ASSERT_NE(routed, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !routed->loading(); }, 5000));
    GameStage &shown = *routed->stage();
    const auto start = routed->runtime()->findSprite(QStringLiteral("开始游戏"));
    ASSERT_TRUE(start && start->visible);
    QWidget *canvas = shown.canvas();
    // The same mapping as in pressStage(), written out because that helper reads the fixture's
    // page, which stays null in this test.
    QTest::mouseClick(canvas, Qt::LeftButton, {},
                      QPoint(int((start->x + 240) / 480 * canvas->width()), int((180 - start->y) / 360 * canvas->height())));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !start->visible; }, 3000));
    ASSERT_TRUE(shown.hasFocus());

    auto *toggle = routed->findChild<QPushButton *>(QStringLiteral("game-full-view-toggle"));
    ASSERT_NE(toggle, nullptr);
    for (const bool full : {true, false}) {
        SCOPED_TRACE(full);
        // A click can move the focus to the button itself, so the focus is checked straight after
        // each change of view.
        QTest::mouseClick(toggle, Qt::LeftButton);
        ASSERT_EQ(routed->fullView(), full);
        ASSERT_TRUE(shown.hasFocus()) << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className()
                                                                       : "nothing")
                                      << " has the focus";
        // Keys go to whichever widget has the focus and not to the stage by name, so a focus that
        // had strayed would show up as a key the runtime misses. It is asked for again before each
        // later key for the same reason.
        QWidget *keys = QApplication::focusWidget();
        ASSERT_NE(keys, nullptr);
        QTest::keyClick(keys, Qt::Key_P);
        EXPECT_TRUE(routed->runtime()->isPaused());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_P);
        EXPECT_FALSE(routed->runtime()->isPaused());
        QTest::keyPress(QApplication::focusWidget(), Qt::Key_Space);
        // The runtime lists the Space key under the name "vizid".
        EXPECT_TRUE(routed->runtime()->heldKeys().contains(QStringLiteral("vizid")));
        QTest::keyRelease(QApplication::focusWidget(), Qt::Key_Space);
        // Gives the pet's question time to appear, in case Space had reached it; an immediate look
        // would prove little.
        QTest::qWait(50);
        EXPECT_EQ(app.window->findChild<QWidget *>(QStringLiteral("site-guide-question")), nullptr);
    }
    // Escape leaves the full view and keeps the keys too.
    QTest::mouseClick(toggle, Qt::LeftButton);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(routed->fullView());
    EXPECT_TRUE(shown.hasFocus());
}

TEST_F(GamePageTest, KeysAndPointerReachTheRuntimeOnlyOnceTheStageHasTheFocus)
{
    open();
    ASSERT_TRUE(loaded());
    EXPECT_FALSE(runtime().isPaused());
    EXPECT_EQ(stage().view(), GameStage::View::Live);

    key(QEvent::KeyPress, Qt::Key_Space);
    EXPECT_TRUE(runtime().heldKeys().isEmpty()) << "no focus yet";
    key(QEvent::KeyPress, Qt::Key_P);
    EXPECT_FALSE(runtime().isPaused());

    startGame();
    EXPECT_TRUE(stage().hasFocus());
    key(QEvent::KeyPress, Qt::Key_Space);
    EXPECT_TRUE(runtime().heldKeys().contains(QStringLiteral("vizid")));
    key(QEvent::KeyRelease, Qt::Key_Space);
    EXPECT_FALSE(runtime().heldKeys().contains(QStringLiteral("vizid")));

    // A held arrow: the system's repeats (release and press pairs) stay down; one real release.
    key(QEvent::KeyPress, Qt::Key_Down);
    for (int i = 0; i < 3; ++i) {
        key(QEvent::KeyRelease, Qt::Key_Down, true);
        EXPECT_TRUE(runtime().heldKeys().contains(QStringLiteral("down arrow"))) << i;
        key(QEvent::KeyPress, Qt::Key_Down, true);
    }
    key(QEvent::KeyRelease, Qt::Key_Down);
    EXPECT_FALSE(runtime().heldKeys().contains(QStringLiteral("down arrow")));

    // Any other key by its label; losing the focus lets go of everything.
    key(QEvent::KeyPress, Qt::Key_A);
    EXPECT_TRUE(runtime().heldKeys().contains(QStringLiteral("a")));
    // Lives on the stack with the page as its parent. It is destroyed at the end of the test,
    // before TearDown() deletes the page, so the parent does not delete it a second time.
    QWidget other(page.get());
    other.setFocusPolicy(Qt::StrongFocus);
    other.show();
    other.setFocus();
    EXPECT_TRUE(runtime().heldKeys().isEmpty());

    // Dragging moves the runtime's pointer in stage units; the release lets it up.
    QWidget *canvas = stage().canvas();
    QTest::mousePress(canvas, Qt::LeftButton, {}, QPoint(canvas->width() / 2, canvas->height() / 2));
    EXPECT_TRUE(stage().hasFocus());
    EXPECT_TRUE(runtime().pointerDown());
    // Built by hand so that the move carries the left button as held, the state of a drag. Three
    // quarters across and one quarter down give x = 0.75 * 480 - 240 = 120 and y = 180 - 0.25 *
    // 360 = 90.
    QMouseEvent move(QEvent::MouseMove, QPointF(canvas->width() * 0.75, canvas->height() * 0.25),
                     canvas->mapToGlobal(QPointF(canvas->width() * 0.75, canvas->height() * 0.25)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(canvas, &move);
    EXPECT_NEAR(runtime().pointerX(), 120, 1);
    EXPECT_NEAR(runtime().pointerY(), 90, 1);
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, QPoint(canvas->width() / 2, canvas->height() / 2));
    EXPECT_FALSE(runtime().pointerDown());
}

TEST_F(GamePageTest, ScoresOfEveryFrameRedrawTheScoreLineAndTheStageOnly)
{
    open();
    ASSERT_TRUE(loaded());
    startGame();
    // Lets the leaderboard request and the events after it finish first, so that a page refresh
    // they cause falls before the count is taken and is not blamed on the scores.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->session().loadingBoard(); }, 5000));
    QTest::qWait(50);
    const int refreshes = page->refreshes();
    const int paints = stage().canvas()->paints();
    auto *line = page->leaderboard()->scoreLine();
    const QString before = line->text();
    // Plays eight seconds of game time in 480 frames. frames() does not return to the event loop,
    // so the events are processed after each second to let the queued repaints through. Qt merges
    // such repaints, which is why the paint count is only expected to grow.
    for (int second = 0; second < 8; ++second) {
        frames(60);
        QCoreApplication::processEvents();
    }
    EXPECT_FALSE(runtime().failure());
    EXPECT_GT(runtime().score(), 0);
    EXPECT_EQ(page->session().score(), runtime().score());
    EXPECT_NE(line->text(), before);
    EXPECT_TRUE(line->text().contains(games::formatGameNumber(runtime().score()))) << line->text().toStdString();
    EXPECT_EQ(page->refreshes(), refreshes);
    EXPECT_GT(stage().canvas()->paints(), paints);
    // Sounds went to the players of the run.
    auto players = std::static_pointer_cast<platform_fakes::FakeAudioPlayers>(app.root()->context().services.audioPlayers);
    // Sounds are started asynchronously, so the list of players is read only after the audio's
    // outstanding work has settled.
    test_support::waitFor(page->audio()->settled());
    EXPECT_FALSE(players->made.isEmpty());
}

TEST_F(GamePageTest, PauseResumeAndTheFullViewByButtonAndKey)
{
    open();
    ASSERT_TRUE(loaded());
    startGame();
    auto *pause = find(QStringLiteral("game-pause"));
    EXPECT_EQ(pause->text(), QStringLiteral("暂停"));
    QTest::keyClick(&stage(), Qt::Key_P);
    EXPECT_TRUE(runtime().isPaused());
    EXPECT_TRUE(page->audio()->isPaused());
    EXPECT_TRUE(stage().veil()->isVisible());
    EXPECT_EQ(pause->text(), QStringLiteral("继续"));
    // The clock is compared for exact equality: half a second of ticks is fired, and none of it
    // may reach the paused runtime.
    const double clock = runtime().clock();
    frames(30);
    EXPECT_EQ(runtime().clock(), clock) << "no frames while paused";
    QTest::mouseClick(stage().resumeButton(), Qt::LeftButton);
    EXPECT_FALSE(runtime().isPaused());
    EXPECT_FALSE(page->audio()->isPaused());
    EXPECT_FALSE(stage().veil()->isVisible());

    // Escape first leaves the window's full screen, and nothing else.
    core::DesktopWindowController *window = app.root()->context().window;
    ASSERT_NE(window, nullptr);
    // Escape undoes one layer per press: the window's full screen, then the page's full view, and
    // only then does it pause the game. The presses below go through the layers in that order, and
    // after each of the first two the game must still be running.
    test_support::waitFor(window->setFullscreen(true));
    ASSERT_TRUE(window->fullscreen());
    // Changing the window's mode may move the focus, and the stage takes keys only while it has
    // it.
    stage().setFocus();
    QTest::keyClick(&stage(), Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->fullscreen(); }, 2000));
    EXPECT_FALSE(runtime().isPaused());

    QTest::mouseClick(find(QStringLiteral("game-full-view-toggle")), Qt::LeftButton);
    EXPECT_TRUE(page->fullView());
    EXPECT_FALSE(page->findChild<QWidget *>(QStringLiteral("game-scroll"))->isVisible());
    EXPECT_TRUE(stage().isVisible());
    EXPECT_EQ(find(QStringLiteral("game-full-view-toggle"))->text(), QStringLiteral("退出全屏"));
    QTest::qWait(50);
    // The stage keeps 4:3 and fits under the toolbar.
    EXPECT_NEAR(double(stage().width()) / stage().height(), 4.0 / 3, 0.02);
    // The height left after the reserve sets the widest 4:3 stage, plus one pixel for rounding.
    // With 620 pixels left, the integer bound is 620 * 4 / 3 + 1 = 827.
    EXPECT_LE(stage().width(), (page->height() - GamePage::kFullViewReserve) * 4 / 3 + 1);
    stage().setFocus();
    QTest::keyClick(&stage(), Qt::Key_Escape);
    EXPECT_FALSE(page->fullView());
    EXPECT_FALSE(runtime().isPaused());
    QTest::keyClick(&stage(), Qt::Key_Escape);
    EXPECT_TRUE(runtime().isPaused());

    // Restarting unpauses, gives the stage the focus and starts the frames from 0.
    const int starts = tickers.starts();
    QTest::mouseClick(find(QStringLiteral("game-restart")), Qt::LeftButton);
    EXPECT_FALSE(runtime().isPaused());
    // Counted as a difference, because loading and the earlier pauses may have started the ticker
    // before.
    EXPECT_EQ(tickers.starts(), starts + 1);
    EXPECT_TRUE(stage().hasFocus());
}

TEST_F(GamePageTest, TheSettingsDialogAndTheMuteButtonApplyAtOnce)
{
    open();
    ASSERT_TRUE(loaded());
    auto *mute = find<QToolButton>(QStringLiteral("game-mute"));
    EXPECT_EQ(mute->toolTip(), QStringLiteral("静音"));
    QTest::mouseClick(mute, Qt::LeftButton);
    EXPECT_TRUE(page->session().muted());
    EXPECT_TRUE(page->audio()->muted());
    EXPECT_EQ(mute->toolTip(), QStringLiteral("开启声音"));

    QTest::mouseClick(find(QStringLiteral("game-settings-button")), Qt::LeftButton);
    games::GameSettingsDialog *dialog = nullptr;
    // The dialog is found by its type among the page's children, and the lambda stores the pointer
    // for the steps below. Near the end of the test the same search must come back empty; dialog
    // must not be used after that.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (dialog = page->findChild<games::GameSettingsDialog *>()) != nullptr; }, 2000));
    EXPECT_TRUE(dialog->muteSwitch()->isChecked());
    QTest::mouseClick(dialog->muteSwitch(), Qt::LeftButton);
    EXPECT_FALSE(page->session().muted());
    EXPECT_FALSE(page->audio()->muted());
    // The slider counts in percent, while the session and the audio hold a fraction: 25 becomes
    // 0.25, which a double stores exactly.
    dialog->volumeSlider()->setValue(25);
    EXPECT_DOUBLE_EQ(page->session().volume(), 0.25);
    EXPECT_DOUBLE_EQ(page->audio()->masterVolume(), 0.25);
    QTest::mouseClick(dialog->touchSwitch(), Qt::LeftButton);
    EXPECT_TRUE(page->session().touchControls());
    EXPECT_TRUE(stage().touchKeys()->isVisible());
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("game-settings-done")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->findChild<games::GameSettingsDialog *>() == nullptr; }, 2000));
    // The settings stay on the device.
    const QString stored = test_support::waitFor(app.room().storage().draft(QStringLiteral("miralen-settings")));
    // Compared as text, so the order of the keys and the form of the number are checked too, not
    // just the values.
    EXPECT_EQ(stored, QStringLiteral(R"({"volume":0.25,"muted":false,"touchControls":true})"));
}

TEST_F(GamePageTest, TouchKeysShowWithTheSettingAndPressLikeKeys)
{
    open();
    ASSERT_TRUE(loaded());
    EXPECT_FALSE(stage().touchKeys()->isVisible());
    // Only the touch setting is given a value. The stage must follow the session directly, without
    // the settings dialog being involved.
    page->session().configure(std::nullopt, std::nullopt, true);
    ASSERT_TRUE(stage().touchKeys()->isVisible());
    games::GameTouchButton *jump = stage().touchButton(QStringLiteral("vizid"));
    ASSERT_NE(jump, nullptr);
    EXPECT_EQ(jump->accessibleName(), QStringLiteral("跳跃"));
    // Press and release are sent separately, so that the held key can be seen in between; a full
    // click would already have let it go.
    QTest::mousePress(jump, Qt::LeftButton);
    EXPECT_TRUE(stage().hasFocus());
    EXPECT_TRUE(runtime().heldKeys().contains(QStringLiteral("vizid")));
    QTest::mouseRelease(jump, Qt::LeftButton);
    EXPECT_FALSE(runtime().heldKeys().contains(QStringLiteral("vizid")));
    QTest::mousePress(stage().touchButton(QStringLiteral("down arrow")), Qt::LeftButton);
    EXPECT_TRUE(runtime().heldKeys().contains(QStringLiteral("down arrow")));
    QTest::mouseRelease(stage().touchButton(QStringLiteral("down arrow")), Qt::LeftButton);
    page->togglePause();
    EXPECT_FALSE(stage().touchKeys()->isVisible()) << "hidden while paused";
}

TEST_F(GamePageTest, ARuntimeFailureStopsTheGameAndOffersARestart)
{
    runner_test::ProjectBuilder project;
    auto &hero = project.sprite("Hero");
    // The script waits half a second and then reaches the block with the id "boom", where this
    // project makes the runtime fail.
    hero.whenFlag({hero.block("control_wait", {{"DURATION", runner_test::numberInput(0.5)}}),
                   hero.blockWithId("boom", "looks_nextcostume")});
    const Json document = project.json();
    // As in open(), the document is handed on as a parameter so that the coroutine's frame owns
    // its copy.
    open([document] {
        return [](Json project) -> QCoro::Task<std::shared_ptr<games::MiralenAssets>> {
            co_return std::make_shared<games::MiralenAssets>(project, QByteArray(), QHash<QString, QImage>{}, nullptr);
        }(document);
    });
    ASSERT_TRUE(loaded());
    stage().setFocus();
    // One second of game time, enough to pass the half-second wait and reach the failing block.
    frames(60);
    ASSERT_TRUE(runtime().failure());
    EXPECT_EQ(stage().view(), GameStage::View::RuntimeFailed);
    EXPECT_EQ(stage().message(), QStringLiteral("游戏运行异常，请重开这一局"));
    EXPECT_TRUE(page->audio()->isPaused());
    auto *pause = find(QStringLiteral("game-pause"));
    EXPECT_FALSE(pause->isEnabled());
    // Taken once the failure is on display, so that only the key press and the ten frames below
    // can add to it.
    const int refreshes = page->refreshes();
    QTest::keyClick(&stage(), Qt::Key_P);
    EXPECT_TRUE(runtime().failure());
    EXPECT_EQ(stage().view(), GameStage::View::RuntimeFailed);
    frames(10);
    EXPECT_EQ(page->refreshes(), refreshes + 1) << "P refreshes once; failed frames do nothing";

    QTest::mouseClick(stage().restartButton(), Qt::LeftButton);
    EXPECT_FALSE(runtime().failure());
    EXPECT_EQ(stage().view(), GameStage::View::Live);
    EXPECT_TRUE(find(QStringLiteral("game-pause"))->isEnabled());
}

TEST_F(GamePageTest, AnotherApplicationTakingTheFocusPausesAndUploadsTheDueScore)
{
    // The fake site files scores under an account's id, so the uploads checked below need someone
    // signed in.
    signIn();
    open();
    ASSERT_TRUE(loaded());
    startGame();
    // The first score goes out at once; later rises wait for the 15-second gap.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        // The condition also drives the game: each poll plays six frames, a tenth of a second,
        // until a score has reached the site and its upload has ended.
        frames(6);
        return !app.site.gameScores(QStringLiteral("42")).isEmpty() && !page->session().uploading();
    }, 5000));
    // Two more seconds of play put pending() ahead of uploaded(), which leaves a score waiting for
    // the loss of focus to send it.
    frames(120);
    ASSERT_GT(page->session().pending(), page->session().uploaded());
    const qsizetype uploads = app.site.gameScores(QStringLiteral("42")).size();

    // A second top-level window of the same process plays the other application: it takes the
    // activation away from the page's window, which is what the lifecycle watches.
    QWidget other;
    other.resize(200, 200);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    EXPECT_FALSE(lifecycle.active());
    EXPECT_TRUE(page->inBackground());
    EXPECT_TRUE(runtime().isPaused());
    EXPECT_TRUE(page->audio()->isPaused());
    EXPECT_TRUE(runtime().heldKeys().isEmpty());
    // Exactly one more upload is expected, and it must carry the whole pending score.
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.site.gameScores(QStringLiteral("42")).size() == uploads + 1; }, 5000));
    EXPECT_EQ(app.site.gameScores(QStringLiteral("42")).constLast(), page->session().pending());

    page->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));
    EXPECT_FALSE(page->inBackground());
    EXPECT_TRUE(runtime().isPaused()) << "stays paused until the player resumes";
    EXPECT_TRUE(stage().veil()->isVisible());
    EXPECT_EQ(stage().resumeButton()->text(), QStringLiteral("继续游戏"));

    // Leaving the foreground does the same.
    page->togglePause();
    // The game was resumed just above, so the pause seen next comes from this signal. It is
    // emitted by hand, and its direct connections have run by the time the call returns.
    emit lifecycle.foregroundChanged(false);
    EXPECT_TRUE(runtime().isPaused());
    EXPECT_TRUE(page->inBackground());
}

TEST_F(GamePageTest, LoadsThatFailRetryAndLoadsThatEndAfterClosingDispose)
{
    auto first = std::make_shared<HeldLoad>();
    first->fail = true;
    auto second = std::make_shared<HeldLoad>();
    // The lambda below refers to this list, and each load takes the first entry. A further load
    // therefore needs an entry appended before it starts, since takeFirst() must not be called on
    // an empty list.
    QList<std::shared_ptr<HeldLoad>> loads{first, second};
    open([&loads] { return waitForLoad(loads.takeFirst()); });
    EXPECT_EQ(stage().view(), GameStage::View::Loading);
    EXPECT_EQ(stage().message(), QStringLiteral("正在加载原版游戏素材"));
    EXPECT_FALSE(find(QStringLiteral("game-restart"))->isEnabled());
    first->gate.open();
    ASSERT_TRUE(loaded());
    EXPECT_EQ(page->error(), QStringLiteral("游戏素材加载失败，请重试"));
    EXPECT_EQ(stage().view(), GameStage::View::LoadFailed);
    EXPECT_EQ(stage().message(), QStringLiteral("游戏素材加载失败，请重试"));

    QTest::mouseClick(stage().retryButton(), Qt::LeftButton);
    EXPECT_TRUE(page->loading());
    second->gate.open();
    ASSERT_TRUE(loaded());
    EXPECT_TRUE(page->error().isEmpty());
    // Compares pointers: the page must hold the very object of the second load, not merely equal
    // assets.
    EXPECT_EQ(page->assets(), second->assets);

    // A reload that ends after the page closed gives its assets back at once.
    auto third = std::make_shared<HeldLoad>();
    loads.append(third);
    // Starts the load without waiting for it, so it is still held at its gate when the page is
    // destroyed. The handler turns an exception from the load into a test failure, because closing
    // the page is no error.
    core::runDetached(page->load(), [](std::exception_ptr) { ADD_FAILURE() << "the load failed"; });
    page.reset();
    // The assets the page was using are disposed as it closes. Those of the third load have not
    // been handed over yet, so they stay intact until the load ends.
    EXPECT_TRUE(second->assets->isDisposed());
    EXPECT_FALSE(third->assets->isDisposed());
    third->gate.open();
    // Lets work queued by the opening of the gate run before the result is checked.
    QCoreApplication::processEvents();
    EXPECT_TRUE(third->assets->isDisposed());
}

TEST_F(GamePageTest, TheLeaderboardShowsRowsPagesAndTheSignIn)
{
    // The two rows differ on purpose. The first has a numeric id, a rank and a nickname; the
    // second has a text id, no rank and no nickname, so it must show its position, 2, and its
    // username. The 3 is the number of pages, seen below as "1 / 3".
    app.site.setLeaderboard(Json::array({Json{{"userId", 42}, {"rank", 1}, {"score", 1234567}, {"nickname", "<b>跑者</b>"}},
                                         Json{{"userId", "7"}, {"score", 880}, {"username", "swift"}}}),
                            3);
    int dialogs = 0;
    // Takes the place of the login dialog: it counts the call and finishes at once without signing
    // anyone in, so the player is still a guest afterwards.
    app.root()->context().showSiteLogin = [&dialogs](QWidget *) -> QCoro::Task<void> {
        ++dialogs;
        co_return;
    };
    open();
    ASSERT_TRUE(loaded());
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->leaderboard()->rows().size() == 2; }, 5000));
    const QList<games::GameLeaderboardRow *> rows = page->leaderboard()->rows();
    EXPECT_EQ(rows[0]->scoreText(), QStringLiteral("1,234,567"));
    EXPECT_EQ(rows[0]->name(), QStringLiteral("<b>跑者</b>")) << "names are text, never markup";
    EXPECT_EQ(rows[1]->rankText(), QStringLiteral("2")) << "the position when the row has no rank";
    EXPECT_EQ(rows[1]->name(), QStringLiteral("swift"));
    EXPECT_FALSE(rows[0]->selected());
    EXPECT_FALSE(page->leaderboard()->scoreLine()->text().contains(u'#')) << "no rank yet";
    EXPECT_EQ(find<QLabel>(QStringLiteral("game-page-number"))->text(), QStringLiteral("1 / 3"));
    EXPECT_FALSE(find(QStringLiteral("game-page-previous"))->isEnabled());

    QTest::mouseClick(find(QStringLiteral("game-page-next")), Qt::LeftButton);
    // Waits for the end of the request as well as for the page number, so that the labels are read
    // in their final state.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->session().page() == 2 && !page->session().loadingBoard(); }, 5000));
    EXPECT_EQ(find<QLabel>(QStringLiteral("game-page-number"))->text(), QStringLiteral("2 / 3"));
    EXPECT_TRUE(find(QStringLiteral("game-page-previous"))->isEnabled());

    // A guest is offered the sign-in, after which the stage has the keys.
    QTest::mouseClick(find(QStringLiteral("game-sign-in")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return stage().hasFocus(); }, 2000));
    EXPECT_EQ(dialogs, 1);

    // Signed in, the account's own row is marked and the rank shows.
    signIn();
    // The sign-in button leaves the page once the account is known, which makes its absence the
    // sign that the page has followed the login.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->findChild<QPushButton *>(QStringLiteral("game-sign-in")) == nullptr; }, 5000));
    page->session().updateScore(10);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->session().rank() == 1; }, 5000));
    EXPECT_TRUE(page->leaderboard()->scoreLine()->text().endsWith(QStringLiteral("  ·  #1")));
    test_support::waitFor(page->session().refreshLeaderboard(1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->leaderboard()->rows().size() == 2; }, 5000));
    // The row carries the number 42 and the account the text "42"; both must count as the same id
    // for the row to be marked.
    EXPECT_TRUE(page->leaderboard()->rows()[0]->selected());
    EXPECT_FALSE(page->leaderboard()->rows()[1]->selected());
}

} // namespace
