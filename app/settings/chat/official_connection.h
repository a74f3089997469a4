#pragma once

#include "core/json.h"
#include "core/room_settings.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

namespace room_engine {
class RoomController;
}

namespace settings {

class ChatSectionState;
class RoomSettingsForm;

// The models of a dashboard that can be offered, in order: enabled, a text id and an integer
// output limit of at least 16.
core::Json usableOfficialModels(const core::Json &dashboard);

// The hosted service's dashboard for the signed-in account, read on the saved site. formSiteUrl is
// the site address of the form, which must have the saved one's origin. An answer that arrives
// after the page went or the account, session or saved site changed is refused.
QCoro::Task<core::Json> readOfficialDashboard(room_engine::RoomController &controller, QString formSiteUrl,
                                              QPointer<QWidget> page);

// The settings as the official connection saves them, checked against a freshly read dashboard.
QCoro::Task<core::RoomSettings> verifiedOfficial(room_engine::RoomController &controller, QPointer<QWidget> page,
                                                 core::RoomSettings settings);
// Makes the form check an official connection with the hosted service before every save.
void installOfficialVerifier(RoomSettingsForm &form, room_engine::RoomController &controller, QWidget *page);

// Signs in when needed, reads the dashboard and turns the form into the official connection on
// a usable model (the one in the model field, else the first). Stores nothing.
QCoro::Task<void> connectOfficial(ChatSectionState &state);

// The listed model named by the model field, if any.
std::optional<core::Json> selectedOfficialModel(const ChatSectionState &state);
// Derives the official options for the listed model named by the model field; nothing changes
// when the field names no listed model.
void applyOfficialModel(ChatSectionState &state);

} // namespace settings
