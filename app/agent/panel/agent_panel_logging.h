#pragma once

#include <QLoggingCategory>

namespace agent {

// "orvessa.agent.panel": failures of the agent panel's own actions.
Q_DECLARE_LOGGING_CATEGORY(lcAgentPanel)

} // namespace agent
