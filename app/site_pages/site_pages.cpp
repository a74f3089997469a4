#include "site_pages/site_pages.h"

#include "core/app_context.h"
#include "core/page_registry.h"
#include "core/site_route.h"
#include "room_engine/room_controller.h"
#include "site_pages/download_page.h"
#include "site_pages/friend_links_page.h"
#include "site_pages/hub_page.h"
#include "site_pages/hub_pixel_preview.h"
#include "site_pages/reality_page.h"
#include "site_pages/wiki_page.h"
#include "site_pages/pelluc_connect_page.h"
#include "site_pages/play_apply_page.h"
#include "site_pages/privacy_page.h"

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
    registry.add(QStringLiteral("DownloadPage"), [](core::AppContext &context, const core::SiteRoute &route) -> QWidget * {
        room_engine::RoomController *room = room_engine::roomController(context);
        if (!room)
            return nullptr;
        return new DownloadPage(context, *room, route.go, route.theme);
    });
    registry.add(QStringLiteral("RealityPage"), [](core::AppContext &context, const core::SiteRoute &route) -> QWidget * {
        room_engine::RoomController *room = room_engine::roomController(context);
        if (!room)
            return nullptr;
        return new RealityPage(context, *room, route.path.value_or(route.name), route.go, route.theme);
    });
    registry.add(QStringLiteral("WikiPage"), [](core::AppContext &context, const core::SiteRoute &route) -> QWidget * {
        room_engine::RoomController *room = room_engine::roomController(context);
        if (!room)
            return nullptr;
        return new WikiPage(context, *room, route.path.value_or(route.name), route.go, route.theme);
    registry.add(QStringLiteral("PlayApplyPage"), [](core::AppContext &context, const core::SiteRoute &route) -> QWidget * {
        room_engine::RoomController *room = room_engine::roomController(context);
        if (!room)
            return nullptr;
        return new PlayApplyPage(context, *room, route.go, route.theme);
    });
    registry.add(QStringLiteral("PrivacyPage"), [](core::AppContext &context, const core::SiteRoute &route) -> QWidget * {
        room_engine::RoomController *room = room_engine::roomController(context);
        if (!room)
            return nullptr;
        return new PrivacyPage(context, *room, route.path.value_or(route.name), route.go, route.theme);
    });
    registry.add(QStringLiteral("PellucConnectPage"), [](core::AppContext &context, const core::SiteRoute &route) -> QWidget * {
        room_engine::RoomController *room = room_engine::roomController(context);
        if (!room)
            return nullptr;
        return new PellucConnectPage(context, *room, route.address, route.go, route.theme);
    });
}

} // namespace site_pages
