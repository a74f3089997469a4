#include "admin/admin_pages.h"

#include "admin/community_admin_page.h"
#include "core/app_context.h"
#include "core/page_registry.h"
#include "core/site_route.h"

namespace admin {

void registerAdminPages(core::PageRegistry &registry)
{
    registry.add(QStringLiteral("CommunityAdminPage"), [](core::AppContext &context, const core::SiteRoute &route) -> QWidget * {
        if (!context.roomController)
            return nullptr;
        return new CommunityAdminPage(context, *context.roomController, route.pathPart(), route.go, route.theme);
    });
}

} // namespace admin
