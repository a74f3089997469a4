#include "community/community_pages.h"

#include "community/site/site_page.h"
#include "core/app_context.h"
#include "core/page_registry.h"
#include "core/site_route.h"

namespace community {

void registerCommunityPages(core::PageRegistry &registry)
{
    registry.add(QStringLiteral("SitePage"), [](core::AppContext &context, const core::SiteRoute &route) -> QWidget * {
        if (!context.roomController)
            return nullptr;
        return new SitePage(context, *context.roomController, route.path.value_or(route.name), route.theme);
    });
}

} // namespace community
