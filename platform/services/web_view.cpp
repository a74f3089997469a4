/*
 * Decides whether a stored cookie would go out to a URL, testing expiry, domain, secure flag and
 * path in turn.
 */
#include "web_view.h"

#include <QDateTime>

namespace platform {

bool cookieAppliesTo(const QNetworkCookie &cookie, const QUrl &url)
{
    if (cookie.expirationDate().isValid() && cookie.expirationDate() <= QDateTime::currentDateTimeUtc())
        return false;
    const QString host = url.host().toLower();
    QString domain = cookie.domain().toLower();
    if (domain.isEmpty())
        return false;
    if (domain.startsWith(u'.')) {
        domain.remove(0, 1);
        if (host != domain && !host.endsWith(u'.' + domain))
            return false;
    } else if (host != domain) {
        return false;
    }
    if (cookie.isSecure() && url.scheme().toLower() != QLatin1String("https"))
        return false;
    const QString cookiePath = cookie.path().isEmpty() ? QStringLiteral("/") : cookie.path();
    const QString path = url.path().isEmpty() ? QStringLiteral("/") : url.path();
    if (path == cookiePath)
        return true;
    if (!path.startsWith(cookiePath))
        return false;
    // Here path is longer than cookiePath, so at() is in range. "/docs" matches "/docs/a" but not
    // "/docsets".
    return cookiePath.endsWith(u'/') || path.at(cookiePath.size()) == u'/';
}

} // namespace platform

#include "moc_web_view.cpp"
