#include "core/endpoints.h"
#include "core/failures.h"
#include "core/http_exchange.h"
#include "core/site/site_client.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QUrlQuery>

namespace core {

QCoro::AsyncGenerator<RoomServerEvent> SiteClient::roomEvents(QString siteUrl)
{
    return events(std::move(siteUrl), QStringLiteral("/api/room/memory/events"), {});
}

QCoro::AsyncGenerator<RoomServerEvent> SiteClient::channelEvents(QString siteUrl, QString channel,
                                                                 std::shared_ptr<Gate> stop)
{
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("channel"), channel);
    return events(std::move(siteUrl),
                  QStringLiteral("/api/chatroom/live?") + query.toString(QUrl::FullyEncoded), std::move(stop));
}

QCoro::AsyncGenerator<RoomServerEvent> SiteClient::events(QString siteUrl, QString path, std::shared_ptr<Gate> stop)
{
    if (m_disposed)
        co_return;
    QPointer<SiteClient> self(this);
    const qint64 revision = m_sessionRevision;
    const QUrl base = endpointUri(siteUrl);
    const QString origin = originOf(base);
    const std::optional<QString> session = cookieFor(origin);

    QNetworkRequest request = manualRequest(base.resolved(QUrl(path)));
    request.setRawHeader("Accept", "text/event-stream");
    request.setRawHeader("Origin", origin.toUtf8());
    request.setRawHeader("Cache-Control", "no-cache");
    if (session)
        request.setRawHeader("Cookie", session->toUtf8());
    ReplyCloser closer{m_network->get(request)};
    QPointer<QNetworkReply> reply = closer.reply;
    auto stopped = std::make_shared<bool>(false);
    if (stop) {
        stop->whenOpen([reply, stopped] {
            *stopped = true;
            if (reply)
                reply->abort();
        });
    }
    const Limits limits = m_limits;
    const auto endsQuietly = [&] {
        return *stopped || !self || self->m_disposed || self->m_sessionRevision != revision;
    };

    std::exception_ptr failure;
    try {
        const bool headArrived = co_await waitForReplyHead(reply, limits.eventHead);
        if (!headArrived)
            throw TransportError(QStringLiteral("连接超时，请检查网络后重试"));
        if (!reply)
            throw TransportError(QStringLiteral("无法连接汐珀空间，已保留本机内容"));
        const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!statusAttribute.isValid())
            throw TransportError(QStringLiteral("无法连接汐珀空间，已保留本机内容"));
        const int status = statusAttribute.toInt();
        if (status == 401 && self && !self->m_disposed && self->m_sessionRevision == revision && self->onSessionExpired)
            self->onSessionExpired();
        if (status != 200 || !reply->rawHeader("Content-Type").toLower().startsWith("text/event-stream"))
            throw ApiFailure(QStringLiteral("实时连接暂不可用"), status);

        RoomEventDecoder decoder;
        for (;;) {
            const QByteArray chunk = reply->readAll();
            const bool finished = reply->isFinished() && reply->bytesAvailable() == 0;
            QList<RoomServerEvent> decoded = chunk.isEmpty() ? QList<RoomServerEvent>() : decoder.feed(chunk);
            if (finished && chunk.isEmpty()) {
                if (reply->error() != QNetworkReply::NoError)
                    throw TransportError(QStringLiteral("无法连接汐珀空间，已保留本机内容"));
                decoded = decoder.finish();
            }
            for (RoomServerEvent &event : decoded) {
                if (endsQuietly())
                    co_return;
                co_yield std::move(event);
            }
            if (finished && chunk.isEmpty())
                co_return;
            if (chunk.isEmpty()) {
                const bool active = co_await waitForReplyActivity(reply, limits.eventIdle);
                if (!active)
                    throw TransportError(QStringLiteral("连接超时，请检查网络后重试"));
            }
            if (!reply)
                throw TransportError(QStringLiteral("无法连接汐珀空间，已保留本机内容"));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (endsQuietly())
        co_return;
    std::rethrow_exception(failure);
}

} // namespace core
