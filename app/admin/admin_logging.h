#pragma once

#include <QLoggingCategory>

namespace admin {

// "orvessa.admin": failures of administration work that no screen was left to show.
Q_DECLARE_LOGGING_CATEGORY(lcAdmin)

} // namespace admin
