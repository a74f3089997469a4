#pragma once

#include <QLoggingCategory>

namespace site_shell {

// "orvessa.site_shell": shares the site did not count, links the browser was not asked to open.
Q_DECLARE_LOGGING_CATEGORY(lcSiteShell)

} // namespace site_shell
