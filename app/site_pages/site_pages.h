#pragma once

namespace core {
class PageRegistry;
}

namespace room_engine {
class RoomController;
}

namespace site_pages {

// The hub for "/hub" and the friend-link page for "/friend-links" and "/friend-links/apply".
void registerSitePages(core::PageRegistry &registry, room_engine::RoomController &room);

} // namespace site_pages
