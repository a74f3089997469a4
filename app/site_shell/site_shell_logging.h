#pragma once

#include <QLoggingCategory>

namespace site_shell {

// "orvessa.site_shell": the site chrome, navigation and shared site widgets.
Q_DECLARE_LOGGING_CATEGORY(lcSiteShell)

} // namespace site_shell
