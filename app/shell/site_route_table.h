#pragma once

#include "core/site_route.h"

#include <QString>

namespace shell {

// The route of a navigator name: its name on the navigator, its native path and the page that
// shows it with the values that page is made with. A name the address parser refuses, or one
// without a native screen, goes to "SiteRouteFallback". go and theme are left for the caller.
core::SiteRoute siteRouteFor(const QString &name);

// The section "/room/settings" opens for its query parameter "section".
QString roomSettingsSection(const QString &requested);

} // namespace shell
