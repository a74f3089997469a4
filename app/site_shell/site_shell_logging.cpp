#include "site_shell/site_shell_logging.h"

namespace site_shell {

Q_LOGGING_CATEGORY(lcSiteShell, "orvessa.site_shell")

} // namespace site_shell
