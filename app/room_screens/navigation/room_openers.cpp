/*
 * Hands the task of the settings or sign-in screen to runFromView; an opener whose function was
 * left empty is skipped without a message.
 */
#include "room_screens/navigation/room_openers.h"

#include "room_screens/base/room_screens_common.h"

namespace room_screens {

void RoomOpeners::openRoomSettings(QWidget *context, room_engine::RoomController &controller, bool guidedSetup) const
{
    if (showRoomSettings)
        runFromView(showRoomSettings(context, controller, guidedSetup));
}

void RoomOpeners::openSiteLogin(QWidget *context) const
{
    if (showSiteLogin)
        runFromView(showSiteLogin(context));
}

} // namespace room_screens
