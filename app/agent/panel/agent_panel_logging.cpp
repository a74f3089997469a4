/*
 * Defines the logging category the panel writes its failed actions to.
 */
#include "agent/panel/agent_panel_logging.h"

namespace agent {

Q_LOGGING_CATEGORY(lcAgentPanel, "orvessa.agent.panel")

} // namespace agent
