#pragma once

#include <QLoggingCategory>

#include <exception>
#include <functional>

namespace asset_library {

// "orvessa.asset_library": the asset service, the picker, and work nobody waits for (copies,
// downloads, links) that failed.
Q_DECLARE_LOGGING_CATEGORY(lcAssetLibrary)

// core::logDroppedFailure in this library's category.
std::function<void(std::exception_ptr)> logDroppedAssetFailure(const char *what);

} // namespace asset_library
