/*
 * Gives the logging category declared in the header its one definition.
 */
#include "site_pages/site_pages_logging.h"

namespace site_pages {

Q_LOGGING_CATEGORY(lcSitePages, "orvessa.site_pages")

} // namespace site_pages
