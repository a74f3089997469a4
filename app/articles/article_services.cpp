#include "articles/article_services.h"

#include "core/app_context.h"
#include "core/platform_services_scope.h"

namespace articles {

platform::PlatformServices articleServices(const QObject *context)
{
    if (const core::AppContext *app = core::AppContext::of(context))
        return app->services;
    if (const core::PlatformServicesScope *scope = core::PlatformServicesScope::maybeOf(context))
        return scope->services();
    return {};
}

core::WindowLifecycle *articleLifecycle(const QObject *context)
{
    const core::AppContext *app = core::AppContext::of(context);
    return app ? app->lifecycle : nullptr;
}

} // namespace articles
