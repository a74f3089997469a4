/*
 * Defines the logging category that the account code writes its messages to.
 */
#include "account/account_logging.h"

namespace account {

Q_LOGGING_CATEGORY(lcAccount, "orvessa.account")

} // namespace account
