/*
 * Finds the snack-bar host in the application context; null without a context.
 */
#include "snack_bar_host.h"

#include "core/app_context.h"

#include <QWidget>

namespace core {

SnackBarHost *SnackBarHost::find(QWidget *context)
{
    const AppContext *app = AppContext::of(context);
    return app ? app->snackBars : nullptr;
}

} // namespace core
