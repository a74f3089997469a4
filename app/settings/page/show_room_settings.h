#pragma once

#include <QCoro/QCoroTask>
#include <QString>

class QWidget;

namespace core {
class PageRegistry;
}

namespace settings {

// Adds the room settings page to the route table's pages.
void registerSettingsPages(core::PageRegistry &registry);

// Opens the room settings over the current page; completes when that page has closed (at once
// when it could not be opened).
QCoro::Task<void> showRoomSettings(QWidget *context, bool guidedSetup = false,
                                   QString section = QStringLiteral("overview"));

} // namespace settings
