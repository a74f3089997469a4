/*
 * Defines the logging category whose declaration the header gives to other files.
 */
#include "room_screens/base/room_screens_logging.h"

namespace room_screens {

Q_LOGGING_CATEGORY(lcRoomScreens, "orvessa.room_screens")

} // namespace room_screens
