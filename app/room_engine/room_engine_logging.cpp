/*
 * Defines the logging category that detached room work reports failures to.
 */
#include "room_engine/room_engine_logging.h"

namespace room_engine {

Q_LOGGING_CATEGORY(lcRoomEngine, "orvessa.room_engine")

} // namespace room_engine
