/*
 * Looks up the window controller in the application context; null without a context.
 */
#include "desktop_window_scope.h"

#include "core/app_context.h"

namespace core {

DesktopWindowController *DesktopWindowScope::maybeOf(const QObject *context)
{
    const AppContext *app = AppContext::of(context);
    return app ? app->window : nullptr;
}

} // namespace core
