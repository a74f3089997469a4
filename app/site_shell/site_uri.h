#pragma once

#include <QString>

namespace site_shell {

// text percent-encoded as one URI component: everything but letters, digits and "-_.!~*'()".
QString uriComponent(const QString &text);
// text form-encoded as a query value: a blank becomes "+"; letters, digits and "-._~" stay.
QString queryComponent(const QString &text);

// The path of a route name when it parses as a URI reference, else the name itself.
QString routePath(const QString &name);

// The scheme, host and port of a site address, or "" when the address is refused.
QString siteOrigin(const QString &siteUrl);

} // namespace site_shell
