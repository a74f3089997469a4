#include "asset_library/asset_library_logging.h"

#include "failure.h"

namespace asset_library {

Q_LOGGING_CATEGORY(lcAssetLibrary, "orvessa.asset_library", QtInfoMsg)

std::function<void(std::exception_ptr)> logDroppedAssetFailure(const char *what)
{
    return [what](std::exception_ptr failure) {
        qCWarning(lcAssetLibrary) << what << platform::failureSummary(failure);
    };
}

} // namespace asset_library
