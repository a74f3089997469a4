/*
 * Defines the logging category that the drift page's detached tasks report to.
 */
#include "community/drift/community_drift_logging.h"

namespace community {

Q_LOGGING_CATEGORY(lcCommunityDrift, "orvessa.drift")

} // namespace community
