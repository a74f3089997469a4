#pragma once

#include <QLoggingCategory>

namespace settings {

// "orvessa.settings": the room settings page and its sections.
Q_DECLARE_LOGGING_CATEGORY(lcSettings)

} // namespace settings
