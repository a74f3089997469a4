/*
 * Registers a factory that builds the payment centre from a route, handing over the route's
 * navigation callback and order.
 */
#include "payments/payments_pages.h"

#include "core/app_context.h"
#include "core/page_registry.h"
#include "core/session.h"
#include "core/site_route.h"
#include "payments/payments_page.h"

namespace payments {

void registerPaymentsPages(core::PageRegistry &registry)
{
    registry.add(QStringLiteral("PaymentsPage"), [](core::AppContext &context, const core::SiteRoute &route) -> QWidget * {
        // The page takes the session by reference, so without one the factory returns null instead
        // of a page.
        if (!context.session)
            return nullptr;
        PaymentsPageConfig config;
        config.onNavigate = route.go;
        config.order = route.order;
        return new PaymentsPage(context, *context.session, std::move(config));
    });
}

} // namespace payments
