#pragma once

#include <QString>

namespace room_engine {

class RoomController;

// The text that keeps one account's device data apart from another's: the site origin, ":" and
// the account id, or "guest" while nobody is signed in or the session has expired. Unlike the
// room's scope it never reads "demo" and has no language suffix.
QString accountScope(const RoomController &room);

} // namespace room_engine
