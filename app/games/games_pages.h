#pragma once

namespace core {
class PageRegistry;
}

namespace games {

// Adds the game pages of the route table: "GameCenterPage" for "/game" and "GomokuPage" for
// "/game/gomoku". Start-up calls it once.
void registerGamesPages(core::PageRegistry &registry);

} // namespace games
