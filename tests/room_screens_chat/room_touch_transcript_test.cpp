#include "room_screens/chat/room_chat_view.h"
#include "room_screens/chat/room_row_scroller.h"
#include "room_screens/chat/room_turn_actions.h"
#include "core/appearance/site_theme.h"
#include "image_colours.h"
#include "plain_look.h"
#include "room_send_fixture.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

using room_screens::RoomChatView;

// What the touch layout's transcript lies on: a mid-grey stage picture.
const QColor kStage(0x8A, 0x8F, 0x99);

// The touch transcript over the stage colour, after a few finished turns.
struct TouchRig : room_send_test::Room
{
    TouchRig()
    {
        start(directSettings());
        for (int i = 0; i < 4; ++i) {
            provider.answer("/v1/chat/completions",
                            test_support::FakeModelProvider::whole(
                                QStringLiteral("openai"), QStringLiteral("第%1个回答的第一句，说得长一点，好让它在窄屏上折成两三行。然后是第二句。").arg(i)));
            clock.advanceMilliseconds(1000);
            send(QStringLiteral("问题 %1").arg(i));
        }
        window = std::make_unique<QWidget>();
        window->setAutoFillBackground(true);
        QPalette stage = window->palette();
        stage.setColor(QPalette::Window, kStage);
        window->setPalette(stage);
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        view = new RoomChatView(*controller, {.mobile = true}, window.get());
        layout->addWidget(view);
        window->resize(420, 460);
        window->show();
        QTest::qWait(50);
    }
    QImage shot() const { return window->grab().toImage(); }

    std::unique_ptr<QWidget> window;
    RoomChatView *view = nullptr;
};

} // namespace

// Over the stage the actions under a reply carry a ground of their own, so their words read in
// either theme whatever the picture behind them.
TEST(RoomTouchTranscript, TurnActionsReadOverTheStage)
{
    test_support::PlainLookAfterwards plain;
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        core::applySiteTheme(core::siteTheme(dark, core::SiteSeason::Spring));
        TouchRig rig;
        QList<QPushButton *> shown;
        for (auto *actions : rig.view->findChildren<room_screens::RoomTurnActions *>()) {
            for (QPushButton *button : {actions->editButton(), actions->regenerateButton(), actions->shareButton()}) {
                if (button->isVisibleTo(rig.window.get()))
                    shown.append(button);
            }
        }
        ASSERT_FALSE(shown.isEmpty());
        const QImage shot = rig.shot();
        for (QPushButton *button : shown) {
            SCOPED_TRACE(button->text().toStdString());
            const QRect area(button->mapTo(rig.window.get(), QPoint(0, 0)), button->size());
            if (!shot.rect().contains(area))
                continue;
            QColor ground;
            EXPECT_GE(test_support::strongestContrast(shot.copy(area), &ground), 4.5) << ground.name().toStdString();
        }
    }
}

// The time under a message lies on the stage too: it reads there in either theme.
TEST(RoomTouchTranscript, ReplyTimesReadOverTheStage)
{
    test_support::PlainLookAfterwards plain;
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        core::applySiteTheme(core::siteTheme(dark, core::SiteSeason::Spring));
        TouchRig rig;
        const QImage shot = rig.shot();
        int measured = 0;
        for (QLabel *time : rig.view->findChildren<QLabel *>(QStringLiteral("roomReplyTime"))) {
            const QRect area(time->mapTo(rig.window.get(), QPoint(0, 0)), time->size());
            if (!time->isVisibleTo(rig.window.get()) || !shot.rect().contains(area))
                continue;
            ++measured;
            QColor ground;
            EXPECT_GE(test_support::strongestContrast(shot.copy(area), &ground), 4.5) << ground.name().toStdString();
        }
        EXPECT_GT(measured, 0);
    }
}

// A line cut by the transcript's top edge does not show there: the edge fades to the stage.
TEST(RoomTouchTranscript, TheTopEdgeFadesOut)
{
    TouchRig rig;
    room_screens::RoomRowScroller *scroller = rig.view->scroller();
    ASSERT_LT(scroller->minOffset(), scroller->maxOffset());
    const QPoint top = scroller->viewport()->mapTo(rig.window.get(), QPoint(0, 0));
    int textShown = 0;
    for (int offset = scroller->maxOffset(); offset > std::max(scroller->minOffset(), scroller->maxOffset() - 60); offset -= 3) {
        scroller->jumpTo(offset);
        QTest::qWait(5);
        const QImage shot = rig.shot();
        // The first two rows of the view show the stage alone.
        int drawn = 0;
        for (int y = top.y(); y < top.y() + 2; ++y) {
            for (int x = 0; x < scroller->viewport()->width(); ++x)
                drawn += test_support::contrastRatio(shot.pixelColor(top.x() + x, y), kStage) > 1.2;
        }
        EXPECT_EQ(drawn, 0) << offset;
        // Further down, where the fade has ended, the text shows.
        int below = 0;
        for (int y = top.y() + RoomChatView::kTopFade; y < top.y() + RoomChatView::kTopFade + 40; ++y) {
            for (int x = 0; x < scroller->viewport()->width(); ++x)
                below += test_support::contrastRatio(shot.pixelColor(top.x() + x, y), kStage) > 1.2;
        }
        textShown += below > 0;
    }
    EXPECT_GT(textShown, 0) << "the view showed text at all";
}
