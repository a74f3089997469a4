/*
 * Passes the failure of unawaited work to core::logFailure as a shell warning.
 */
#include "shell/detached_failure.h"

#include "core/failures.h"
#include "shell/shell_logging.h"

namespace shell {

void warnDetachedFailure(std::exception_ptr failure)
{
    core::logFailure(lcShell(), QtWarningMsg, "detached work", failure);
}

} // namespace shell
