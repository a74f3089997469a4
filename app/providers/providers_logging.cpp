/*
 * Defines the logging category that the provider clients write to.
 */
#include "providers/providers_logging.h"

namespace providers {

Q_LOGGING_CATEGORY(lcProviders, "orvessa.providers")

} // namespace providers
