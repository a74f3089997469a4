#include "site_pages/site_pages.h"

#include "core/app_context.h"
#include "core/page_registry.h"
#include "core/site_route.h"
#include "site_pages/friend_links_page.h"
#include "site_pages/hub_page.h"

namespace site_pages {

void registerSitePages(core::PageRegistry &registry)
{
    registry.add(QStringLiteral("HubPage"), [](core::AppContext &context, const core::SiteRoute &route) -> QWidget * {
        if (!context.roomController)
            return nullptr;
        return new HubPage(context, *context.roomController, route.go, route.theme);
    });
    registry.add(QStringLiteral("FriendLinksPage"), [](core::AppContext &context, const core::SiteRoute &route) -> QWidget * {
        if (!context.roomController)
            return nullptr;
        return new FriendLinksPage(context, *context.roomController, route.path.value_or(route.name), route.go, route.theme);
    });
}

} // namespace site_pages
