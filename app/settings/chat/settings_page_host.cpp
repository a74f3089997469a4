/*
 * Passes a link to the page's app context, or does nothing without one.
 */
#include "settings/chat/settings_page_host.h"

#include "core/app_context.h"

namespace settings {

void navigateFromPage(QWidget *page, const QString &link)
{
    if (const core::AppContext *app = core::AppContext::of(page))
        app->navigate(link);
}

} // namespace settings
