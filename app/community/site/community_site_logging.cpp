/*
 * Defines the "orvessa.community" logging category that the header declares for its users.
 */
#include "community/site/community_site_logging.h"

namespace community {

Q_LOGGING_CATEGORY(lcCommunitySite, "orvessa.community")

} // namespace community
