/*
 * Runs a window manager against a real Qt widget and checks the state and events it reports. A
 * listener writes its callbacks down as short strings, so a test can compare their order with one
 * expected list. Asynchronous calls go through waitFor, which hands back the result or throws the
 * failure. The widget belongs to the test, and one test deletes it early to see the calls fail.
 */
#include "platform_error.h"
#include "services/qt_window_manager.h"
#include "wait_for.h"

#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

using platform::QtWindowManager;

namespace {

// Names are appended in call order and nothing is merged, so a callback delivered twice shows up
// twice.
class EventLog final : public platform::WindowListener
{
public:
    void onWindowClose() override { events.append("close"); }
    void onWindowFocus() override { events.append("focus"); }
    void onWindowBlur() override { events.append("blur"); }
    void onWindowMaximize() override { events.append("maximize"); }
    void onWindowUnmaximize() override { events.append("unmaximize"); }
    void onWindowMinimize() override { events.append("minimize"); }
    void onWindowRestore() override { events.append("restore"); }
    void onWindowEnterFullScreen() override { events.append("enter-full-screen"); }
    void onWindowLeaveFullScreen() override { events.append("leave-full-screen"); }

    QStringList events;
};

} // namespace

TEST(QtWindowManager, SwitchesFullScreenAndReportsWhatTheWindowDid)
{
    // Declared before the manager, so it is destroyed after the object that was given its pointer.
    QWidget window;
    window.resize(400, 300);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QtWindowManager manager(&window);
    EventLog log;
    manager.addListener(&log);
    manager.addListener(&log); // once is enough

    test_support::waitFor(manager.ensureInitialized());
    EXPECT_FALSE(test_support::waitFor(manager.isFullScreen()));
    test_support::waitFor(manager.setFullScreen(true));
    EXPECT_TRUE(test_support::waitFor(manager.isFullScreen()));
    EXPECT_TRUE(window.isFullScreen());
    test_support::waitFor(manager.setFullScreen(false));
    EXPECT_FALSE(window.isFullScreen());
    // The filter drops focus and other unrelated names. One entry per switch also shows that
    // registering the listener twice did not double the calls.
    EXPECT_EQ(log.events.filter("full-screen"), QStringList({"enter-full-screen", "leave-full-screen"}));

    // A single removal has to undo both addListener calls. The log is then cleared so that it
    // holds nothing but later events.
    manager.removeListener(&log);
    log.events.clear();
    test_support::waitFor(manager.setFullScreen(true));
    EXPECT_TRUE(log.events.isEmpty());
}

TEST(QtWindowManager, TranslatesWindowStateChangesIntoEvents)
{
    QWidget window;
    window.resize(400, 300);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QtWindowManager manager(&window);
    EventLog log;
    manager.addListener(&log);

    window.setWindowState(Qt::WindowMaximized);
    // The maximised flag stays set while minimised, so this step must read as minimize and the
    // next as restore, without an extra unmaximize or maximize.
    window.setWindowState(Qt::WindowMaximized | Qt::WindowMinimized);
    window.setWindowState(Qt::WindowMaximized);
    window.setWindowState(Qt::WindowNoState);
    // Entering full screen from a maximised window keeps it maximised underneath.
    window.setWindowState(Qt::WindowMaximized);
    test_support::waitFor(manager.setFullScreen(true));
    test_support::waitFor(manager.setFullScreen(false));
    EXPECT_TRUE(window.isMaximized());
    window.close();

    QStringList states = log.events;
    // When focus moves depends on the desktop that runs the test, so these names are taken out
    // before the exact comparison.
    states.removeAll("focus");
    states.removeAll("blur");
    EXPECT_EQ(states, QStringList({"maximize", "minimize", "restore", "unmaximize", "maximize", "enter-full-screen",
                                   "leave-full-screen", "close"}));
}

TEST(QtWindowManager, FailsOnceTheWindowIsGone)
{
    auto window = std::make_unique<QWidget>();
    QtWindowManager manager(window.get());
    // Deletes the widget while the manager lives on; the calls below must report PlatformError
    // instead of touching the old pointer.
    window.reset();
    EXPECT_THROW(test_support::waitFor(manager.ensureInitialized()), platform::PlatformError);
    EXPECT_THROW(test_support::waitFor(manager.isFullScreen()), platform::PlatformError);
    EXPECT_THROW(test_support::waitFor(manager.setFullScreen(true)), platform::PlatformError);
}
