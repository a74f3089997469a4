#pragma once

#include <QLoggingCategory>

namespace community {

// "orvessa.community": the community page's loads, writes and the work its clicks start.
Q_DECLARE_LOGGING_CATEGORY(lcCommunitySite)

} // namespace community
