/*
 * Finds the application context that belongs to an object and hands out one part of it, falling
 * back when there is no context.
 */
#include "articles/article_services.h"

#include "core/app_context.h"

namespace articles {

platform::PlatformServices articleServices(const QObject *context)
{
    const core::AppContext *app = core::AppContext::of(context);
    return app ? app->services : platform::PlatformServices{};
}

core::WindowLifecycle *articleLifecycle(const QObject *context)
{
    const core::AppContext *app = core::AppContext::of(context);
    return app ? app->lifecycle : nullptr;
}

} // namespace articles
