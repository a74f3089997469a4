/*
 * Defines the logging category that the header declares as lcCore.
 */
#include "core/core_logging.h"

namespace core {

Q_LOGGING_CATEGORY(lcCore, "orvessa.core")

} // namespace core
