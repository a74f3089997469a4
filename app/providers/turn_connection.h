#pragma once

#include "core/http_exchange.h"

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <functional>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

namespace providers {

// The HTTP client of one operation (a chat turn, a file upload) and, for a turn, its time limit.
// Closing it aborts every request in flight, so a cancel or the limit ends whatever the operation
// is waiting for.
class TurnConnection
{
public:
    // Without a limit of its own: only close() ends it.
    explicit TurnConnection(const core::NetworkManagerFactory &factory);
    // onTimeout runs after the client was closed by the limit.
    TurnConnection(const core::NetworkManagerFactory &factory, std::chrono::milliseconds limit,
                   std::function<void()> onTimeout);
    ~TurnConnection();
    TurnConnection(const TurnConnection &) = delete;
    TurnConnection &operator=(const TurnConnection &) = delete;

    // Sends a request, following no redirect. Throws core::TransportError once the client is closed.
    QNetworkReply *send(const QNetworkRequest &request, const QByteArray &method, const QByteArray &body);

    void close();
    bool isClosed() const { return m_manager == nullptr; }
    // The turn's time limit passed.
    bool timedOut() const { return m_timedOut; }

private:
    QNetworkAccessManager *m_manager = nullptr;
    QList<QPointer<QNetworkReply>> m_replies;
    QTimer m_timer;
    bool m_timedOut = false;
};

} // namespace providers
