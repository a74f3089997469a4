#pragma once

namespace core {
class PageRegistry;
}

namespace room_engine {
class RoomController;
}

namespace community {

// Adds the community's pages to the route table's registry: "SitePage", "ChatroomPage" and "DriftPage".
// The site page works over the run's room.
void registerCommunityPages(core::PageRegistry &registry, room_engine::RoomController &room);

} // namespace community
