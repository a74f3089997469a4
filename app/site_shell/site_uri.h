#pragma once

#include <QString>

namespace site_shell {

// The path of a route name when it parses as a URI reference, else the name itself.
QString routePath(const QString &name);

// The scheme, host and port of a site address, or "" when the address is refused.
QString siteOrigin(const QString &siteUrl);

} // namespace site_shell
