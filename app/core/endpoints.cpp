/*
 * Checks typed addresses and derives the service endpoints from them. endpointUri is the gate:
 * compatibleEndpoint passes its input through it before it touches the path, so the rules on
 * scheme, host and user information hold for its results too.
 */
#include "core/endpoints.h"

#include "core/failures.h"
#include "core/text_measure.h"

namespace core {
namespace {

const QString kNotHttps = QStringLiteral("请输入完整的 HTTPS 地址");
const QString kHttpLocalOnly = QStringLiteral("HTTP 仅用于本机开发；远程服务请使用 HTTPS");

} // namespace

bool isLoopbackHost(const QString &host)
{
    // QUrl reports "[::1]" as "::1"; both spellings are accepted either way.
    return host == u"localhost" || host == u"127.0.0.1" || host == u"::1" || host == u"[::1]";
}

QUrl endpointUri(const QString &address)
{
    const QString text = trimmedWhiteSpace(address);
    // StrictMode rejects malformed text that Qt's tolerant mode would quietly correct.
    const QUrl url(text, QUrl::StrictMode);
    if (text.isEmpty() || !url.isValid())
        throw FormatError(kNotHttps);
    const QString scheme = url.scheme();
    if (url.host().isEmpty() || !url.userInfo().isEmpty() || url.hasFragment()
        || (scheme != u"https" && scheme != u"http"))
        throw FormatError(kNotHttps);
    if (scheme == u"http" && !isLoopbackHost(url.host()))
        throw FormatError(kHttpLocalOnly);
    return url;
}

QUrl compatibleEndpoint(const QString &address, bool speech)
{
    QUrl url = endpointUri(address);
    QString path = url.path();
    // Removes trailing slashes so that the suffix tests match and no double slash arises when a
    // suffix is added.
    while (path.endsWith(u'/'))
        path.chop(1);
    const QString wanted = speech ? QStringLiteral("/audio/speech") : QStringLiteral("/chat/completions");
    const QString other = speech ? QStringLiteral("/chat/completions") : QStringLiteral("/audio/speech");
    if (path.endsWith(wanted)) {
        url.setPath(path);
        return url;
    }
    // The address of a different endpoint is refused, since adding the suffix to it would give a
    // path like "/v1/responses/chat/completions".
    if (path.endsWith(u"/responses") || path.endsWith(other)) {
        throw FormatError(QStringLiteral("请填写") + (speech ? QStringLiteral("Speech") : QStringLiteral("Chat Completions"))
                          + QStringLiteral(" 地址或服务 Base URL"));
    }
    url.setPath((path.isEmpty() ? QStringLiteral("/v1") : path) + wanted);
    return url;
}

QUrl officialChatEndpoint(const QUrl &site)
{
    // The leading slash resolves from the root of the host, so a path in site is dropped.
    return site.resolved(QUrl(QStringLiteral("/official-api/v1/chat/completions")));
}

QString originOf(const QUrl &url)
{
    return url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo)
        .toString(QUrl::FullyEncoded);
}

} // namespace core
