#pragma once

#include <QString>

namespace room_engine {

class RoomController;

// The scope of what is kept per account outside the room: the site's origin, ":" and the signed-in
// account's id, or "guest" when nobody is signed in or the session has expired. Demo mode plays
// no part.
QString accountScope(const RoomController &controller);

} // namespace room_engine
