#pragma once

namespace core {
class PageRegistry;
}

namespace games {

// Adds the game pages of the route table: "GameCenterPage" for "/game", "GomokuPage" for
// "/game/gomoku" and "GamePage" for "/game/miralen-run". Start-up calls it once.
void registerGamesPages(core::PageRegistry &registry);

} // namespace games
