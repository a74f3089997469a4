#pragma once

#include <QLoggingCategory>

namespace room_screens {

// "orvessa.room_screens": work a room view started without waiting for it.
Q_DECLARE_LOGGING_CATEGORY(lcRoomScreens)

} // namespace room_screens
