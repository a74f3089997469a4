#pragma once

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace test_support {

// The visible top-level dialog of that object name, once it is open (at most 3 s).
template<typename T = QDialog>
T *openDialog(const char *name)
{
    T *found = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                if (widget->isVisible() && widget->objectName() == QLatin1String(name))
                    found = qobject_cast<T *>(widget);
            }
            return found != nullptr;
        },
        3000);
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// Answers the room's yes/no question once it is open.
inline void answerConfirm(bool yes)
{
    QDialog *dialog = openDialog("room-confirm");
    ASSERT_NE(dialog, nullptr);
    dialog->findChild<QPushButton *>(yes ? QStringLiteral("room-confirm-ok") : QStringLiteral("room-confirm-cancel"))->click();
}

} // namespace test_support
