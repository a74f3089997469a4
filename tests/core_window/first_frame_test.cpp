/*
 * Checks, with real widgets and a running event loop, when core::afterFirstFrame releases the work
 * handed to it. The tests register callbacks, let events run, and then read local variables that
 * the callbacks capture by reference. They cover the order of several callbacks, a context object
 * deleted early, a window covered by an opaque child, and a page added to a window that has
 * already painted.
 */
#include "core/window/first_frame.h"

#include <QTest>

#include <gtest/gtest.h>

#include <memory>

TEST(AfterFirstFrame, WaitsForThePaintThenRunsOnceUnlessItsContextIsGone)
{
    QWidget window;
    window.resize(200, 100);
    QStringList ran;
    auto gone = std::make_unique<QObject>();
    core::afterFirstFrame(&window, &window, [&] { ran << QStringLiteral("first"); });
    core::afterFirstFrame(&window, gone.get(), [&] { ran << QStringLiteral("gone"); });
    core::afterFirstFrame(&window, &window, [&] { ran << QStringLiteral("second"); });
    QTest::qWait(50);
    EXPECT_TRUE(ran.isEmpty()) << "nothing runs before the window paints";

    // The context dies between registration and the first paint, so its callback must drop out
    // while the two around it keep their order.
    gone.reset();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(QTest::qWaitFor([&] { return ran.size() == 2; }, 2000));
    EXPECT_EQ(ran, (QStringList{QStringLiteral("first"), QStringLiteral("second")}));

    // Once painted, later work waits only for the next turn of the event loop, and a repaint
    // runs nothing again.
    core::afterFirstFrame(&window, &window, [&] { ran << QStringLiteral("late"); });
    EXPECT_EQ(ran.size(), 2);
    window.repaint();
    QTest::qWait(20);
    EXPECT_EQ(ran, (QStringList{QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("late")}));
}

TEST(AfterFirstFrame, RunsWhenOnlyAnOpaqueChildCoveringTheWindowPaints)
{
    QWidget window;
    window.resize(200, 100);
    auto *cover = new QWidget(&window);
    // The attribute promises that the child fills its whole rectangle, so Qt can skip the covered
    // window and send the paint to the child alone.
    cover->setAttribute(Qt::WA_OpaquePaintEvent);
    cover->setGeometry(window.rect());
    bool windowPainted = false;
    struct PaintSpy : QObject
    {
        bool *seen;
        explicit PaintSpy(bool *seen) : seen(seen) {}
        bool eventFilter(QObject *, QEvent *event) override
        {
            *seen = *seen || event->type() == QEvent::Paint;
            // False lets the event travel on to the window; the filter only watches.
            return false;
        }
    } spy(&windowPainted);
    window.installEventFilter(&spy);
    bool ran = false;
    core::afterFirstFrame(&window, &window, [&] { ran = true; });

    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_TRUE(QTest::qWaitFor([&] { return ran; }, 2000));
    EXPECT_FALSE(windowPainted) << "the case needs a window that is never painted itself";
}

TEST(AfterFirstFrame, APageMadeInAPaintedWindowWaitsForItsOwnFrame)
{
    QWidget window;
    window.resize(200, 100);
    auto *page = new QWidget(&window);
    page->setGeometry(window.rect());
    // Hidden explicitly, because showing a parent also shows the children that were not hidden by
    // hand.
    page->hide();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    bool ran = false;
    core::afterFirstFrame(page, page, [&] { ran = true; });
    window.repaint();
    QTest::qWait(50);
    EXPECT_FALSE(ran) << "a paint of the window around the page is not the page's frame";

    page->show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return ran; }, 2000));
}
