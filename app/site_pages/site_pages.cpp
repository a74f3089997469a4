#include "site_pages/site_pages.h"

#include "core/app_context.h"
#include "core/page_registry.h"
#include "core/site_route.h"
#include "room_engine/room_controller.h"
#include "site_pages/friend_links_page.h"
#include "site_pages/hub_page.h"

namespace site_pages {

void registerSitePages(core::PageRegistry &registry)
{
    registry.add(QStringLiteral("HubPage"), [](core::AppContext &context, const core::SiteRoute &route) -> QWidget * {
        room_engine::RoomController *room = room_engine::roomController(context);
        if (!room)
            return nullptr;
        return new HubPage(context, *room, route.go, route.theme);
    });
    registry.add(QStringLiteral("FriendLinksPage"), [](core::AppContext &context, const core::SiteRoute &route) -> QWidget * {
        room_engine::RoomController *room = room_engine::roomController(context);
        if (!room)
            return nullptr;
        return new FriendLinksPage(context, *room, route.path.value_or(route.name), route.go, route.theme);
    });
}

} // namespace site_pages
