/*
 * Defines the logging category that the header declares for its users.
 */
#include "agent/base/agent_logging.h"

namespace agent {

Q_LOGGING_CATEGORY(lcAgent, "orvessa.agent")

} // namespace agent
