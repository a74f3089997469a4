#pragma once

#include <QLoggingCategory>

namespace site_pages {

// "orvessa.site_pages": site information pages.
Q_DECLARE_LOGGING_CATEGORY(lcSitePages)

} // namespace site_pages
