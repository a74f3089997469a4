/*
 * Asks questions through the room's confirm dialog and checks that only the confirm button yields
 * true. A small coroutine awaits the dialog and writes the result through a pointer, while the
 * test finds the open dialog among the top-level widgets and closes it. The optional stays empty
 * until the question is answered, which separates "no answer yet" from "answered no".
 */
#include "room_screens/base/room_confirm.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace {

// The strings are held by value in the coroutine's frame, but context and answer are plain
// pointers and must outlive the question. Callers drop the returned task, as it starts at once and
// resumes from the event loop.
QCoro::Task<void> ask(QWidget *context, QString title, QString text, std::optional<bool> *answer)
{
    const bool confirmed = co_await room_screens::roomConfirm(context, std::move(title), std::move(text));
    *answer = confirmed;
}

// Requiring visibility keeps a dialog that is closed but not yet deleted from being taken for an
// open one.
QDialog *openDialog()
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *dialog = qobject_cast<QDialog *>(widget); dialog && dialog->isVisible()
                                                            && dialog->objectName() == u"room-confirm")
            return dialog;
    return nullptr;
}

// One way to close the dialog and the answer it should give; the name labels a failure.
struct Answer
{
    const char *name;
    std::function<void(QDialog *)> close;
    bool expected;
};

TEST(RoomConfirm, OnlyConfirmAnswersTrue)
{
    QWidget page;
    page.resize(600, 400);
    page.show();
    const Answer answers[] = {
        {"confirm", [](QDialog *d) { d->findChild<QPushButton *>("room-confirm-ok")->click(); }, true},
        {"cancel", [](QDialog *d) { QTest::mouseClick(d->findChild<QPushButton *>("room-confirm-cancel"), Qt::LeftButton); }, false},
        {"escape", [](QDialog *d) { QTest::keyClick(d, Qt::Key_Escape); }, false},
        {"closed", [](QDialog *d) { d->close(); }, false},
    };
    for (const Answer &row : answers) {
        SCOPED_TRACE(row.name);
        std::optional<bool> answer;
        ask(&page, QStringLiteral("开启新的对话？"), QStringLiteral("这会清空当前聊天。"), &answer);
        ASSERT_TRUE(QTest::qWaitFor([] { return openDialog() != nullptr; }, 2000));
        QDialog *dialog = openDialog();
        EXPECT_EQ(dialog->findChild<QLabel *>("room-confirm-title")->text(), u"开启新的对话？");
        EXPECT_EQ(dialog->findChild<QLabel *>("room-confirm-text")->text(), u"这会清空当前聊天。");
        // The dialog is showing, so the coroutine must still be suspended and have written
        // nothing.
        EXPECT_FALSE(answer.has_value());
        row.close(dialog);
        ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 2000));
        EXPECT_EQ(*answer, row.expected);
        // Lets pending events run before checking that no dialog is left, so the next row cannot
        // pick up this one.
        QTest::qWait(0);
        EXPECT_EQ(openDialog(), nullptr);
    }
}

// Each question gets its own dialog and its own answer; nothing carries over.
TEST(RoomConfirm, QuestionsInTurnAreIndependent)
{
    QWidget page;
    page.show();
    std::optional<bool> first;
    std::optional<bool> second;
    ask(&page, QStringLiteral("一"), QStringLiteral("first"), &first);
    ASSERT_TRUE(QTest::qWaitFor([] { return openDialog() != nullptr; }, 2000));
    QTest::mouseClick(openDialog()->findChild<QPushButton *>("room-confirm-ok"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.has_value(); }, 2000));
    QTest::qWait(0);

    ask(&page, QStringLiteral("二"), QStringLiteral("second"), &second);
    ASSERT_TRUE(QTest::qWaitFor([] { return openDialog() != nullptr; }, 2000));
    EXPECT_EQ(openDialog()->findChild<QLabel *>("room-confirm-title")->text(), u"二");
    QTest::keyClick(openDialog(), Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return second.has_value(); }, 2000));
    // The first answer is read after the second question has closed, so a leak from the second
    // would show here.
    EXPECT_TRUE(*first);
    EXPECT_FALSE(*second);
}

} // namespace
