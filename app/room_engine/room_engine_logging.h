#pragma once

#include <QLoggingCategory>

namespace room_engine {

// "orvessa.room_engine": room work that ran detached and failed.
Q_DECLARE_LOGGING_CATEGORY(lcRoomEngine)

} // namespace room_engine
