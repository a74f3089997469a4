/*
 * Walks a redirect chain with HEAD requests, one hop at a time, and returns the last address
 * reached with the headers that may accompany it. The origin of the first address decides at every
 * hop, and again for the result, whether the caller's headers apply.
 */
#include "articles/media_address.h"

#include "core/endpoints.h"
#include "core/http_exchange.h"

#include <QNetworkRequest>

namespace articles {

namespace {

constexpr int kMaxRedirects = 5;
constexpr std::chrono::seconds kLookupLimit{10};

} // namespace

QCoro::Task<ResolvedMedia> resolveMediaAddress(QNetworkAccessManager *network, QUrl url, QHash<QByteArray, QByteArray> headers)
{
    const QString origin = core::originOf(url);
    QUrl current = url;
    // Five requests at most: a fifth redirect still moves current, but its target is returned
    // without being requested.
    for (int hop = 0; hop < kMaxRedirects; ++hop) {
        QNetworkRequest request = core::manualRequest(current);
        if (core::originOf(current) == origin)
            for (auto header = headers.cbegin(); header != headers.cend(); ++header)
                request.setRawHeader(header.key(), header.value());
        const core::HttpExchange exchange = co_await core::runHttpExchange(network, request, "HEAD", {}, kLookupLimit, 64 * 1024);
        if (exchange.outcome != core::HttpExchange::Outcome::Answered || !core::isRedirect(exchange.status))
            break;
        const QList<QByteArray> locations = exchange.headerValues("location");
        if (locations.isEmpty())
            break;
        // Location may be relative: "/b/c.mp4" keeps the scheme and host of current, not those of
        // the first url.
        const QUrl next = current.resolved(QUrl(QString::fromUtf8(locations.front())));
        if (next.scheme() != QLatin1String("https") && next.scheme() != QLatin1String("http"))
            break;
        current = next;
    }
    ResolvedMedia resolved;
    resolved.url = current;
    if (core::originOf(current) == origin)
        resolved.headers = std::move(headers);
    co_return resolved;
}

} // namespace articles
