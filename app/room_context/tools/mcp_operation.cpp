#include "room_context/tools/mcp_operation.h"

#include "core/failures.h"
#include "core/http_exchange.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace room_context {

McpOperation::McpOperation() : m_client(core::newNetworkManager(nullptr))
{
    m_timer.setSingleShot(true);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
        m_timedOut = true;
        stop();
    });
}

McpOperation::~McpOperation()
{
    closeClient();
}

void McpOperation::startTimer(std::chrono::milliseconds limit)
{
    m_timer.start(limit);
}

void McpOperation::stop()
{
    m_stopped = true;
    closeClient();
}

void McpOperation::finish()
{
    m_timer.stop();
    closeClient();
}

QNetworkReply *McpOperation::post(const QNetworkRequest &request, const QByteArray &body)
{
    check();
    if (!m_client)
        throw core::ApiFailure(QStringLiteral("MCP 工具调用已取消"));
    m_reply = m_client->post(request, body);
    return m_reply;
}

void McpOperation::check() const
{
    if (m_stopped)
        throw core::ApiFailure(m_timedOut ? QStringLiteral("MCP 工具调用超时") : QStringLiteral("MCP 工具调用已取消"));
}

void McpOperation::closeClient()
{
    if (m_reply) {
        m_reply->abort();
        m_reply->deleteLater();
    }
    // The reply may still be referenced by a wait that is about to wake up; it goes with the
    // event loop, and the client after it.
    if (m_client)
        m_client.release()->deleteLater();
}

} // namespace room_context
