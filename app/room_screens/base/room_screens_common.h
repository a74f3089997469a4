#pragma once

#include <QCoro/QCoroTask>

namespace room_screens {

// Starts work a view does not wait for (a button's operation); a failure nobody waits for is
// logged, never lost silently.
void runFromView(QCoro::Task<void> task);

} // namespace room_screens
