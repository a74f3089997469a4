/*
 * Reduces route names and site addresses to the parts that can be compared, answering bad input
 * with a fallback instead of an exception.
 */
#include "site_shell/site_uri.h"

#include "core/endpoints.h"
#include "failure.h"

#include <QUrl>

namespace site_shell {

QString routePath(const QString &name)
{
    // "/rooms?id=3" gives "/rooms".
    const QUrl url(name, QUrl::StrictMode);
    return url.isValid() ? url.path() : name;
}

QString siteOrigin(const QString &siteUrl)
{
    try {
        return core::originOf(core::endpointUri(siteUrl));
    } catch (const platform::Failure &) {
        return {};
    }
}

} // namespace site_shell
