#pragma once

namespace core {
class PageRegistry;
}

namespace room_engine {
class RoomController;
}

namespace games {

// Adds the game pages of the route table: "GameCenterPage" for "/game", "GomokuPage" for
// "/game/gomoku" and "GamePage" for "/game/miralen-run" (over the run's room). Start-up calls it
// once.
void registerGamesPages(core::PageRegistry &registry, room_engine::RoomController &room);

} // namespace games
