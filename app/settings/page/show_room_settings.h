#pragma once

#include <QCoro/QCoroTask>
#include <QString>

class QWidget;

namespace core {
class PageRegistry;
}

namespace room_engine {
class RoomController;
}

namespace settings {

// Adds the settings page of room to the route table's pages.
void registerSettingsPages(core::PageRegistry &registry, room_engine::RoomController &room);

// Opens the room settings over the current page; completes when that page has closed (at once
// when it could not be opened).
QCoro::Task<void> showRoomSettings(QWidget *context, bool guidedSetup = false,
                                   QString section = QStringLiteral("overview"));

} // namespace settings
