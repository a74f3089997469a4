#include "site_shell/site_shell_logging.h"

namespace site_shell {

// Quiet unless asked for ("orvessa.site_shell.debug=true" in QT_LOGGING_RULES): the chrome's
// background work fails on every page change while the site is out of reach.
Q_LOGGING_CATEGORY(lcSiteShell, "orvessa.site_shell", QtInfoMsg)

} // namespace site_shell
