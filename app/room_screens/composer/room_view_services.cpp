/*
 * Lets a widget reach application services that may be absent: a missing context gives null, a
 * missing snack bar drops the notice, and an unreadable scope becomes an empty string.
 */
#include "room_screens/composer/room_view_services.h"

#include "core/app_context.h"
#include "core/failures.h"
#include "core/session.h"
#include "core/window/snack_bar_host.h"

#include <QWidget>

namespace room_screens {

platform::FileDialogs *roomFileDialogs(const QObject *context)
{
    const core::AppContext *app = core::AppContext::of(context);
    return app ? app->services.fileDialogs.get() : nullptr;
}

void roomNotice(QWidget *context, const QString &text)
{
    if (core::SnackBarHost *host = core::SnackBarHost::find(context))
        host->showSnackBar(text);
}

QString roomScopeOrEmpty(const core::Session &controller)
{
    try {
        // Only FormatError is turned into an empty scope; other exceptions reach the caller.
        return controller.scope();
    } catch (const core::FormatError &) {
        return {};
    }
}

} // namespace room_screens
