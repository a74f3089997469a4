#pragma once

#include <QLoggingCategory>

namespace community {

// "orvessa.drift": the lantern letters' loads and actions.
Q_DECLARE_LOGGING_CATEGORY(lcCommunityDrift)

} // namespace community
