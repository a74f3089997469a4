/*
 * Defines the logging category that the settings code passes to its failure logs.
 */
#include "settings/form/settings_logging.h"

namespace settings {

Q_LOGGING_CATEGORY(lcSettings, "orvessa.settings")

} // namespace settings
