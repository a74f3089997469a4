/*
 * Registers a factory that builds the pixel editor widget for a route, giving it the route's path
 * and its navigation callback.
 */
#include "pixel/pixel_pages.h"

#include "core/app_context.h"
#include "core/page_registry.h"
#include "core/session.h"
#include "core/site_route.h"
#include "pixel/pixel_page.h"

namespace pixel {

void registerPixelPages(core::PageRegistry &registry)
{
    registry.add(QStringLiteral("PixelPage"), [](core::AppContext &context, const core::SiteRoute &route) -> QWidget * {
        // Without a session the factory builds no page and returns null.
        if (!context.session)
            return nullptr;
        PixelPageConfig config;
        config.location = route.path.value_or(route.name);
        config.onNavigate = route.go;
        return new PixelPage(context, *context.session, std::move(config));
    });
}

} // namespace pixel
