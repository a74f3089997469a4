#pragma once

#include "community/site/community_site_logging.h"
#include "core/failures.h"

namespace community {

// For tasks started from a click whose failures the page already shows (write, load): the
// failure is only logged.
inline std::function<void(std::exception_ptr)> droppedFailure(const char *what)
{
    return core::logDroppedFailure(lcCommunitySite(), what);
}

} // namespace community
