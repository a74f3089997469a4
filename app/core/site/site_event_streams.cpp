/*
 * Opens a long-lived GET to the site and yields the decoded events until the server ends it, a
 * failure occurs or the stream is no longer wanted. Both public streams only choose a path and
 * share one generator. Its code runs between suspensions during which the client, the session or
 * the reply may disappear, so it notes the session revision first and tests it again before
 * passing on an event or an error.
 */
#include "core/site/site_event_streams.h"

#include "core/endpoints.h"
#include "core/failures.h"
#include "core/http_exchange.h"
#include "core/site/site_client.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QUrlQuery>

namespace core {

QCoro::AsyncGenerator<RoomServerEvent> SiteEventStreams::roomEvents(QString siteUrl, std::shared_ptr<Gate> stop)
{
    return events(std::move(siteUrl), QStringLiteral("/api/room/memory/events"), std::move(stop));
}

QCoro::AsyncGenerator<RoomServerEvent> SiteEventStreams::channelEvents(QString siteUrl, QString channel,
                                                                       std::shared_ptr<Gate> stop)
{
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("channel"), channel);
    return events(std::move(siteUrl),
                  QStringLiteral("/api/chatroom/live?") + query.toString(QUrl::FullyEncoded), std::move(stop));
}

// The parameters are taken by value because the generator outlives the call that created it. A
// session bound to another origin makes cookieFor throw 409 before anything is sent.
QCoro::AsyncGenerator<RoomServerEvent> SiteEventStreams::events(QString siteUrl, QString path, std::shared_ptr<Gate> stop)
{
    if (m_client.isDisposed())
        co_return;
    // After the first wait the client may be destroyed, so from there on it is reached through
    // this pointer and not through m_client.
    QPointer<SiteClient> self(&m_client);
    const qint64 revision = m_client.sessionRevision();
    const QUrl base = endpointUri(siteUrl);
    const QString origin = originOf(base);
    const std::optional<QString> session = m_client.cookieFor(origin);

    QNetworkRequest request = manualRequest(base.resolved(QUrl(path)));
    request.setRawHeader("Accept", "text/event-stream");
    request.setRawHeader("Origin", origin.toUtf8());
    request.setRawHeader("Cache-Control", "no-cache");
    if (session)
        request.setRawHeader("Cookie", session->toUtf8());
    ReplyCloser closer{m_client.network()->get(request)};
    QPointer<QNetworkReply> reply = closer.reply;
    // Shared with the gate's callback, which may run after the generator's frame is gone and so
    // can't refer to a local.
    auto stopped = std::make_shared<bool>(false);
    if (stop) {
        stop->whenOpen([reply, stopped] {
            *stopped = true;
            if (reply)
                reply->abort();
        });
    }
    const SiteLimits limits = m_client.limits();
    const auto endsQuietly = [&] {
        return *stopped || !self || self->isDisposed() || self->sessionRevision() != revision;
    };

    std::exception_ptr failure;
    try {
        const bool headArrived = co_await waitForReplyHead(reply, limits.eventHead);
        if (!headArrived)
            throw TransportError(QStringLiteral("连接超时，请检查网络后重试"));
        if (!reply)
            throw TransportError(QStringLiteral("无法连接汐珀空间，已保留本机内容"));
        const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // No status means that no HTTP answer came, so this is a connection failure and not a
        // reply from the site.
        if (!statusAttribute.isValid())
            throw TransportError(QStringLiteral("无法连接汐珀空间，已保留本机内容"));
        const int status = statusAttribute.toInt();
        // A 401 for a session replaced in the meantime says nothing about the current one and
        // isn't reported.
        if (status == 401 && self && !self->isDisposed() && self->sessionRevision() == revision)
            emit self->sessionExpired();
        // A prefix test, so "text/event-stream; charset=utf-8" is accepted too.
        if (status != 200 || !reply->rawHeader("Content-Type").toLower().startsWith("text/event-stream"))
            throw ApiFailure(QStringLiteral("实时连接暂不可用"), status);

        QCoro::AsyncGenerator<RoomServerEvent> events = decodeRoomEvents(
            replyChunks(reply, ReplyReading{.idle = limits.eventIdle,
                                            .idleMessage = QStringLiteral("连接超时，请检查网络后重试"),
                                            .brokenMessage = QStringLiteral("无法连接汐珀空间，已保留本机内容")}));
        auto event = co_await events.begin();
        while (event != events.end()) {
            // Checked for each event, so one that arrives after a session switch isn't handed to
            // the new session's user.
            if (endsQuietly())
                co_return;
            co_yield std::move(*event);
            co_await ++event;
        }
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    // Stopping aborts the reply, which surfaces above as an error. It is dropped here when the end
    // was wanted, and passed on otherwise.
    if (endsQuietly())
        co_return;
    std::rethrow_exception(failure);
}

} // namespace core
