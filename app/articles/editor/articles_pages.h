#pragma once

namespace core {
class PageRegistry;
}

namespace room_engine {
class RoomController;
}

namespace articles {

// Adds the article pages of the route table ("EditorPage" for "/editor") over the run's room.
// Start-up calls it once.
void registerArticlesPages(core::PageRegistry &registry, room_engine::RoomController &room);

} // namespace articles
