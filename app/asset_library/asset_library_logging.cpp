/*
 * Defines the library's logging category and binds core's handler for dropped failures to it.
 */
#include "asset_library/asset_library_logging.h"

#include "core/failures.h"

namespace asset_library {

Q_LOGGING_CATEGORY(lcAssetLibrary, "orvessa.asset_library")

std::function<void(std::exception_ptr)> logDroppedAssetFailure(const char *what)
{
    return core::logDroppedFailure(lcAssetLibrary(), what);
}

} // namespace asset_library
