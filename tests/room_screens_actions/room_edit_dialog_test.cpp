/*
 * Drives the dialog that edits one turn of a room conversation, through the coroutine that opens
 * it and also on its own. The edit helper starts that coroutine, finds the dialog on screen, types
 * a text, saves or cancels, and then waits for the task to end. The outcome is read from the
 * controller's error, its history and the number of requests the model provider received.
 */
#include "room_screens/actions/room_edit_dialog.h"
#include "room_send_fixture.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include <gtest/gtest.h>

using room_screens::RoomEditDialog;

namespace {

core::ChatTurn turnOf(const QString &id)
{
    core::ChatTurn::Fields f;
    f.id = id;
    f.user = QStringLiteral("原来的问题") + id;
    f.assistant = QStringLiteral("回答。");
    f.createdAt = core::DateTimeValue::utcFromMicroseconds(room_send_test::kNowMicros);
    return core::ChatTurn(f);
}

RoomEditDialog *openDialog()
{
    // The coroutine hands back no dialog, so pending events run first and the visible top-level
    // widgets are searched for one.
    QApplication::processEvents();
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *dialog = qobject_cast<RoomEditDialog *>(widget); dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

// Edits turn with the given text (saved, or cancelled when save is false) and waits for the end.
void edit(room_engine::RoomController &controller, const core::ChatTurn &turn, const QString &text, bool save = true,
          const std::function<void()> &meanwhile = {})
{
    QCoro::Task<void> task = room_screens::editRoomTurn(nullptr, controller, turn);
    RoomEditDialog *dialog = openDialog();
    // A failed ASSERT returns from this helper only; the calling test goes on.
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->field()->toPlainText(), turn.user());
    dialog->field()->setPlainText(text);
    // Runs with the text typed but not saved, so whatever it changes falls between opening and
    // saving.
    if (meanwhile)
        meanwhile();
    if (save)
        dialog->saveButton()->click();
    else
        dialog->reject();
    test_support::waitFor(std::move(task));
}

} // namespace

TEST(RoomEditDialogTest, OnlyANonBlankTextInTheSameScopeIsSentAsTheReplacement)
{
    room_send_test::Room room;
    room.signIn();
    const core::ChatTurn first = turnOf(QStringLiteral("a"));
    const core::ChatTurn last = turnOf(QStringLiteral("b"));
    // Saved under the scope of account 42 before the room starts, so the controller finds both
    // turns when it loads.
    test_support::waitFor(room.storage.saveHistory(room.site.origin() + QStringLiteral(":42"), {first, last}));
    room_engine::RoomController &controller = room.start(room.directSettings());
    ASSERT_EQ(controller.error(), QString());

    edit(controller, first, QStringLiteral("  \n "));
    EXPECT_EQ(controller.error(), QString());
    edit(controller, first, QStringLiteral("新的问题"), false);
    EXPECT_EQ(controller.error(), QString());

    // The controller takes the replacement and refuses it: it is not the last turn.
    edit(controller, first, QStringLiteral("新的问题"));
    EXPECT_EQ(controller.error(), QStringLiteral("只能修改或重新生成最后一轮无图片的对话"));

    // The account changes while the dialog is open: nothing is sent.
    const qsizetype before = room.provider.requests().size();
    edit(controller, last, QStringLiteral("改过的问题"), true, [&] { test_support::waitFor(controller.logout()); });
    EXPECT_EQ(room.provider.requests().size(), before);
    EXPECT_EQ(controller.history().size(), 0);
}

TEST(RoomEditDialogTest, TheFieldHoldsAtMost12000UnitsAndCountsThem)
{
    RoomEditDialog dialog(QStringLiteral("问"));
    EXPECT_EQ(dialog.counter()->text(), QStringLiteral("1/12000"));
    dialog.field()->setPlainText(QString(12050, u'字'));
    EXPECT_EQ(dialog.field()->toPlainText().size(), 12000);
    EXPECT_EQ(dialog.counter()->text(), QStringLiteral("12000/12000"));
    // A pair is never cut in half.
    dialog.field()->setPlainText(QString(11999, u'字') + QString::fromUtf8("\xF0\x9F\x98\x80"));
    // 11999 + 2 = 12001 units, one too many. A cut at 12000 would keep half of the surrogate pair,
    // so both of its units go.
    EXPECT_EQ(dialog.field()->toPlainText().size(), 11999);
}
