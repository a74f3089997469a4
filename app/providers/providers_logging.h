#pragma once

#include <QLoggingCategory>

namespace providers {

// "orvessa.providers": model and speech clients.
Q_DECLARE_LOGGING_CATEGORY(lcProviders)

} // namespace providers
