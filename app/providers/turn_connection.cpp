#include "providers/turn_connection.h"

#include "core/failures.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace providers {

TurnConnection::TurnConnection(const core::NetworkManagerFactory &factory)
    : m_manager(factory ? factory(nullptr) : core::newNetworkManager(nullptr))
{
}

TurnConnection::TurnConnection(const core::NetworkManagerFactory &factory, std::chrono::milliseconds limit,
                               std::function<void()> onTimeout)
    : m_manager(factory ? factory(nullptr) : core::newNetworkManager(nullptr))
{
    m_timer.setSingleShot(true);
    QObject::connect(&m_timer, &QTimer::timeout, [this, onTimeout = std::move(onTimeout)] {
        m_timedOut = true;
        close();
        if (onTimeout)
            onTimeout();
    });
    if (limit.count() > 0)
        m_timer.start(limit);
}

TurnConnection::~TurnConnection()
{
    close();
}

QNetworkReply *TurnConnection::send(const QNetworkRequest &request, const QByteArray &method, const QByteArray &body)
{
    if (!m_manager)
        throw core::TransportError(QStringLiteral("连接已关闭"));
    QNetworkReply *reply = m_manager->sendCustomRequest(request, method, body);
    m_replies.append(reply);
    return reply;
}

void TurnConnection::close()
{
    m_timer.stop();
    for (const QPointer<QNetworkReply> &reply : std::as_const(m_replies)) {
        if (!reply)
            continue;
        // A reply its reader already closed is finished; aborting it again upsets Qt.
        if (reply->isRunning())
            reply->abort();
        reply->deleteLater();
    }
    m_replies.clear();
    // A wait on one of the replies may be about to wake up: the manager goes with the event loop.
    if (m_manager)
        std::exchange(m_manager, nullptr)->deleteLater();
}

} // namespace providers
