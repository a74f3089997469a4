/*
 * Puts one factory for each game page into the registry, keyed by page name. A factory runs with
 * the app context and the route, and hands the route's go function to the page as its way to
 * navigate.
 */
#include "games/games_pages.h"

#include "core/app_context.h"
#include "core/page_registry.h"
#include "core/site_route.h"
#include "games/game_center_page.h"
#include "games/gomoku/gomoku_page.h"
#include "games/runner_game/game_page.h"

namespace games {

void registerGamesPages(core::PageRegistry &registry, room_engine::RoomController &room)
{
    registry.add(QStringLiteral("GameCenterPage"), [](core::AppContext &context, const core::SiteRoute &route) -> QWidget * {
        return new GameCenterPage(context, route.go);
    });
    registry.add(QStringLiteral("GomokuPage"), [](core::AppContext &context, const core::SiteRoute &route) -> QWidget * {
        // Gomoku needs a session; without one the factory yields no page.
        if (!context.session)
            return nullptr;
        GomokuPageConfig config;
        config.onNavigate = route.go;
        return new GomokuPage(context, *context.session, std::move(config));
    });
    // The room is captured by reference, so it must outlive this factory.
    registry.add(QStringLiteral("GamePage"), [&room](core::AppContext &context, const core::SiteRoute &route) -> QWidget * {
        GamePageConfig config;
        config.onNavigate = route.go;
        return new GamePage(context, room, std::move(config));
    });
}

} // namespace games
