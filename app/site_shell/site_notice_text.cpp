/*
 * Chooses which announcement text to show, shortens it to a summary and judges the links in it.
 * safeNoticeLink() resolves a link against the site's address, refuses what does not qualify and
 * sorts the rest into internal and external with the host and port helpers. isSitePathLink() looks
 * at the link text alone and needs no site address.
 */
#include "site_shell/site_notice_text.h"

#include "core/build_settings.h"
#include "site_shell/gfm_document.h"
#include "site_shell/site_json.h"

#include <QRegularExpression>

namespace site_shell {

namespace {

QString withoutWww(const QString &host)
{
    return host.startsWith(QLatin1String("www.")) ? host.mid(4) : host;
}

int defaultPort(const QString &scheme)
{
    return scheme == u"https" ? 443 : 80;
}

bool namesOwnPort(const QUrl &url)
{
    return url.port() != -1 && url.port() != defaultPort(url.scheme());
}

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    return a.scheme() == b.scheme() && a.host() == b.host()
        && a.port(defaultPort(a.scheme())) == b.port(defaultPort(b.scheme()));
}

bool hasControlCharacter(const QString &text)
{
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; });
}

} // namespace

QString defaultWelcomeLine()
{
    return QStringLiteral("欢迎访问汐珀空间");
}

QString announcementContent(const core::Json &publicSettings)
{
    const QString announcement = textOf(publicSettings, "siteAnnouncement").trimmed();
    const QString popup = textOf(publicSettings, "visitPopupContent").trimmed();
    // The welcome line gives way only to a popup text that is not empty; with no popup text the
    // welcome line itself is returned.
    if (!announcement.isEmpty() && !(announcement == defaultWelcomeLine() && !popup.isEmpty()))
        return announcement;
    return popup;
}

QString noticeSummary(const QString &text)
{
    const GfmDocument document(text.left(kNoticeTextLimit));
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    const QString line = document.firstBlockText().replace(spaces, QStringLiteral(" ")).trimmed();
    // end counts UTF-16 units while points counts code points. A surrogate pair moves end by 2 and
    // points by 1, so the cut never splits a pair; a lone surrogate counts as one.
    qsizetype end = 0;
    for (int points = 0; end < line.size() && points < 50; ++points)
        end += line.at(end).isHighSurrogate() && end + 1 < line.size() && line.at(end + 1).isLowSurrogate() ? 2 : 1;
    return line.left(end);
}

QStringList noticeProductionDomains()
{
    QStringList domains;
    for (const QString &host : core::buildSettings().productionHosts) {
        const QString bare = withoutWww(host);
        if (!domains.contains(bare))
            domains.append(bare);
    }
    return domains;
}

std::optional<NoticeLink> safeNoticeLink(const QString &link, const QString &siteUrl, const QStringList &productionDomains)
{
    // These tests need the raw text: "//other/x" would resolve to another host under the site's
    // own scheme.
    const QString trimmed = link.trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith(QLatin1String("//")) || trimmed.contains(u'\\')
        || hasControlCharacter(trimmed))
        return std::nullopt;
    const QUrl site(siteUrl.trimmed(), QUrl::StrictMode);
    const QUrl relative(trimmed, QUrl::StrictMode);
    if (!site.isValid() || !relative.isValid() || site.host().isEmpty())
        return std::nullopt;
    const QUrl resolved = site.resolved(relative);
    const QString scheme = resolved.scheme();
    if ((scheme != u"https" && scheme != u"http") || resolved.host().isEmpty() || !resolved.userInfo().isEmpty())
        return std::nullopt;
    if (sameOrigin(resolved, site))
        return NoticeLink{true, resolved};
    const bool twins = withoutWww(resolved.host()) == withoutWww(site.host())
        && productionDomains.contains(withoutWww(site.host())) && !namesOwnPort(resolved) && !namesOwnPort(site);
    return NoticeLink{twins, resolved};
}

bool isSitePathLink(const QString &link)
{
    if (!link.startsWith(u'/') || link.startsWith(u"//") || link.contains(u'\\'))
        return false;
    const QUrl url(link, QUrl::StrictMode);
    return url.isValid() && url.scheme().isEmpty() && url.authority().isEmpty();
}

} // namespace site_shell
