#pragma once

#include <QCoro/QCoroTask>

class QWidget;

namespace articles {

// "离开文章编辑器？" over context's window: true only for "保存草稿并离开"; "继续编辑" and every
// other way of closing it answer false.
QCoro::Task<bool> askToLeaveEditor(QWidget *context);

} // namespace articles
