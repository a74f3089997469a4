#pragma once

#include <QLoggingCategory>

namespace core {

// "orvessa.core": failures of the application core: stored choices, site pages, the window, the self-update.
Q_DECLARE_LOGGING_CATEGORY(lcCore)

} // namespace core
