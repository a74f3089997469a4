#pragma once

#include <QCoro/QCoroTask>
#include <QLoggingCategory>

namespace room_screens {

// "orvessa.room_screens": work a room view started without waiting for it, which failed.
Q_DECLARE_LOGGING_CATEGORY(lcRoomScreens)

// Starts work a view does not wait for (a button's operation); a failure nobody waits for is
// logged, never lost silently.
void runFromView(QCoro::Task<void> task);

} // namespace room_screens
