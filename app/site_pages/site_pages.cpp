#include "site_pages/site_pages.h"

#include "core/app_context.h"
#include "core/page_registry.h"
#include "core/site_route.h"
#include "room_engine/room_controller.h"
#include "site_pages/download_page.h"
#include "site_pages/friend_links_page.h"
#include "site_pages/hub_page.h"
#include "site_shell/frame/pixel_art_preview.h"
#include "site_pages/reality_page.h"
#include "site_pages/wiki_page.h"
#include "site_pages/pelluc_connect_page.h"
#include "site_pages/play_apply_page.h"
#include "site_pages/privacy_page.h"

namespace site_pages {

namespace {

// Every site page needs the room controller; without one (no room yet) there is no page.
template <typename Make>
core::PageFactory withRoom(Make make)
{
    return [make](core::AppContext &context, const core::SiteRoute &route) -> QWidget * {
        room_engine::RoomController *room = room_engine::roomController(context);
        return room ? make(context, *room, route) : nullptr;
    };
}

} // namespace

void registerSitePages(core::PageRegistry &registry)
{
    using Room = room_engine::RoomController;
    using Context = core::AppContext;
    using Route = core::SiteRoute;
    registry.add(QStringLiteral("HubPage"), withRoom([](Context &context, Room &room, const Route &route) -> QWidget * {
        return new HubPage(context, room, route.go, route.theme);
    }));
    registry.add(QStringLiteral("FriendLinksPage"), withRoom([](Context &context, Room &room, const Route &route) -> QWidget * {
        return new FriendLinksPage(context, room, route.path.value_or(route.name), route.go, route.theme);
    }));
    registry.add(QStringLiteral("DownloadPage"), withRoom([](Context &context, Room &room, const Route &route) -> QWidget * {
        return new DownloadPage(context, room, route.go, route.theme);
    }));
    registry.add(QStringLiteral("RealityPage"), withRoom([](Context &context, Room &room, const Route &route) -> QWidget * {
        return new RealityPage(context, room, route.path.value_or(route.name), route.go, route.theme);
    }));
    registry.add(QStringLiteral("WikiPage"), withRoom([](Context &context, Room &room, const Route &route) -> QWidget * {
        return new WikiPage(context, room, route.path.value_or(route.name), route.go, route.theme);
    }));
    registry.add(QStringLiteral("PlayApplyPage"), withRoom([](Context &context, Room &room, const Route &route) -> QWidget * {
        return new PlayApplyPage(context, room, route.go, route.theme);
    }));
    registry.add(QStringLiteral("PrivacyPage"), withRoom([](Context &context, Room &room, const Route &route) -> QWidget * {
        return new PrivacyPage(context, room, route.path.value_or(route.name), route.go, route.theme);
    }));
    registry.add(QStringLiteral("PellucConnectPage"), withRoom([](Context &context, Room &room, const Route &route) -> QWidget * {
        return new PellucConnectPage(context, room, route.address, route.go, route.theme);
    }));
}

} // namespace site_pages
