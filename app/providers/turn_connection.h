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

// The HTTP client of one chat turn and the turn's time limit. Closing it aborts every request in
// flight, so a cancel or the limit ends whatever the turn is waiting for.
class TurnConnection
{
public:
    // onTimeout runs after the client was closed by the limit. A limit of zero sets none.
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
