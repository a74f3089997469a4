/*
 * Works out the address where a sign-in through another service begins and later judges which
 * pages the browser may load on the way. fromSettings picks a start address, puts it through one
 * set of checks and only then attaches the query, while google derives its address from the site
 * alone. The constructor stores what it is given unchecked, and permits compares each page with
 * the stored start and site addresses.
 */
#include "account/qq_oauth_target.h"

#include "account/auth_redirect.h"
#include "core/endpoints.h"
#include "core/failures.h"
#include "core/uri_components.h"

namespace account {

namespace {

QString startPath(const QString &provider)
{
    return QStringLiteral("/api/auth/oauth/") + provider + QStringLiteral("/start");
}

bool isLocalHost(const QUrl &site)
{
    static const QStringList local = {QStringLiteral("localhost"), QStringLiteral("127.0.0.1"), QStringLiteral("::1")};
    return local.contains(site.host());
}

} // namespace

QQOAuthTarget::QQOAuthTarget(QString provider, QUrl startUri, QUrl site)
    : m_provider(std::move(provider)), m_startUri(std::move(startUri)), m_site(std::move(site))
{
}

QQOAuthTarget QQOAuthTarget::fromSettings(const QString &siteUrl, const core::Json &settings, const QString &redirect,
                                          bool bind, const QString &provider)
{
    if (provider != u"qq" && provider != u"github")
        throw core::ApiFailure(QStringLiteral("授权服务无效"));
    const QUrl site = core::endpointUri(siteUrl);
    const std::string single = provider == u"github" ? "githubOAuthStartUrl" : "qqOAuthStartUrl";
    const std::string list = single + "s";
    const bool local = isLocalHost(site);
    const QString siteOrigin = core::originOf(site);

    QUrl start;
    // A local site ignores the settings and starts on itself, so a site on localhost port 8080
    // keeps that port and gets the path /api/auth/oauth/qq/start.
    if (local) {
        start = site.resolved(QUrl(startPath(provider)));
    } else {
        const core::Json &candidates = core::jsonMember(settings, list);
        if (candidates.is_array()) {
            for (const core::Json &item : candidates) {
                const QUrl parsed(core::jsonScalarText(item), QUrl::StrictMode);
                // The first entry on the site's own origin wins. If none matches, or the list is
                // not an array, the single address below is used, which is not compared with the
                // site's origin.
                if (parsed.isValid() && !parsed.authority().isEmpty() && core::originOf(parsed) == siteOrigin) {
                    start = parsed;
                    break;
                }
            }
        }
        if (start.isEmpty()) {
            const QString text = core::jsonText(settings, single);
            if (!text.isEmpty())
                start = QUrl(text, QUrl::StrictMode);
        }
    }

    const QString scheme = start.scheme();
    // A listed entry was matched by origin alone, so user info, scheme and path are still open
    // here. Plain http passes only for a local site, and the path must match exactly, so a
    // trailing slash is refused.
    const bool refused = start.isEmpty() || !start.isValid() || start.authority().isEmpty()
                         || !start.userInfo().isEmpty() || (!local && scheme != u"https")
                         || (scheme != u"http" && scheme != u"https") || start.path() != startPath(provider);
    if (refused)
        throw core::ApiFailure(QStringLiteral("OAuth 授权入口配置无效"));

    QString query = QStringLiteral("redirect=") + core::queryComponent(sanitizeAuthRedirect(redirect));
    if (provider == u"github")
        query += QStringLiteral("&site=") + core::queryComponent(siteOrigin);
    if (bind)
        query += QStringLiteral("&action=bind");
    // StrictMode takes the text as already encoded, which is why each value is encoded before
    // joining. Any query in the configured address is replaced.
    start.setQuery(query, QUrl::StrictMode);
    start.setFragment(QString());
    start = start.adjusted(QUrl::RemoveFragment);
    return QQOAuthTarget(provider, start, site);
}

QQOAuthTarget QQOAuthTarget::google(const QString &siteUrl)
{
    const QUrl site = core::endpointUri(siteUrl);
    return QQOAuthTarget(QStringLiteral("google"), site.resolved(QUrl(QStringLiteral("/api/auth/oauth/google/start"))),
                         site);
}

QString QQOAuthTarget::origin() const
{
    return core::originOf(m_startUri);
}

bool QQOAuthTarget::permits(const QUrl &page, const AuthBuildSettings &settings) const
{
    if (!page.isValid() || !page.userInfo().isEmpty())
        return false;
    const QString pageOrigin = core::originOf(page);
    // Passing this http test does not permit the page yet; it must still match an origin or a host
    // below.
    if (page.scheme() == u"http") {
        const bool startPage = m_startUri.scheme() == u"http" && pageOrigin == origin();
        if (!startPage && !(settings.loopbackProviderHttp && isLocalHost(page)))
            return false;
    } else if (page.scheme() != u"https") {
        return false;
    }
    if (pageOrigin == origin() || pageOrigin == core::originOf(m_site))
        return true;
    const QString host = page.host();
    if (m_provider == u"github")
        return host == settings.githubWebHost;
    // The leading dot admits real subdomains only: with domain "d.e", "a.d.e" passes and "ad.e"
    // does not.
    return host == settings.qqWebDomain || host.endsWith(u'.' + settings.qqWebDomain);
}

} // namespace account
