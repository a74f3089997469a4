#pragma once

#include <QLoggingCategory>

namespace agent {

// "orvessa.agent": the agent's runtimes, its bridge and its tools.
Q_DECLARE_LOGGING_CATEGORY(lcAgent)

} // namespace agent
