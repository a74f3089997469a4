/*
 * Follows one watched window as it loses the focus to a second window and takes it back, using
 * real windows and waiting for the window system at each step.
 */
#include "core/appearance/window_lifecycle.h"

#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// Another window taking the focus (a browser, say) leaves ours in the foreground but inactive;
// what is not known yet counts as active.
TEST(WindowLifecycle, FocusGoesAndComesBackWhileTheWindowStaysInTheForeground)
{
    core::WindowLifecycle lifecycle;
    EXPECT_TRUE(lifecycle.active());
    EXPECT_FALSE(lifecycle.foreground().has_value());

    QWidget ours;
    QWidget other;
    ours.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&ours));
    // A widget has a window handle only once its native window exists, so show() has to come
    // first.
    lifecycle.watch(ours.windowHandle());
    // The spies start after watch(), so they record only what the focus changes cause.
    QSignalSpy focus(&lifecycle, &core::WindowLifecycle::activeChanged);
    QSignalSpy foreground(&lifecycle, &core::WindowLifecycle::foregroundChanged);
    ours.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&ours));
    EXPECT_TRUE(lifecycle.active());

    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    EXPECT_FALSE(lifecycle.active());
    EXPECT_EQ(lifecycle.foreground(), true);
    ASSERT_FALSE(focus.isEmpty());
    EXPECT_EQ(focus.constLast().at(0).toBool(), false);

    ours.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&ours));
    EXPECT_TRUE(lifecycle.active());
    EXPECT_EQ(focus.constLast().at(0).toBool(), true);
    // The whole round trip must not report a foreground change.
    EXPECT_TRUE(foreground.isEmpty());

    // Watching nothing returns both answers to their initial state.
    lifecycle.watch(nullptr);
    EXPECT_TRUE(lifecycle.active());
    EXPECT_FALSE(lifecycle.foreground().has_value());
}

} // namespace
