#pragma once

#include <QLoggingCategory>

namespace room_context {

// "orvessa.room_context": reference data, policy and requests that could not be read.
Q_DECLARE_LOGGING_CATEGORY(lcRoomContext)

} // namespace room_context
