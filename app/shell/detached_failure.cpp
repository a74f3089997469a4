#include "shell/detached_failure.h"

#include "failure.h"

#include <QtGlobal>

namespace shell {

void warnDetachedFailure(std::exception_ptr failure)
{
    qWarning("%s", qPrintable(platform::failureSummary(failure)));
}

} // namespace shell
