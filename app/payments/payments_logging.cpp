/*
 * Defines the logging category that the payment code writes to.
 */
#include "payments/payments_logging.h"

namespace payments {

Q_LOGGING_CATEGORY(lcPayments, "orvessa.payments")

} // namespace payments
