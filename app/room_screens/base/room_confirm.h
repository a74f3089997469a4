#pragma once

#include <QCoro/QCoroTask>
#include <QString>

class QWidget;

namespace room_screens {

// The room's one yes/no question: a modal dialog over context's window with the title and text
// as given (never translated), "取消" and "确认". Answers true only for "确认"; any other way of
// closing it answers false.
QCoro::Task<bool> roomConfirm(QWidget *context, QString title, QString text);

} // namespace room_screens
