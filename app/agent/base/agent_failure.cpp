/*
 * Raises a core::ApiFailure from a UTF-8 message, never returning.
 */
#include "agent/base/agent_failure.h"

namespace agent {

void failWith(const char *message)
{
    throw core::ApiFailure(QString::fromUtf8(message));
}

} // namespace agent
