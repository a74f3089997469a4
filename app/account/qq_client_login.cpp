/*
 * Decides whether a link may go to the QQ desktop client, judging the provider, the page that
 * asked and the exact shape of the link.
 */
#include "account/qq_client_login.h"

#include "account/qq_oauth_target.h"

namespace account {

bool isQQClientScheme(const QString &scheme)
{
    return scheme == u"wtloginmqq" || scheme == u"wtloginmqq2" || scheme == u"wtloginmqq3";
}

std::optional<QUrl> qqClientLoginUri(const QQOAuthTarget &target, const std::optional<QUrl> &page, const QUrl &link,
                                     const AuthBuildSettings &settings)
{
    if (target.provider() != u"qq" || !page || !page->isValid())
        return std::nullopt;
    const QString pageHost = page->host();
    // The added dot makes the suffix test accept subdomains only, not a longer name that happens
    // to end in the same letters.
    if (page->scheme() != u"https" || !page->userInfo().isEmpty()
        || (pageHost != settings.qqWebDomain && !pageHost.endsWith(u'.' + settings.qqWebDomain)))
        return std::nullopt;
    if (!link.isValid() || !isQQClientScheme(link.scheme()) || !link.userInfo().isEmpty() || link.port() != -1
        || link.host() != u"ptlogin" || link.path() != u"/qlogin" || link.hasFragment() || link.query().isEmpty())
        return std::nullopt;
    return link;
}

} // namespace account
