#include "payments/payments_pages.h"

#include "core/app_context.h"
#include "core/page_registry.h"
#include "core/site_route.h"
#include "payments/payments_page.h"
#include "room_engine/room_controller.h"

namespace payments {

void registerPaymentsPages(core::PageRegistry &registry)
{
    registry.add(QStringLiteral("PaymentsPage"), [](core::AppContext &context, const core::SiteRoute &route) -> QWidget * {
        room_engine::RoomController *room = room_engine::roomController(context);
        if (!room)
            return nullptr;
        PaymentsPageConfig config;
        config.onNavigate = route.go;
        config.onToggleTheme = route.theme;
        config.order = route.order;
        return new PaymentsPage(context, *room, std::move(config));
    });
}

} // namespace payments
