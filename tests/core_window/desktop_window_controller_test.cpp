/*
 * Checks a controller that follows and switches a window's full-screen state, using a fake window
 * manager whose flags make start-up, reads or writes fail, or hold writes back. make() waits for
 * the asynchronous create(), a Recorder stores a Snapshot at each changed() signal, and the tests
 * compare that list with the calls the fake has logged. A switch that runs to its end shows up as
 * a busy snapshot followed by its outcome. Flags set before make() influence the first read, while
 * those set afterwards touch only later operations.
 */
#include "core/window/desktop_window_controller.h"
#include "fake_window_manager.h"
#include "printers.h"
#include "wait_for.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using core::DesktopWindowController;
using platform::WindowListener;
using platform_fakes::FakeWindowManager;

namespace {

// What the controller looked like at each notification.
struct Snapshot
{
    // The tests fill this by position, so the order of the fields matters: swapping two of the
    // three bools would still compile and change what every expected list means.
    bool busy;
    bool fullscreen;
    bool minimized;
    QString error;
    bool operator==(const Snapshot &) const = default;
};

// GoogleTest finds this through the namespace of Snapshot, so the two must stay together;
// otherwise a failed comparison prints raw bytes.
void PrintTo(const Snapshot &s, std::ostream *os)
{
    *os << "{busy " << s.busy << ", fullscreen " << s.fullscreen << ", minimized " << s.minimized << ", \""
        << s.error.toStdString() << "\"}";
}

// The connection keeps this object's address, so a Recorder must stay in place for as long as the
// controller may signal.
struct Recorder
{
    explicit Recorder(DesktopWindowController &controller)
    {
        // Connected without a context object, the lambda runs directly inside the signal. It
        // therefore reads the state as it was at that notification, not as it became later.
        QObject::connect(&controller, &DesktopWindowController::changed, [this, &controller] {
            seen.append({controller.busy(), controller.fullscreen(), controller.minimized(), controller.error()});
        });
    }
    QList<Snapshot> seen;
};

// The manager has to outlive the controller, which unregisters itself from it when destroyed. The
// tests ensure this by declaring `windows` first.
std::unique_ptr<DesktopWindowController> make(FakeWindowManager &windows, bool supported = true)
{
    return test_support::waitFor(DesktopWindowController::create(&windows, supported));
}

// The text held by error() after a failed start, write or read-back; the tests compare it word for
// word.
const QString kUnavailable = QStringLiteral("窗口全屏暂不可用，请重试");

// A focus event starts a read without giving the test a task to wait for, so a few rounds of the
// event loop let it finish.
void settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

} // namespace

TEST(DesktopWindowController, CreateReadsTheStateAndListens)
{
    FakeWindowManager windows;
    windows.fullScreen = true;
    auto controller = make(windows);
    EXPECT_TRUE(controller->supported());
    EXPECT_TRUE(controller->fullscreen());
    EXPECT_FALSE(controller->busy());
    EXPECT_FALSE(controller->minimized());
    EXPECT_EQ(controller->error(), QString());
    // Comparing the whole list also rules out a second registration.
    EXPECT_EQ(windows.listeners, QList<WindowListener *>({controller.get()}));
    controller.reset();
    EXPECT_TRUE(windows.listeners.isEmpty()) << "a destroyed controller must not stay registered";
}

TEST(DesktopWindowController, CreateNeverFails)
{
    {
        FakeWindowManager windows;
        windows.failInitialize = true;
        auto controller = make(windows);
        // supported() repeats what the caller passed in; a manager that fails to start does not
        // change it.
        EXPECT_TRUE(controller->supported());
        EXPECT_EQ(controller->error(), kUnavailable);
        EXPECT_TRUE(windows.listeners.isEmpty()) << "registered although the service did not start";
    }
    {
        // A failed first read is ignored like any failed refresh.
        FakeWindowManager windows;
        windows.failRead = true;
        windows.fullScreen = true;
        auto controller = make(windows);
        EXPECT_EQ(controller->error(), QString());
        EXPECT_FALSE(controller->fullscreen());
        EXPECT_EQ(windows.listeners.size(), 1);
    }
    {
        // A null manager is accepted at creation, and a later toggle() must complete without
        // leaving the controller busy.
        auto controller = test_support::waitFor(DesktopWindowController::create(nullptr, true));
        EXPECT_EQ(controller->error(), kUnavailable);
        test_support::waitFor(controller->toggle());
        EXPECT_EQ(controller->error(), kUnavailable);
        EXPECT_FALSE(controller->busy());
    }
}

TEST(DesktopWindowController, ASuccessfulSwitchNotifiesTwice)
{
    FakeWindowManager windows;
    auto controller = make(windows);
    Recorder recorder(*controller);
    test_support::waitFor(controller->setFullscreen(true));
    EXPECT_EQ(windows.writes, QList<bool>({true}));
    // The first signal shows busy with the old state. The second clears busy and brings the new
    // state together, so observers never see one without the other.
    EXPECT_EQ(recorder.seen, QList<Snapshot>({{true, false, false, ""}, {false, true, false, ""}}));

    // Asking for the state the window is already in does nothing at all.
    test_support::waitFor(controller->setFullscreen(true));
    // Neither a write nor a signal, not even a short busy phase.
    EXPECT_EQ(windows.writes.size(), 1);
    EXPECT_EQ(recorder.seen.size(), 2);

    test_support::waitFor(controller->toggle());
    EXPECT_EQ(windows.writes, QList<bool>({true, false}));
    EXPECT_FALSE(controller->fullscreen());
}

TEST(DesktopWindowController, KeepsWhatTheWindowReportsNotWhatWasAsked)
{
    FakeWindowManager windows;
    // The write succeeds but the window ignores it, so the result must come from reading the
    // window afterwards. That is not an error, yet the end of the busy phase is still signalled.
    windows.applyWrites = false;
    auto controller = make(windows);
    Recorder recorder(*controller);
    test_support::waitFor(controller->setFullscreen(true));
    EXPECT_FALSE(controller->fullscreen());
    EXPECT_EQ(controller->error(), QString());
    EXPECT_EQ(recorder.seen, QList<Snapshot>({{true, false, false, ""}, {false, false, false, ""}}));
}

TEST(DesktopWindowController, AFailedSwitchKeepsTheStateAndSaysSo)
{
    struct Case
    {
        const char *what;
        bool failWrite;
        bool failRead;
    };
    for (const Case &c : {Case{"write fails", true, false}, Case{"read after the write fails", false, true}}) {
        SCOPED_TRACE(c.what);
        FakeWindowManager windows;
        auto controller = make(windows);
        // Set only after make(), so that creation itself succeeds and the failure falls into the
        // switch.
        windows.failWrite = c.failWrite;
        windows.failRead = c.failRead;
        Recorder recorder(*controller);
        EXPECT_NO_THROW(test_support::waitFor(controller->toggle()));
        // When only the read-back fails, the write has already gone through, but an unconfirmed
        // state is not taken over.
        EXPECT_FALSE(controller->fullscreen());
        EXPECT_EQ(recorder.seen, QList<Snapshot>({{true, false, false, ""}, {false, false, false, kUnavailable}}));

        // The next switch clears the old failure as it starts.
        windows.failWrite = windows.failRead = false;
        // toggle() starts from the controller's own state, which is still false, so it asks for
        // full screen again.
        test_support::waitFor(controller->toggle());
        EXPECT_EQ(recorder.seen.at(2), Snapshot({true, false, false, ""}));
        EXPECT_EQ(recorder.seen.at(3), Snapshot({false, true, false, ""}));
    }
}

TEST(DesktopWindowController, ASecondSwitchDuringTheFirstIsDropped)
{
    FakeWindowManager windows;
    windows.holdWrites = true;
    auto controller = make(windows);
    Recorder recorder(*controller);
    // The task begins running at the call and stops at the held write, so busy() is already true
    // without any waiting.
    auto first = controller->toggle();
    EXPECT_TRUE(controller->busy());
    // These waits return although the first write is still held: a dropped request finishes at
    // once instead of queueing.
    test_support::waitFor(controller->toggle());
    test_support::waitFor(controller->setFullscreen(false));
    EXPECT_EQ(windows.writes, QList<bool>({true}));
    EXPECT_EQ(recorder.seen.size(), 1);

    // A full-screen event during the switch is overwritten by the switch's final read.
    windows.fullScreen = false;
    windows.emitEvent(&WindowListener::onWindowLeaveFullScreen);
    // Makes the held write succeed without effect, so the final read finds the window not in full
    // screen.
    windows.applyWrites = false;
    windows.releaseWrite();
    test_support::waitFor(std::move(first));
    EXPECT_FALSE(controller->busy());
    EXPECT_FALSE(controller->fullscreen());
    // Start of the switch, the leave event, end of the switch.
    EXPECT_EQ(recorder.seen.size(), 3);
}

TEST(DesktopWindowController, WindowEvents)
{
    FakeWindowManager windows;
    auto controller = make(windows);
    Recorder recorder(*controller);

    // Minimise and restore always notify, even without a change.
    windows.emitEvent(&WindowListener::onWindowMinimize);
    windows.emitEvent(&WindowListener::onWindowMinimize);
    windows.emitEvent(&WindowListener::onWindowRestore);
    // Three events give three snapshots, although the second minimise changes nothing.
    EXPECT_EQ(recorder.seen, QList<Snapshot>({{false, false, true, ""}, {false, false, true, ""}, {false, false, false, ""}}));
    recorder.seen.clear();

    windows.emitEvent(&WindowListener::onWindowEnterFullScreen);
    windows.emitEvent(&WindowListener::onWindowEnterFullScreen);
    windows.emitEvent(&WindowListener::onWindowLeaveFullScreen);
    EXPECT_EQ(recorder.seen, QList<Snapshot>({{false, true, false, ""}, {false, true, false, ""}, {false, false, false, ""}}));
    recorder.seen.clear();

    // Focus re-reads the state and tells only of a change.
    const int reads = windows.reads;
    windows.emitEvent(&WindowListener::onWindowFocus);
    settle();
    EXPECT_EQ(windows.reads, reads + 1);
    EXPECT_TRUE(recorder.seen.isEmpty());
    // Changes the window without sending an event, which is the case the re-read on focus catches.
    windows.fullScreen = true;
    windows.emitEvent(&WindowListener::onWindowFocus);
    settle();
    EXPECT_EQ(recorder.seen, QList<Snapshot>({{false, true, false, ""}}));

    // Other events change nothing.
    recorder.seen.clear();
    windows.emitEvent(&WindowListener::onWindowBlur);
    windows.emitEvent(&WindowListener::onWindowMaximize);
    windows.emitEvent(&WindowListener::onWindowResize);
    windows.emitEvent(&WindowListener::onWindowClose);
    EXPECT_TRUE(recorder.seen.isEmpty());
}

TEST(DesktopWindowController, AFailedRefreshChangesNothing)
{
    FakeWindowManager windows;
    auto controller = make(windows);
    Recorder recorder(*controller);
    windows.failRead = true;
    // Makes the window differ from the controller, so a read that got through would show up below.
    windows.fullScreen = true;
    test_support::waitFor(controller->refresh());
    EXPECT_FALSE(controller->fullscreen());
    EXPECT_EQ(controller->error(), QString());
    EXPECT_TRUE(recorder.seen.isEmpty());
}

TEST(DesktopWindowController, UnsupportedDoesNothing)
{
    FakeWindowManager windows;
    windows.fullScreen = true;
    auto controller = make(windows, false);
    Recorder recorder(*controller);
    EXPECT_FALSE(controller->supported());
    EXPECT_TRUE(windows.listeners.isEmpty());
    test_support::waitFor(controller->toggle());
    test_support::waitFor(controller->setFullscreen(true));
    test_support::waitFor(controller->refresh());
    // Counts creation as well: without support even the first read is skipped.
    EXPECT_EQ(windows.reads, 0);
    EXPECT_TRUE(windows.writes.isEmpty());
    EXPECT_FALSE(controller->fullscreen());
    EXPECT_TRUE(recorder.seen.isEmpty());
}

TEST(DesktopWindowController, ASwitchThatOutlivesItsControllerEndsQuietly)
{
    FakeWindowManager windows;
    windows.holdWrites = true;
    auto controller = make(windows);
    auto switching = controller->toggle();
    // Destroys the controller while its switch is suspended at the held write. Once released, the
    // coroutine has to end without using the object that is gone.
    controller.reset();
    windows.releaseWrite();
    EXPECT_NO_THROW(test_support::waitFor(std::move(switching)));
}
