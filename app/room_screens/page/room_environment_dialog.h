#pragma once

#include <QCoro/QCoroTask>

class QWidget;

namespace room_engine {
class RoomController;
}

namespace room_screens {

// The room's environment (city, temperature, refresh state), following the workspace while open.
QCoro::Task<void> showRoomEnvironment(QWidget *context, room_engine::RoomController &controller);

} // namespace room_screens
