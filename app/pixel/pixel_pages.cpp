#include "pixel/pixel_pages.h"

#include "core/app_context.h"
#include "core/page_registry.h"
#include "core/site_route.h"
#include "room_engine/room_controller.h"
#include "pixel/pixel_page.h"

namespace pixel {

void registerPixelPages(core::PageRegistry &registry)
{
    registry.add(QStringLiteral("PixelPage"), [](core::AppContext &context, const core::SiteRoute &route) -> QWidget * {
        room_engine::RoomController *room = room_engine::roomController(context);
        if (!room)
            return nullptr;
        PixelPageConfig config;
        config.location = route.path.value_or(route.name);
        config.onNavigate = route.go;
        config.onToggleTheme = route.theme;
        return new PixelPage(context, *room, std::move(config));
    });
}

} // namespace pixel
