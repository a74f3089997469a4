#pragma once

#include <QCoro/QCoroTask>

#include <functional>

class QWidget;

namespace room_engine {
class RoomController;
}

namespace room_screens {

// Screens of higher folders the room opens: start-up fills them once those screens exist; an
// empty one is a screen this build lacks, and opening it does nothing.
struct RoomOpeners
{
    // The room settings; guidedSetup starts the step-by-step model setup.
    std::function<QCoro::Task<void>(QWidget *context, room_engine::RoomController &controller, bool guidedSetup)>
        showRoomSettings;
    std::function<QCoro::Task<void>(QWidget *context)> showSiteLogin;

    void openRoomSettings(QWidget *context, room_engine::RoomController &controller, bool guidedSetup) const;
    void openSiteLogin(QWidget *context) const;
};

} // namespace room_screens
