#pragma once

#include <QLoggingCategory>

namespace core {

// "orvessa.core.appearance": stored choices that could not be read or written.
Q_DECLARE_LOGGING_CATEGORY(lcAppearance)

} // namespace core
