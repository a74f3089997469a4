#pragma once

#include <QLoggingCategory>

namespace account {

// "orvessa.account": signing in, the user centre and the profiles.
Q_DECLARE_LOGGING_CATEGORY(lcAccount)

} // namespace account
