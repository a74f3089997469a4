/*
 * Defines the logging category that the header declares for the shell.
 */
#include "shell/shell_logging.h"

namespace shell {

Q_LOGGING_CATEGORY(lcShell, "orvessa.shell")

} // namespace shell
