/*
 * Turns a link into a full address and, where a native page exists for it, a native path.
 * resolveSiteTarget resolves the link against the site and refuses what is not a plain http or
 * https address; a same-origin result is reduced to path, query and fragment and passed to
 * nativeSitePath. That function rewrites aliases, then accepts only a path in the fixed list or
 * one that fits a pattern. The form helpers serve the "/article" alias, whose id moves from the
 * query into the path.
 */
#include "core/site_target.h"

#include "core/endpoints.h"
#include "core/failures.h"
#include "core/uri_components.h"

#include <QStringList>

#include <array>

namespace core {

namespace {

// Entries are compared whole and case-sensitively, after aliases are rewritten and trailing
// slashes cut, so an entry ending in "/" would never match.
constexpr std::array kFixedPaths = {
    "/room", "/room/settings", "/app/update", "/live2d", "/hub", "/chatroom", "/download", "/apply",
    "/pelluc/connect", "/pelluc/astrbot/callback", "/stage", "/plaza", "/growth", "/user", "/payments",
    "/conversations", "/notifications", "/wiki", "/gallery", "/gallery/manage", "/pixel", "/friend-links",
    "/friend-links/apply", "/reality", "/privacy", "/delete-account", "/editor", "/attachments", "/admin",
    "/terminal", "/game", "/game/gomoku", "/game/miralen-run", "/drift", "/admin/drift", "/admin/play-testing",
    "/admin/account-deletions", "/login", "/register",
};

// The characters a form or URI component leaves as they are, beside letters, digits and "-._~".
const QByteArray kComponentKept = QByteArrayLiteral("!*'()");

QString decodeFormPart(QString text)
{
    // The plus signs go first, because decoding turns "%2B" into a real plus that must stay:
    // "a+b%2Bc" gives "a b+c".
    text.replace(QLatin1Char('+'), QLatin1Char(' '));
    return QUrl::fromPercentEncoding(text.toUtf8());
}

QString formEncode(const QString &text)
{
    // Spaces are spared here so that the next step can turn them into "+"; a real plus is already
    // "%2B" by then, so "a b+c" gives "a+b%2Bc".
    QByteArray encoded = QUrl::toPercentEncoding(text, kComponentKept + ' ');
    encoded.replace(' ', '+');
    return QString::fromLatin1(encoded);
}

// Query parameters decoded, in the order of their first appearance; a repeated key keeps its
// last value.
QList<std::pair<QString, QString>> queryParameters(const QString &query)
{
    QList<std::pair<QString, QString>> parameters;
    for (const QString &part : query.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        const qsizetype equals = part.indexOf(QLatin1Char('='));
        const QString key = decodeFormPart(equals < 0 ? part : part.left(equals));
        const QString value = equals < 0 ? QString() : decodeFormPart(part.mid(equals + 1));
        auto existing = std::find_if(parameters.begin(), parameters.end(),
                                     [&key](const auto &parameter) { return parameter.first == key; });
        if (existing != parameters.end())
            existing->second = value;
        else
            parameters.append({key, value});
    }
    return parameters;
}

bool plainSegment(const QString &segment)
{
    return !segment.isEmpty() && !segment.contains(QLatin1Char('/'));
}

bool shareKey(const QString &segment)
{
    if (segment.isEmpty())
        return false;
    for (const QChar c : segment) {
        const bool allowed = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')
            || c == u'_' || c == u'-';
        if (!allowed)
            return false;
    }
    return true;
}

bool matchesPattern(const QString &path)
{
    // Splitting comes before decoding, so an encoded slash cannot add a segment: "/articles/a%2Fb"
    // gives two segments, and plainSegment refuses the decoded "a/b".
    QStringList segments = path.mid(1).split(QLatin1Char('/'));
    for (QString &segment : segments)
        segment = QUrl::fromPercentEncoding(segment.toUtf8());
    const qsizetype count = segments.size();
    if ((count == 2 || count == 3) && segments[0] == u"articles" && plainSegment(segments[1]))
        return true;
    if (count == 3 && segments[0] == u"wiki" && (segments[1] == u"characters" || segments[1] == u"terms")
        && plainSegment(segments[2]))
        return true;
    if (count == 2 && segments[0] == u"users" && plainSegment(segments[1]))
        return true;
    return count == 3 && segments[0] == u"room" && segments[1] == u"shared" && shareKey(segments[2]);
}

bool isFixedPath(const QString &path)
{
    return std::any_of(kFixedPaths.begin(), kFixedPaths.end(),
                       [&path](const char *fixed) { return path == QLatin1String(fixed); });
}

} // namespace

std::optional<QString> nativeSitePath(const QUrl &address)
{
    // An empty address is the start page, though QUrl calls it invalid.
    if ((!address.isEmpty() && !address.isValid()) || !address.scheme().isEmpty() || !address.authority().isEmpty())
        return std::nullopt;
    QString path = address.path(QUrl::FullyEncoded);
    // Trailing slashes do not count: "/hub//" becomes "/hub". A bare "/" is emptied by the loop
    // and put back below, where the start page alias expects it.
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    if (path.isEmpty())
        path = QStringLiteral("/");
    QString query = address.query(QUrl::FullyEncoded);

    // Aliases must be rewritten before the path is checked against the list and patterns. They
    // change the path alone: "/arena/7?x=1" becomes "/pixel?x=1".
    if (path == u"/user-center")
        path = QStringLiteral("/user");
    else if (path == u"/room-settings")
        path = QStringLiteral("/room/settings");
    else if (path == u"/" || path == u"/access" || path == u"/access.html" || path == u"/index.html")
        path = QStringLiteral("/room");
    else if (path == u"/arena" || path.startsWith(u"/arena/"))
        path = QStringLiteral("/pixel");

    // The id moves into the path and the other parameters are encoded again:
    // "/article?id=42&from=hub" gives "/articles/42?from=hub". A missing or blank id, or one with
    // a slash, has no native path.
    if (path == u"/article") {
        QList<std::pair<QString, QString>> parameters = queryParameters(query);
        const auto id = std::find_if(parameters.begin(), parameters.end(),
                                     [](const auto &parameter) { return parameter.first == u"id"; });
        if (id == parameters.end())
            return std::nullopt;
        const QString trimmed = id->second.trimmed();
        if (trimmed.isEmpty() || trimmed.contains(QLatin1Char('/')))
            return std::nullopt;
        path = QStringLiteral("/articles/") + uriComponent(trimmed);
        parameters.erase(id);
        QStringList rest;
        for (const auto &[key, value] : parameters)
            rest << formEncode(key) + QLatin1Char('=') + formEncode(value);
        query = rest.join(QLatin1Char('&'));
    }

    if (!isFixedPath(path) && !matchesPattern(path))
        return std::nullopt;
    QString result = path;
    if (!query.isEmpty())
        result += QLatin1Char('?') + query;
    const QString fragment = address.fragment(QUrl::FullyEncoded);
    if (!fragment.isEmpty())
        result += QLatin1Char('#') + fragment;
    return result;
}

QUrl parseSiteAddress(const QString &text)
{
    return QUrl(text, QUrl::TolerantMode);
}

SiteTarget resolveSiteTarget(const QString &siteUrl, const QString &link)
{
    const QUrl site = endpointUri(siteUrl);
    const QUrl relative = parseSiteAddress(link.trimmed());
    const QString refused = QStringLiteral("暂不支持打开此链接");
    // QUrl holds an empty address to be invalid, so a blank link is refused here and does not open
    // the start page.
    if (!relative.isValid())
        throw FormatError(refused);
    const QUrl resolved = site.resolved(relative);
    const QString scheme = resolved.scheme();
    // Checked after resolving, because a relative link takes its scheme and host from the site,
    // while "mailto:a" keeps its own scheme and is refused.
    if ((scheme != u"https" && scheme != u"http") || resolved.host().isEmpty() || !resolved.userInfo().isEmpty())
        throw FormatError(refused);

    // An omitted port counts as the scheme's default, so an https site without a port and a link
    // to the same host with ":443" share one origin.
    const int defaultPort = scheme == u"https" ? 443 : 80;
    const int siteDefault = site.scheme() == u"https" ? 443 : 80;
    const bool sameOrigin = scheme == site.scheme() && resolved.host() == site.host()
        && resolved.port(defaultPort) == site.port(siteDefault);
    SiteTarget target{resolved, std::nullopt};
    if (sameOrigin) {
        // nativeSitePath refuses an address with a scheme or host, so only the other parts are
        // copied. TolerantMode keeps existing percent escapes; setPath's default mode would encode
        // their "%" again. For a link to another origin, route stays empty.
        QUrl local;
        local.setPath(resolved.path(QUrl::FullyEncoded), QUrl::TolerantMode);
        if (resolved.hasQuery())
            local.setQuery(resolved.query(QUrl::FullyEncoded), QUrl::TolerantMode);
        if (resolved.hasFragment())
            local.setFragment(resolved.fragment(QUrl::FullyEncoded), QUrl::TolerantMode);
        target.route = nativeSitePath(local);
    }
    return target;
}

} // namespace core
