/*
 * Covers the keys that switch full screen, the lookup of the controller from a widget, and the
 * translated label and failure message. The Window helper nests a page in the shortcuts widget and
 * that in a root, and press() sends keys to the page. A key nobody accepts climbs outwards to the
 * root, so the page's counter, the fake's writes and the root's list tell who took it. The context
 * installed on the root lets code that is given only a widget find the controller and the snack
 * bar host.
 */
#include "core/app_context.h"
#include "core/window/desktop_fullscreen.h"
#include "core/window/desktop_window_controller.h"
#include "core/window/desktop_window_scope.h"
#include "core/window/desktop_window_shortcuts.h"
#include "core/window/snack_bar_host.h"
#include "fake_window_manager.h"
#include "printers.h"
#include "wait_for.h"

#include <QApplication>
#include <QKeyEvent>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using core::DesktopWindowController;
using core::DesktopWindowScope;
using core::DesktopWindowShortcuts;
using platform_fakes::FakeWindowManager;

namespace {

// The window's outermost view: it hears the keys nobody inside took, and hosts snack bars.
class Root final : public QWidget, public core::SnackBarHost
{
public:
    void showSnackBar(const QString &text) override { snackBars.append(text); }
    QStringList snackBars;
    QList<int> unhandledKeys;

protected:
    // Does not call the base class, so the event stays accepted and its journey ends here.
    void keyPressEvent(QKeyEvent *event) override { unhandledKeys.append(event->key()); }
};

// A page that uses Escape itself.
class EscapePage final : public QWidget
{
public:
    int escapes = 0;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        // Returning without the base class leaves the event accepted, which keeps it from the
        // parents.
        if (event->key() == Qt::Key_Escape && handleEscape) {
            ++escapes;
            return;
        }
        // The base class ignores the key, and that is what makes Qt offer it to the parent widget.
        QWidget::keyPressEvent(event);
    }

public:
    bool handleEscape = false;
};

struct Window
{
    explicit Window(bool supported = true)
    {
        controller = test_support::waitFor(DesktopWindowController::create(&windows, supported));
        page = new EscapePage;
        shortcuts = new DesktopWindowShortcuts(controller.get(), page);
        auto *layout = new QVBoxLayout(&root);
        layout->addWidget(shortcuts);
        context.window = controller.get();
        context.snackBars = &root;
        core::AppContext::install(&root, &context);
    }

    // Sends straight to the page, so no window has to be shown or focused. Running the event loop
    // afterwards lets a switch that is not held back finish, so callers can check the state at
    // once.
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool autoRepeat = false)
    {
        QKeyEvent event(QEvent::KeyPress, key, modifiers, QString(), autoRepeat);
        QApplication::sendEvent(page, &event);
        QApplication::processEvents();
    }

    // Members are destroyed in reverse order: the widgets under `root` go first, then the context,
    // the controller and finally the manager. Each therefore disappears before the things it
    // refers to, so keep this order.
    FakeWindowManager windows;
    std::unique_ptr<DesktopWindowController> controller;
    core::AppContext context;
    Root root;
    // Both are plain pointers into the widget tree, which deletes them together with `root`.
    EscapePage *page;
    DesktopWindowShortcuts *shortcuts;
};

} // namespace

TEST(DesktopWindowShortcuts, F11AndControlSuperFToggleInBothStates)
{
    Window window;
    window.press(Qt::Key_F11);
    EXPECT_TRUE(window.controller->fullscreen());
    window.press(Qt::Key_F11);
    EXPECT_FALSE(window.controller->fullscreen());
    window.press(Qt::Key_F, Qt::ControlModifier | Qt::MetaModifier);
    EXPECT_TRUE(window.controller->fullscreen());
    // The keypad flag must be masked out before comparing; a plain equality test on the modifiers
    // would miss this press.
    window.press(Qt::Key_F, Qt::ControlModifier | Qt::MetaModifier | Qt::KeypadModifier);
    EXPECT_FALSE(window.controller->fullscreen());
    EXPECT_EQ(window.windows.writes, QList<bool>({true, false, true, false}));
    EXPECT_TRUE(window.root.unhandledKeys.isEmpty());
}

TEST(DesktopWindowShortcuts, OtherChordsPassThrough)
{
    Window window;
    // Unlike the keypad flag, an extra Shift or Alt makes it a different chord.
    window.press(Qt::Key_F, Qt::ControlModifier | Qt::MetaModifier | Qt::ShiftModifier);
    window.press(Qt::Key_F, Qt::ControlModifier | Qt::MetaModifier | Qt::AltModifier);
    window.press(Qt::Key_F, Qt::ControlModifier);
    window.press(Qt::Key_F11, Qt::ShiftModifier);
    window.press(Qt::Key_Escape);
    EXPECT_TRUE(window.windows.writes.isEmpty());
    // The order matches the presses, and Escape is among them because the window is not in full
    // screen.
    EXPECT_EQ(window.root.unhandledKeys, QList<int>({Qt::Key_F, Qt::Key_F, Qt::Key_F, Qt::Key_F11, Qt::Key_Escape}));
}

TEST(DesktopWindowShortcuts, EscapeLeavesFullScreenOnlyWhileInIt)
{
    Window window;
    window.press(Qt::Key_Escape);
    EXPECT_TRUE(window.windows.writes.isEmpty());
    window.press(Qt::Key_F11);
    window.press(Qt::Key_Escape, Qt::ControlModifier);
    EXPECT_TRUE(window.controller->fullscreen());
    window.press(Qt::Key_Escape);
    EXPECT_FALSE(window.controller->fullscreen());
    EXPECT_EQ(window.windows.writes, QList<bool>({true, false}));
    // The first entry is the Escape pressed outside full screen, the second the one with Control.
    // The Escape that left full screen was taken and is missing.
    EXPECT_EQ(window.root.unhandledKeys, QList<int>({Qt::Key_Escape, Qt::Key_Escape}));

    // A page that takes Escape itself keeps it.
    window.press(Qt::Key_F11);
    // The page is innermost and sees the key first, so the shortcuts widget never gets it.
    window.page->handleEscape = true;
    window.press(Qt::Key_Escape);
    EXPECT_EQ(window.page->escapes, 1);
    EXPECT_TRUE(window.controller->fullscreen());
}

TEST(DesktopWindowShortcuts, RepeatsActButNotDuringASwitch)
{
    Window window;
    // While the write is held the controller is busy, and it drops the repeated presses.
    window.windows.holdWrites = true;
    window.press(Qt::Key_F11);
    window.press(Qt::Key_F11, Qt::NoModifier, true);
    window.press(Qt::Key_F11, Qt::NoModifier, true);
    EXPECT_EQ(window.windows.writes, QList<bool>({true}));
    window.windows.releaseWrite();
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_FALSE(window.controller->busy());
    window.windows.holdWrites = false;
    // An auto-repeat outside a switch does act, so it is the busy state that stops the earlier
    // repeats and not a filter on repeated keys.
    window.press(Qt::Key_F11, Qt::NoModifier, true);
    EXPECT_EQ(window.windows.writes, QList<bool>({true, false}));
}

TEST(DesktopWindowShortcuts, WithoutWindowControlNothingIsBound)
{
    Window window(false);
    window.press(Qt::Key_F11);
    window.press(Qt::Key_F, Qt::ControlModifier | Qt::MetaModifier);
    // A controller without support is not registered as a listener, so this event does not reach
    // it. It still reports no full screen, and Escape passes through.
    window.windows.emitEvent(&platform::WindowListener::onWindowEnterFullScreen);
    window.press(Qt::Key_Escape);
    EXPECT_TRUE(window.windows.writes.isEmpty());
    EXPECT_EQ(window.root.unhandledKeys, QList<int>({Qt::Key_F11, Qt::Key_F, Qt::Key_Escape}));
}

TEST(DesktopWindowScope, ReadsTheControllerOfTheApplicationContext)
{
    FakeWindowManager windows;
    auto controller = test_support::waitFor(DesktopWindowController::create(&windows));
    QWidget root;
    auto *leaf = new QWidget(&root);
    // The result must be null both with no context at all and with a context that holds no
    // controller.
    EXPECT_EQ(DesktopWindowScope::maybeOf(leaf), nullptr);
    core::AppContext context;
    core::AppContext::install(&root, &context);
    EXPECT_EQ(DesktopWindowScope::maybeOf(leaf), nullptr);
    // Set after install() and still found, so the context is used by address and has to stay alive
    // as long as the widgets that look it up.
    context.window = controller.get();
    EXPECT_EQ(DesktopWindowScope::maybeOf(leaf), controller.get());
    EXPECT_EQ(DesktopWindowScope::maybeOf(nullptr), nullptr);
}

TEST(DesktopFullscreenLabel, FollowsTheLanguage)
{
    struct Case
    {
        QLocale::Language language;
        bool fullscreen;
        const char *label;
    };
    // French has no text of its own and falls back to the Chinese one.
    const QList<Case> cases = {
        {QLocale::English, false, "Fullscreen window"},
        {QLocale::English, true, "Exit fullscreen"},
        {QLocale::Japanese, false, "ウィンドウを全画面表示"},
        {QLocale::Japanese, true, "全画面を終了"},
        {QLocale::Chinese, false, "窗口全屏"},
        {QLocale::Chinese, true, "退出窗口全屏"},
        {QLocale::French, true, "退出窗口全屏"},
    };
    for (const Case &c : cases) {
        QWidget context;
        // The language comes from the widget that is passed in, not from the system.
        context.setLocale(QLocale(c.language));
        EXPECT_EQ(core::desktopFullscreenLabel(&context, c.fullscreen), QString::fromUtf8(c.label)) << c.label;
    }
}

TEST(ToggleDesktopFullscreen, ReportsAFailureInTheLanguageOfTheWindow)
{
    struct Case
    {
        QLocale::Language language;
        const char *text;
    };
    const QList<Case> cases = {
        {QLocale::English, "Fullscreen is unavailable. Please try again."},
        {QLocale::Japanese, "全画面表示を利用できません。もう一度お試しください。"},
        {QLocale::Chinese, "窗口全屏暂不可用，请重试"},
    };
    for (const Case &c : cases) {
        Window window;
        // Qt hands a widget's locale down to children that have none of their own, so the page
        // passed below takes the root's language.
        window.root.setLocale(QLocale(c.language));
        window.windows.failWrite = true;
        test_support::waitFor(core::toggleDesktopFullscreen(window.page));
        // The controller's own error text is Chinese, so the English and Japanese rows show that
        // the message is translated separately.
        EXPECT_EQ(window.root.snackBars, QStringList({QString::fromUtf8(c.text)}));
    }
}

TEST(ToggleDesktopFullscreen, QuietWhenItWorksOrNobodyIsThere)
{
    Window window;
    test_support::waitFor(core::toggleDesktopFullscreen(window.page));
    EXPECT_TRUE(window.controller->fullscreen());
    EXPECT_TRUE(window.root.snackBars.isEmpty());

    // Outside any scope: nothing happens.
    QWidget stray;
    test_support::waitFor(core::toggleDesktopFullscreen(&stray));
    // Still the one write from the first switch.
    EXPECT_EQ(window.windows.writes.size(), 1);

    // The view that asked is gone by the time the switch fails: no snack bar.
    window.windows.failWrite = true;
    // Holding the write makes sure that the failure arrives only after the asking widget has been
    // deleted.
    window.windows.holdWrites = true;
    auto *asking = new QWidget(window.page);
    auto toggling = core::toggleDesktopFullscreen(asking);
    delete asking;
    window.windows.releaseWrite();
    test_support::waitFor(std::move(toggling));
    // Confirms that the switch really failed; otherwise the missing snack bar would prove nothing.
    EXPECT_FALSE(window.controller->error().isEmpty());
    EXPECT_TRUE(window.root.snackBars.isEmpty());
}
