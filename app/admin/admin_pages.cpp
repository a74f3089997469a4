/*
 * Registers builders for two administration pages. Each builder returns null while the context has
 * no session, because the pages take the session by reference and could not be built without one.
 */
#include "admin/admin_pages.h"

#include "admin/community_admin_page.h"
#include "admin/management_page.h"
#include "core/app_context.h"
#include "core/page_registry.h"
#include "core/session.h"
#include "core/site_route.h"

namespace admin {

void registerAdminPages(core::PageRegistry &registry)
{
    registry.add(QStringLiteral("CommunityAdminPage"), [](core::AppContext &context, const core::SiteRoute &route) -> QWidget * {
        if (!context.session)
            return nullptr;
        return new CommunityAdminPage(context, *context.session, route.pathPart(), route.go);
    });
    registry.add(QStringLiteral("ManagementPage"), [](core::AppContext &context, const core::SiteRoute &route) -> QWidget * {
        if (!context.session)
            return nullptr;
        // A route without a path is identified by its name instead.
        return new ManagementPage(context, *context.session, route.path.value_or(route.name), route.go);
    });
}

} // namespace admin
