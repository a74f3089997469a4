/*
 * These tests feed mouse, pen and touch input to a viewport over a 32 × 18 document and read the
 * result back from the document's cells, its undo stack and the viewport's transform. Most of them
 * build pointer records by hand with chosen ids and timestamps, so time limits can be checked to
 * the millisecond; the last one sends real Qt events through the widget instead. Two notions of
 * time are in play: the timestamp in each record and the fake clock, which moves only when a test
 * advances it. Cell positions are worked out for an identity transform, so a test that zooms or
 * pans has to reset the view before it aims at cells again.
 */
#include "pixel/pixel_document.h"
#include "pixel/pixel_viewport.h"

#include "fake_clock.h"
#include "printers.h"

#include <QApplication>
#include <QPointingDevice>
#include <QTabletEvent>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <memory>

namespace {

using pixel::PixelDocument;
using pixel::PixelTool;
using pixel::PixelViewport;
using Device = PixelViewport::Device;

// A 32 × 18 canvas at zoom 1 in the corner of a 600 × 400 view: a cell is 6 × 6 pixels.
class PixelViewportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The resize is itself one undo step, which is why the stack sizes expected below start
        // from 1 rather than 0.
        document.resize(32, 18);
        viewport = std::make_unique<PixelViewport>(document, clock);
        viewport->resize(600, 400);
    }

    // The centre of cell (x, y) in view coordinates.
    static QPointF at(int x, int y) { return QPointF(x * 6 + 3, y * 6 + 3); }
    // The left button is set on every record, moves and releases included. A test that needs
    // another button or the alt key changes its copy before sending it.
    PixelViewport::Pointer pointer(int id, Device device, QPointF position, quint64 time = 0)
    {
        PixelViewport::Pointer p;
        p.id = id;
        p.device = device;
        p.position = position;
        p.timestamp = time;
        p.buttons = Qt::LeftButton;
        return p;
    }
    // Down and up at the same spot, 10 ms apart, which with the brush makes one dot and one undo
    // step.
    void tap(int id, Device device, QPointF position, quint64 time = 0)
    {
        viewport->pointerDown(pointer(id, device, position, time));
        viewport->pointerEnd(pointer(id, device, position, time + 10), false);
    }
    // Cells are stored row by row, 32 to a row, so (4, 4) is index 132. An unpainted cell holds
    // -1, a painted one its palette index.
    int cell(int x, int y) const { return document.pixels()[y * 32 + x]; }

    // Members are destroyed in reverse order, so the viewport goes before the document and the
    // clock it was built on. Keep it declared last.
    PixelDocument document;
    test_support::FakeClock clock;
    std::unique_ptr<PixelViewport> viewport;
};

// Both sides of the palm limit are tried by the fake clock: 849 ms after the pen a touch is
// ignored, at 851 ms it draws. The records' own timestamps don't decide this, as the ignored
// touches are stamped about a second after the pen's.
TEST_F(PixelViewportTest, ATouchJustAfterAPenIsAPalm)
{
    tap(-3, Device::Stylus, at(1, 1));
    clock.advanceMilliseconds(849);
    viewport->pointerDown(pointer(5, Device::Touch, at(4, 4), 1000));
    // Two touches down and up this quickly would otherwise count as the undo tap and take the
    // pen's dot away.
    viewport->pointerDown(pointer(6, Device::Touch, at(6, 6), 1010));
    EXPECT_FALSE(viewport->isGesturing()) << "palms are not counted as touches";
    viewport->pointerEnd(pointer(5, Device::Touch, at(4, 4), 1020), false);
    viewport->pointerEnd(pointer(6, Device::Touch, at(6, 6), 1030), false);
    EXPECT_EQ(cell(4, 4), -1);
    EXPECT_EQ(document.undoStack().size(), 2) << "resize and the pen's dot is still there: no two-finger undo";

    clock.advanceMilliseconds(2);
    tap(7, Device::Touch, at(8, 8), 2000);
    EXPECT_EQ(cell(8, 8), 3);
}

TEST_F(PixelViewportTest, ASecondFingerSoonCancelsTheStrokeLaterKeepsIt)
{
    // The limit is tried on both sides. At 420 ms the second finger discards the stroke, at 421 ms
    // the stroke stays and becomes one undo step.
    for (const auto &[gap, kept] : {std::pair(420, false), std::pair(421, true)}) {
        SCOPED_TRACE(gap);
        PixelDocument fresh;
        // Each round starts from a blank drawing. The step count is read after the load and the
        // resize, so the check below doesn't depend on what history they leave.
        document.load(fresh.snapshot());
        document.resize(32, 18);
        const qsizetype steps = document.undoStack().size();
        viewport->pointerDown(pointer(1, Device::Touch, at(2, 2), 1000));
        viewport->pointerMove(pointer(1, Device::Touch, at(9, 2), 1100));
        // The gap counts from the first finger's press at 1000, not from its move at 1100, which
        // would make it only 320 or 321 ms.
        viewport->pointerDown(pointer(2, Device::Touch, at(20, 10), 1000 + quint64(gap)));
        EXPECT_TRUE(viewport->isGesturing());
        // No event lands on (5, 2). It is painted only because the stroke is joined up between (2,
        // 2) and (9, 2), so it shows whether the whole line was kept or dropped.
        EXPECT_EQ(cell(5, 2), kept ? 3 : -1);
        EXPECT_EQ(document.undoStack().size(), steps + (kept ? 1 : 0));
        // The two fingers now move the view, never the drawing.
        const QTransform before = viewport->transform();
        viewport->pointerMove(pointer(2, Device::Touch, at(24, 10), 1500));
        viewport->pointerMove(pointer(1, Device::Touch, at(12, 2), 1510));
        EXPECT_NE(viewport->transform(), before);
        EXPECT_EQ(cell(12, 2), -1);
        viewport->pointerEnd(pointer(1, Device::Touch, at(12, 2), 1600), false);
        viewport->pointerEnd(pointer(2, Device::Touch, at(24, 10), 1610), false);
        EXPECT_FALSE(viewport->isGesturing());
        // The gesture has moved the view, and the next round's positions only match their cells
        // under the identity transform.
        viewport->setTransform(QTransform());
    }
}

TEST_F(PixelViewportTest, FingerTapsUndoAndRedo)
{
    // Two separate strokes, so that one undo removes (2, 1) and leaves (1, 1).
    tap(-1, Device::Mouse, at(1, 1));
    tap(-1, Device::Mouse, at(2, 1));
    // Two fingers together, lifted within 280 ms of the second: undo.
    viewport->pointerDown(pointer(1, Device::Touch, at(10, 10), 1000));
    viewport->pointerDown(pointer(2, Device::Touch, at(12, 10), 1050));
    viewport->pointerEnd(pointer(1, Device::Touch, at(10, 10), 1200), false);
    viewport->pointerEnd(pointer(2, Device::Touch, at(12, 10), 1210), false);
    EXPECT_EQ(cell(2, 1), -1);
    EXPECT_EQ(cell(10, 10), -1) << "the first finger drew nothing that stays";

    // Three fingers: redo.
    viewport->pointerDown(pointer(1, Device::Touch, at(10, 10), 3000));
    // The fingers land one after another, so two are down before the third. The tap must be judged
    // by the most fingers reached, or this would undo again instead of redoing.
    viewport->pointerDown(pointer(2, Device::Touch, at(12, 10), 3010));
    viewport->pointerDown(pointer(3, Device::Touch, at(14, 10), 3020));
    viewport->pointerEnd(pointer(3, Device::Touch, at(14, 10), 3100), false);
    viewport->pointerEnd(pointer(2, Device::Touch, at(12, 10), 3110), false);
    viewport->pointerEnd(pointer(1, Device::Touch, at(10, 10), 3120), false);
    EXPECT_EQ(cell(2, 1), 3);

    // Too slow, moved, or cancelled: nothing.
    const auto twoFingers = [&](quint64 start, quint64 lift, QPointF drift, bool cancel) {
        // The second finger lands at start + 10 and the last lift comes at start + lift + 5, so
        // the time that counts is lift - 5.
        viewport->pointerDown(pointer(1, Device::Touch, at(10, 10), start));
        viewport->pointerDown(pointer(2, Device::Touch, at(12, 10), start + 10));
        viewport->pointerMove(pointer(2, Device::Touch, at(12, 10) + drift, start + 20));
        viewport->pointerEnd(pointer(1, Device::Touch, at(10, 10), start + lift), cancel);
        viewport->pointerEnd(pointer(2, Device::Touch, at(12, 10) + drift, start + lift + 5), cancel);
    };
    // Each call breaks just one condition. The first lasts 285 ms against the 280 allowed; the
    // second takes 95 ms but drifts 12 pixels, two cells; the third is quick and still but
    // cancelled.
    twoFingers(5000, 290, {}, false);
    twoFingers(7000, 100, QPointF(12, 0), false);
    twoFingers(9000, 100, {}, true);
    EXPECT_EQ(cell(2, 1), 3);
    EXPECT_EQ(cell(1, 1), 3);
}

TEST_F(PixelViewportTest, PanningNeverDraws)
{
    // Only the press carries the given buttons. The move and the release report the left button
    // even in the middle-button drag, so the press alone must settle that the drag is a pan.
    const auto drag = [&](Qt::MouseButtons buttons) {
        auto down = pointer(-1, Device::Mouse, at(5, 5));
        down.buttons = buttons;
        viewport->pointerDown(down);
        viewport->pointerMove(pointer(-1, Device::Mouse, at(5, 5) + QPointF(30, 12)));
        viewport->pointerEnd(pointer(-1, Device::Mouse, at(5, 5) + QPointF(30, 12)), false);
    };
    document.chooseTool(PixelTool::Move);
    drag(Qt::LeftButton);
    EXPECT_EQ(viewport->transform().dx(), 30);
    EXPECT_EQ(viewport->transform().dy(), 12);
    document.chooseTool(PixelTool::Brush);
    viewport->setVizidHeld(true);
    drag(Qt::LeftButton);
    // The view isn't reset between drags, so the offsets add up: 30, 60, 90, and 100 after the
    // last one.
    EXPECT_EQ(viewport->transform().dx(), 60);
    viewport->setVizidHeld(false);
    drag(Qt::MiddleButton);
    EXPECT_EQ(viewport->transform().dx(), 90);
    EXPECT_EQ(document.paintedCount(), 0);
    EXPECT_EQ(document.undoStack().size(), 1) << "only the set-up's resize";

    // Letting go of the space bar mid-drag keeps the drag a pan.
    viewport->setVizidHeld(true);
    viewport->pointerDown(pointer(-1, Device::Mouse, QPointF(200, 100)));
    viewport->setVizidHeld(false);
    viewport->pointerMove(pointer(-1, Device::Mouse, QPointF(210, 100)));
    EXPECT_EQ(viewport->transform().dx(), 100);
    viewport->pointerEnd(pointer(-1, Device::Mouse, QPointF(210, 100)), false);
    EXPECT_EQ(document.paintedCount(), 0);
}

TEST_F(PixelViewportTest, AltSamplesAndKeepsTheTool)
{
    document.chooseColor(9);
    tap(-1, Device::Mouse, at(3, 3));
    document.chooseColor(1);
    auto press = pointer(-1, Device::Mouse, at(3, 3));
    press.alt = true;
    viewport->pointerDown(press);
    EXPECT_EQ(document.colorIndex(), 9);
    // This record has no alt set, so the sampling has to be remembered from the press. The cell
    // under it is unpainted, and sampling it is expected to select white.
    viewport->pointerMove(pointer(-1, Device::Mouse, at(20, 10)));
    EXPECT_EQ(document.palette()[document.colorIndex()], "#ffffff") << "dragging keeps sampling";
    viewport->pointerEnd(pointer(-1, Device::Mouse, at(20, 10)), false);
    EXPECT_EQ(document.tool(), PixelTool::Brush);
    EXPECT_EQ(document.paintedCount(), 1);
}

TEST_F(PixelViewportTest, ZoomStepsAndPercentages)
{
    struct Case
    {
        qreal from;
        bool in;
        qreal to;
    };
    // The ends hold at 12 and 0.2. In between, a step goes to the next stop in its direction, so
    // 0.9 gives 1 or 0.67. A scale very close to a stop counts as being on it: 0.996 zooms in to
    // 1.5, not to 1.
    const Case cases[] = {{12, true, 12}, {0.2, false, 0.2}, {0.9, true, 1},  {0.9, false, 0.67},
                          {0.996, true, 1.5}, {1, false, 0.67}, {0.5, true, 0.67}, {8, true, 12}};
    for (const Case &c : cases) {
        viewport->setTransform(QTransform::fromScale(c.from, c.from));
        viewport->stepZoom(c.in, QPointF(0, 0));
        EXPECT_DOUBLE_EQ(viewport->scale(), c.to) << c.from << (c.in ? " in" : " out");
    }
    for (const auto &[scale, text] : {std::pair(0.33, "33%"), std::pair(0.67, "67%"), std::pair(1.5, "150%")}) {
        viewport->setTransform(QTransform::fromScale(scale, scale));
        EXPECT_EQ(viewport->percentText(), text);
    }
}

TEST_F(PixelViewportTest, FitCentresTheCanvas)
{
    viewport->resize(1000, 600);
    viewport->fit();
    // The canvas is 192 × 108 at zoom 1. Width is the tighter side: (1000 - 16) / 192 = 5.125. The
    // scaled canvas is 984 × 553.5, which leaves 8 pixels left and right and 23.25 above and
    // below.
    EXPECT_DOUBLE_EQ(viewport->scale(), 5.125);
    EXPECT_DOUBLE_EQ(viewport->transform().dx(), 8);
    EXPECT_DOUBLE_EQ(viewport->transform().dy(), 23.25);
    // Zooming around a point keeps that point still.
    const QPointF focal(300, 200);
    // Taken before the zoom, since it needs the old transform to find which canvas point lies
    // under the focal point.
    const QPointF under = viewport->transform().inverted().map(focal);
    viewport->zoomTo(1, focal);
    EXPECT_DOUBLE_EQ(viewport->scale(), 1);
    EXPECT_NEAR(viewport->transform().map(under).x(), focal.x(), 1e-9);
    EXPECT_NEAR(viewport->transform().map(under).y(), focal.y(), 1e-9);
}

TEST_F(PixelViewportTest, RealEventsReachTheHandlers)
{
    viewport->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(viewport.get()));

    // A wheel turn upward zooms in one step around the pointer.
    const QPointF focal(120, 60);
    // An angle delta of 120 is one notch of an ordinary wheel.
    QWheelEvent wheel(focal, viewport->mapToGlobal(focal), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport.get(), &wheel);
    EXPECT_DOUBLE_EQ(viewport->scale(), 1.5);
    // 120 × 1.5 - 60 is 120 again: the point under the pointer hasn't moved.
    EXPECT_NEAR(viewport->transform().map(QPointF(120, 60)).x(), 120 * 1.5 - 60, 1e-9);
    viewport->setTransform(QTransform());

    QTest::mousePress(viewport.get(), Qt::LeftButton, Qt::NoModifier, at(2, 2).toPoint());
    QTest::mouseMove(viewport.get(), at(6, 2).toPoint());
    QTest::mouseRelease(viewport.get(), Qt::LeftButton, Qt::NoModifier, at(6, 2).toPoint());
    EXPECT_EQ(cell(2, 2), 3);
    EXPECT_EQ(cell(6, 2), 3);
    EXPECT_EQ(document.undoStack().size(), 2) << "the set-up's resize and the stroke";

    // Touch: two fingers put down at once are a tap that undoes.
    std::unique_ptr<QPointingDevice> screen(QTest::createTouchDevice());
    // The touch sequence is sent when the temporary is destroyed at the end of the statement, so
    // both presses go out in one event and both releases in the next.
    QTest::touchEvent(viewport.get(), screen.get()).press(0, at(10, 10).toPoint()).press(1, at(14, 10).toPoint());
    QTest::touchEvent(viewport.get(), screen.get()).release(0, at(10, 10).toPoint()).release(1, at(14, 10).toPoint());
    EXPECT_EQ(cell(2, 2), -1);
    EXPECT_EQ(document.undoStack().size(), 1);

    // A pen pressed hard widens the stamp; a finger right after it is a resting palm.
    QPointingDevice pen(QStringLiteral("pen"), 11, QInputDevice::DeviceType::Stylus, QPointingDevice::PointerType::Pen,
                        QInputDevice::Capability::Position | QInputDevice::Capability::Pressure, 1, 3);
    const auto tablet = [&](QEvent::Type type, QPointF position, Qt::MouseButtons buttons) {
        QTabletEvent event(type, &pen, position, viewport->mapToGlobal(position), 1.0, 0, 0, 0, 0, 0, Qt::NoModifier,
                           Qt::LeftButton, buttons);
        QApplication::sendEvent(viewport.get(), &event);
        return event.isAccepted();
    };
    EXPECT_TRUE(tablet(QEvent::TabletPress, at(20, 10), Qt::LeftButton)) << "accepted, so no mouse event is made up";
    tablet(QEvent::TabletRelease, at(20, 10), Qt::NoButton);
    // The mouse stroke was undone above, so all nine cells come from this one full-pressure dab; a
    // plain tap paints a single cell.
    EXPECT_EQ(document.paintedCount(), 9);
    // The fake clock hasn't moved since the pen lifted, so this touch falls within the palm limit
    // however long the real events took.
    QTest::touchEvent(viewport.get(), screen.get()).press(0, at(5, 15).toPoint());
    QTest::touchEvent(viewport.get(), screen.get()).release(0, at(5, 15).toPoint());
    EXPECT_EQ(cell(5, 15), -1);
}

} // namespace
