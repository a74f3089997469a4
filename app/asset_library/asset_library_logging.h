#pragma once

#include <QLoggingCategory>

namespace asset_library {

// "orvessa.asset_library": the asset service and the picker.
Q_DECLARE_LOGGING_CATEGORY(lcAssetLibrary)

} // namespace asset_library
