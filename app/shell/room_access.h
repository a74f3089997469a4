#pragma once

#include "core/site_room_access.h"


namespace room_engine {
class RoomController;
}

namespace shell {

// What the site shell reads of room; room must outlive every user of the result.
core::SiteRoomAccess siteRoomAccess(room_engine::RoomController &room);

} // namespace shell
