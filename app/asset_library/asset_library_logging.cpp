#include "asset_library/asset_library_logging.h"

namespace asset_library {

Q_LOGGING_CATEGORY(lcAssetLibrary, "orvessa.asset_library")

} // namespace asset_library
