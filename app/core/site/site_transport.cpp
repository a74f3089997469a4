/*
 * Decides which addresses a site call may reach and carries the call out over HTTP. A caller first
 * gets a target, which resolves the path against the site, admits it and may move it to the
 * English mirror. jsonRequest then builds the headers from that target, and exchange sends the
 * request under the limit it is given, such as the one limitFor picks. Outcomes without an answer
 * become ApiFailure, while the HTTP status is passed on for the caller to judge.
 */
#include "core/site/site_transport.h"

#include "core/endpoints.h"
#include "core/failures.h"
#include "core/http_exchange.h"
#include "core/js_regex.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace core {
namespace {

// The closing group demands a delimiter or the end, so "/api/articles?page=2" matches and
// "/api/articlesx" does not. The static pattern is built once, on first use.
const JsRegExp &mirrorPattern()
{
    static const JsRegExp pattern(QStringLiteral(
        "^/api/(?:live/[^/]+/)?(?:settings|hub-preview|articles|messages|assets/gallery|pixel-art|friend-links)"
        "(?:[/?#]|$)"));
    return pattern;
}

// The test runs on the resolved address, where dot segments are gone and an absolute link shows
// its own origin: "/api/../x" is judged as "/x" and refused. privateTranslation is looked at
// before official and wins if both are set.
bool isAdmitted(const QUrl &target, const QString &origin, const SiteRequestOptions &options)
{
    const QString path = target.path(QUrl::FullyEncoded);
    if (originOf(target) != origin)
        return false;
    if (options.privateTranslation)
        return path == u"/en-translate-private";
    if (options.official)
        return path.startsWith(u"/official-api/api/");
    return path.startsWith(u"/api/");
}

} // namespace

SiteTransport::SiteTransport(BuildSettings settings, QObject *owner)
    : m_settings(std::move(settings))
    , m_network(newNetworkManager(owner))
{
}

SiteCallTarget SiteTransport::target(const QString &siteUrl, const QString &method, const QString &path,
                                 const SiteRequestOptions &options) const
{
    const QUrl base = endpointUri(siteUrl);
    SiteCallTarget target;
    target.origin = originOf(base);
    target.url = base.resolved(QUrl(path));
    if (!isAdmitted(target.url, target.origin, options))
        throw ApiFailure(QStringLiteral("无效的站点接口地址"));
    // The mirror is judged on the path as the caller wrote it, after admission.
    if (!options.official && (method == u"GET" || method == u"HEAD") && mirrorPattern().test(path)
        && translatesContent(siteUrl))
        target.url = base.resolved(QUrl(QStringLiteral("/en-api") + path.mid(4)));
    // Taken after the mirror step, so it is the path really sent: mid(4) drops "/api", and
    // "/api/articles" becomes "/en-api/articles". Music paths are not in the mirror pattern and
    // keep the prefix that isMusic tests.
    target.path = target.url.path(QUrl::FullyEncoded);
    return target;
}

QNetworkRequest SiteTransport::jsonRequest(const SiteCallTarget &target, const QByteArray &cookies,
                                           const std::optional<QString> &account) const
{
    QNetworkRequest request = manualRequest(target.url);
    request.setRawHeader("Accept", "application/json");
    request.setRawHeader("Content-Type", "application/json");
    request.setRawHeader("Origin", target.origin.toUtf8());
    request.setRawHeader("X-Requested-With", "XMLHttpRequest");
    request.setRawHeader("Cache-Control", "no-cache");
    if (account)
        request.setRawHeader("X-Official-Expected-Account", account->toUtf8());
    if (!cookies.isEmpty())
        request.setRawHeader("Cookie", cookies);
    return request;
}

std::chrono::milliseconds SiteTransport::limitFor(const SiteCallTarget &target) const
{
    return target.isMusic() ? m_limits.musicRequest : m_limits.request;
}

QCoro::Task<SiteReply> SiteTransport::exchange(QNetworkRequest request, QByteArray method, QByteArray body,
                                               std::chrono::milliseconds limit)
{
    HttpExchange exchange = co_await runHttpExchange(m_network, request, method, body, limit, kMaxResponseBytes);
    // Each outcome but Answered throws, so the reply below is filled only from an answer.
    switch (exchange.outcome) {
    case HttpExchange::Outcome::TooLarge:
        throw ApiFailure(QStringLiteral("站点响应过大"));
    case HttpExchange::Outcome::TimedOut:
        throw ApiFailure(QStringLiteral("连接超时，请检查网络后重试"));
    case HttpExchange::Outcome::TransportFailed:
        throw ApiFailure(QStringLiteral("无法连接汐珀空间，已保留本机内容"));
    case HttpExchange::Outcome::Answered:
        break;
    }
    SiteReply reply;
    reply.status = exchange.status;
    reply.setCookie = exchange.setCookieText();
    reply.contentType = exchange.contentType;
    reply.body = std::move(exchange.body);
    co_return reply;
}

void SiteTransport::abortAll()
{
    // The network manager is the parent of its replies, so they are found here without a separate
    // list of running exchanges.
    const auto replies = m_network->findChildren<QNetworkReply *>();
    for (QNetworkReply *reply : replies)
        reply->abort();
}

bool SiteTransport::isProductionHost(const QUrl &base) const
{
    return m_settings.productionHosts.contains(base.host());
}

bool SiteTransport::translatesContent(const QString &siteUrl) const
{
    // The host test comes first, so a site outside the production hosts stays off the mirror
    // whatever the callback would say.
    if (!isProductionHost(endpointUri(siteUrl)))
        return false;
    if (!m_englishContent)
        return true;
    return m_englishContent().value_or(true);
}

void SiteTransport::setEnglishContent(std::function<std::optional<bool>()> englishContent)
{
    m_englishContent = std::move(englishContent);
}

} // namespace core
