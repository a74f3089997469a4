#pragma once

#include <QLoggingCategory>

namespace payments {

// "orvessa.payments": the official service and the payment screens.
Q_DECLARE_LOGGING_CATEGORY(lcPayments)

} // namespace payments
