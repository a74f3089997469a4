#pragma once

#include <QLoggingCategory>

namespace shell {

// "orvessa.shell": start-up, the root view and navigation.
Q_DECLARE_LOGGING_CATEGORY(lcShell)

} // namespace shell
