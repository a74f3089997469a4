/*
 * Defines the lcAdmin log category, with info as its lowest default level.
 */
#include "admin/admin_logging.h"

namespace admin {

Q_LOGGING_CATEGORY(lcAdmin, "orvessa.admin", QtInfoMsg)

} // namespace admin
