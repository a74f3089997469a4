#include "admin/admin_pages.h"

#include "admin/community_admin_page.h"
#include "core/app_context.h"
#include "core/page_registry.h"
#include "core/site_route.h"
#include "room_engine/room_controller.h"

namespace admin {

void registerAdminPages(core::PageRegistry &registry)
{
    registry.add(QStringLiteral("CommunityAdminPage"), [](core::AppContext &context, const core::SiteRoute &route) -> QWidget * {
        room_engine::RoomController *room = room_engine::roomController(context);
        if (!room)
            return nullptr;
        return new CommunityAdminPage(context, *room, route.pathPart(), route.go, route.theme);
    });
}

} // namespace admin
