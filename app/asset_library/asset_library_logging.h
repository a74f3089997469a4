#pragma once

#include <QLoggingCategory>
#include <QString>

#include <exception>
#include <functional>

namespace asset_library {

// "orvessa.asset_library": work nobody waits for (copies, downloads, links) that failed.
Q_DECLARE_LOGGING_CATEGORY(lcAssetLibrary)

// A failure handler for work started without waiting: logs what failed and why.
std::function<void(std::exception_ptr)> logDroppedAssetFailure(const char *what);

} // namespace asset_library
