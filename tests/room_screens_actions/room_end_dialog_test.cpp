/*
 * Checks how a room conversation is ended, with or without a diary entry written by the model.
 * Each test starts a room, opens the dialog through its coroutine, presses its buttons and waits
 * for the task to finish. The model's answers are scripted on the fake provider before the step
 * that asks for them. The done counter shows whether the callback ran, which happens only after a
 * diary was saved.
 */
#include "room_screens/actions/room_end_dialog.h"
#include "room_send_fixture.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using room_screens::RoomEndDialog;
using namespace room_send_test;

namespace {

const QString kDiaryText = QStringLiteral("今天和对方聊了很久，海风很轻，我们约好下次一起去看灯塔。心里暖暖的。");

RoomEndDialog *openDialog()
{
    QApplication::processEvents();
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *dialog = qobject_cast<RoomEndDialog *>(widget); dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

// Room is a base class, so the provider, the controller and the send helpers are used as the
// fixture's own members.
class RoomEndDialogTest : public ::testing::Test, public Room
{
protected:
    int done = 0;

    RoomController &startWithATurn()
    {
        RoomController &room = start(directSettings());
        // The answer has to be scripted before send, which requests it. The room then holds one
        // finished turn, and a later answer on the same path serves the diary.
        provider.answer(chatPath(QStringLiteral("openai")),
                        FakeModelProvider::stream(QStringLiteral("openai"), {QStringLiteral("晚上好呀")}));
        send(QStringLiteral("你好"));
        EXPECT_EQ(room.error(), QString());
        return room;
    }
    // The callback counts in the fixture, so the task must be finished before the test ends.
    QCoro::Task<void> open() { return room_screens::endRoomConversation(nullptr, *controller, [this] { ++done; }); }
    static void waitUntil(const std::function<bool()> &condition) { ASSERT_TRUE(QTest::qWaitFor(condition, 10000)); }
};

} // namespace

TEST_F(RoomEndDialogTest, EndingWithoutADiaryClosesWithoutOnDone)
{
    RoomController &room = startWithATurn();
    QCoro::Task<void> task = open();
    RoomEndDialog *dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->body()->text(), QStringLiteral("结束后会清空当前聊天，记忆和已经保存的日记会保留。"));
    EXPECT_TRUE(dialog->stopButton()->isHidden());
    dialog->skipButton()->click();
    test_support::waitFor(std::move(task));
    EXPECT_EQ(done, 0);
    EXPECT_TRUE(room.history().isEmpty());
    EXPECT_EQ(openDialog(), nullptr);
}

TEST_F(RoomEndDialogTest, WritingTheDiaryClosesThenCallsOnDone)
{
    RoomController &room = startWithATurn();
    provider.answer(chatPath(QStringLiteral("openai")), FakeModelProvider::stream(QStringLiteral("openai"), {kDiaryText}));
    QCoro::Task<void> task = open();
    RoomEndDialog *dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    // The dialog may be deleted once the diary is saved. QPointer turns null then, where a plain
    // pointer would dangle.
    QPointer<RoomEndDialog> watched(dialog);
    dialog->writeButton()->click();
    waitUntil([&] { return !watched || !watched->isBusy(); });
    // The error text is evaluated only when the assertion fails, and it fails only if watched is
    // not null, so the dereference holds.
    ASSERT_FALSE(watched && watched->isVisible()) << watched->error().toStdString();
    test_support::waitFor(std::move(task));
    EXPECT_EQ(done, 1);
    EXPECT_TRUE(room.history().isEmpty());
    EXPECT_EQ(room.diaryStatus(), QStringLiteral("日记已保存，会话已结束"));
}

TEST_F(RoomEndDialogTest, StoppingTheDiaryKeepsTheDialogWithItsMessageAndTheRetry)
{
    RoomController &room = startWithATurn();
    // The diary streams its first words, then the model goes quiet.
    provider.answer(chatPath(QStringLiteral("openai")),
                    FakeModelProvider::stream(QStringLiteral("openai"), {QStringLiteral("今天"), kDiaryText}, {}, 3000));
    QCoro::Task<void> task = open();
    RoomEndDialog *dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->writeButton()->click();
    // Checked without running the event loop in between: the click itself must make the dialog
    // busy.
    ASSERT_TRUE(dialog->isBusy());
    EXPECT_EQ(dialog->body()->text(), QStringLiteral("正在生成日记"));
    EXPECT_FALSE(dialog->stopButton()->isHidden());
    EXPECT_TRUE(dialog->writeButton()->isHidden());
    // Neither Escape nor closing ends it while it works.
    dialog->reject();
    dialog->close();
    EXPECT_TRUE(dialog->isVisible());

    dialog->stopButton()->click();
    // Stopping takes effect later, so the test waits for the busy state to end before it reads the
    // message.
    waitUntil([&] { return !dialog->isBusy(); });
    EXPECT_EQ(dialog->error(), QStringLiteral("日记生成已停止，对话已保留"));
    EXPECT_EQ(dialog->writeButton()->text(), QStringLiteral("重试保存日记"));
    EXPECT_FALSE(dialog->writeButton()->isHidden());
    EXPECT_EQ(room.history().size(), 1);
    EXPECT_EQ(done, 0);

    // Declining the retry closes the dialog and lets the coroutine finish; the callback stays
    // uncalled because no diary was saved.
    dialog->continueButton()->click();
    test_support::waitFor(std::move(task));
    EXPECT_EQ(done, 0);
}

TEST_F(RoomEndDialogTest, NothingOpensWhileTheRoomCannotSend)
{
    start(directSettings());
    provider.answer(chatPath(QStringLiteral("openai")),
                    FakeModelProvider::stream(QStringLiteral("openai"), {QStringLiteral("慢"), QStringLiteral("慢")}, {}, 2000));
    QCoro::Task<void> sending = controller->send(QStringLiteral("你好"));
    // The second piece is held back, so the room is still sending when the dialog is asked for.
    ASSERT_TRUE(controller->isSending());
    // Waiting here would time out if a dialog had opened, since nobody presses a button in it.
    test_support::waitFor(open());
    EXPECT_EQ(openDialog(), nullptr);
    controller->stop();
    // The interrupted send must finish before the fixture, which owns the controller, is torn
    // down.
    test_support::waitFor(std::move(sending));
}
