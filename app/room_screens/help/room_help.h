#pragma once

#include "room_screens/navigation/room_openers.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>

class QWidget;

namespace room_engine {
class RoomController;
}

namespace room_screens {

struct RoomHelpOptions
{
    RoomOpeners openers;
    // Shows the room's diary.
    std::function<void()> onDiary;
    // Leaves for a site path ("/room" stays in the room).
    std::function<void(const QString &path)> onWebsite;
};

// The room's first-steps and discovery dialog; completes after the dialog closed and its choice
// was carried out (the guided settings included).
QCoro::Task<void> showRoomHelp(QWidget *context, room_engine::RoomController &controller, RoomHelpOptions options);

} // namespace room_screens
