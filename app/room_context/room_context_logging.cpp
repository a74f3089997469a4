/*
 * Defines the category once, so every includer of the header shares it.
 */
#include "room_context/room_context_logging.h"

namespace room_context {

Q_LOGGING_CATEGORY(lcRoomContext, "orvessa.room_context")

} // namespace room_context
