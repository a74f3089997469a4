#pragma once

#include <functional>

class QDialog;
class QString;
class QWidget;

namespace room_engine {
class RoomController;
}

namespace room_screens {

// Opens the dialog of every stored turn of the scope, also those from before the current
// conversation, over context's window: 580 wide and three quarters of the screen's height. A
// followed link closes it first, so the page it leads to is not hidden behind it.
QDialog *showRoomHistory(QWidget *context, room_engine::RoomController &controller,
                         std::function<void(const QString &link)> onWebsite,
                         std::function<void(const QString &text)> onNotice);

} // namespace room_screens
