#include "core/update/distribution_update_transport.h"

#include "core/http_exchange.h"
#include "core/js_regex.h"
#include "core/update/app_update_release.h"
#include "core/update/update_failure.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>

namespace core {
namespace {

// Qt buffers about this much of a body before it stops reading the socket, and chunks are handed
// on at most this large, so a slow disk never makes the installer pile up in memory.
constexpr qint64 kReadBufferBytes = 1024 * 1024;

// The client of one read; closing it aborts the transfer under way.
struct ReadClient
{
    QPointer<QNetworkAccessManager> manager;
    QPointer<QNetworkReply> reply;

    void dropReply()
    {
        if (QNetworkReply *current = reply.data()) {
            reply.clear();
            current->abort();
            current->deleteLater();
        }
    }

    void close()
    {
        dropReply();
        if (QNetworkAccessManager *client = manager.data()) {
            manager.clear();
            client->deleteLater();
        }
    }
};

// Unregisters the abort action and closes the client however the read ends, the consumer
// walking away included.
struct ReadGuard
{
    std::shared_ptr<UpdateCancellation> cancellation;
    std::shared_ptr<ReadClient> client;
    UpdateCancellation::ActionId action = 0;

    ~ReadGuard()
    {
        cancellation->remove(action);
        client->close();
    }
};

// A transfer that failed below HTTP: refused, reset, timed out, aborted.
struct TransferError
{
};

} // namespace

DistributionUpdateTransport::DistributionUpdateTransport(BuildSettings settings, ClientFactory clientFactory,
                                                         UpdateTransportLimits limits)
    : m_settings(std::move(settings)), m_clientFactory(std::move(clientFactory)), m_limits(limits)
{
    if (!m_clientFactory)
        m_clientFactory = [] { return newNetworkManager(nullptr); };
}

bool DistributionUpdateTransport::trusted(const QUrl &address) const
{
    static const JsRegExp filePath(QStringLiteral("^/releases/v[0-9A-Za-z.-]+/[0-9A-Za-z._-]+$"));
    if (!address.isValid() || address.scheme() != QLatin1String("https"))
        return false;
    if (!address.userInfo().isEmpty() || address.port(443) != 443)
        return false;
    if (address.hasFragment() || address.hasQuery())
        return false;
    if (address.host().isEmpty() || address.host() != m_settings.downloadHost.toLower())
        return false;
    const QString path = address.path(QUrl::FullyEncoded);
    return path == QLatin1String("/releases.json") || filePath.test(path);
}

QCoro::AsyncGenerator<QByteArray> DistributionUpdateTransport::read(
    QUrl address, std::shared_ptr<UpdateCancellation> cancellation) const
{
    const DistributionUpdateTransport transport = *this;
    const QUrl releasesApi = appReleasesApi(transport.m_settings);
    ReadGuard guard{cancellation, std::make_shared<ReadClient>()};
    guard.client->manager = transport.m_clientFactory();
    guard.action = cancellation->add([client = guard.client] { client->close(); });

    std::exception_ptr failure;
    try {
        if (!guard.client->manager)
            throw TransferError();
        QUrl current = std::move(address);
        for (int number = 0;; ++number) {
            if (number > kMaxRedirects)
                throw UpdateFailure(QStringLiteral("untrusted"));
            cancellation->check();
            if (!transport.trusted(current))
                throw UpdateFailure(QStringLiteral("untrusted"));

            QNetworkRequest request = manualRequest(current);
            request.setRawHeader("User-Agent", "Orvessa-Vizid-App-Updater");
            request.setRawHeader("Accept", current == releasesApi ? "application/json" : "application/octet-stream");
            guard.client->reply = guard.client->manager->get(request);
            guard.client->reply->setReadBufferSize(kReadBufferBytes);
            // Awaited values are bound before they are tested (docs/coroutines.md).
            const bool sent = co_await waitForRequestSent(guard.client->reply, transport.m_limits.open);
            if (!sent || !guard.client->reply)
                throw TransferError();
            const bool headArrived = co_await waitForReplyHead(guard.client->reply, transport.m_limits.head);
            if (!headArrived)
                throw TransferError();
            cancellation->check();
            QNetworkReply *reply = guard.client->reply;
            if (!reply)
                throw TransferError();
            const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            if (!statusAttribute.isValid())
                throw TransferError();
            const int status = statusAttribute.toInt();

            if (core::isRedirect(status)) {
                // The network layer keeps the last of repeated Location headers; whichever it is,
                // the next address passes the trust rules before anything is sent to it.
                const QByteArray location = reply->rawHeader("Location");
                guard.client->dropReply();
                if (location.isEmpty())
                    throw UpdateFailure(QStringLiteral("untrusted"));
                current = current.resolved(QUrl::fromEncoded(location));
                continue;
            }
            if (status == 403 || status == 429)
                throw UpdateFailure(QStringLiteral("rateLimit"));
            if (status != 200)
                throw UpdateFailure(QStringLiteral("network"));

            // Whatever breaks the transfer becomes the "network" failure below.
            QCoro::AsyncGenerator<QByteArray> chunks =
                replyChunks(guard.client->reply, ReplyReading{.idle = transport.m_limits.chunkGap,
                                                              .chunkBytes = kReadBufferBytes,
                                                              .check = [cancellation] { cancellation->check(); }});
            auto chunk = co_await chunks.begin();
            while (chunk != chunks.end()) {
                co_yield std::move(*chunk);
                co_await ++chunk;
            }
            cancellation->check();
            break;
        }
    } catch (const UpdateFailure &) {
        failure = std::current_exception();
    } catch (...) {
        failure = std::make_exception_ptr(
            UpdateFailure(cancellation->cancelled() ? cancellation->reason() : QStringLiteral("network")));
    }
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace core
