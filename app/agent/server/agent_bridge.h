#pragma once

#include "core/json.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <memory>

namespace agent_http {
class AgentHttpServer;
class HttpExchange;
}

namespace agent {

class AgentProviderBridge;
class ToolGateway;

// The loopback HTTP server through which the coding-agent server reaches the application: the
// room's model as OpenAI chat completions under "/model/v1", and the gateway's tools as an MCP
// server at "/mcp". Every request must carry this run's bearer key.
class AgentBridge : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 kBodyBytes = 16'777'216;

    // Neither is owned; both must outlive the bridge's requests (the runtime disposes of the
    // bridge first).
    AgentBridge(ToolGateway *gateway, AgentProviderBridge *provider, QObject *parent = nullptr);
    ~AgentBridge() override;

    const QString &bridgeKey() const { return m_bridgeKey; }
    AgentProviderBridge *provider() const { return m_provider; }

    // Binds 127.0.0.1 on a free port.
    void start();
    // "http://127.0.0.1:<port>"; valid after start().
    QString uri() const;
    // Stops the model calls and drops every open connection; the bridge is not started again.
    void dispose();

    // The longest wait for the next piece of a request body.
    void setBodyWait(std::chrono::milliseconds wait) { m_bodyWait = wait; }

private:
    QCoro::Task<void> handle(QPointer<agent_http::HttpExchange> exchange);
    QCoro::Task<core::Json> toolResult(core::Json params, core::Json id);
    bool authorized(const agent_http::HttpExchange &exchange) const;

    ToolGateway *m_gateway;
    QPointer<AgentProviderBridge> m_provider;
    QString m_bridgeKey;
    std::unique_ptr<agent_http::AgentHttpServer> m_server;
    std::chrono::milliseconds m_bodyWait{15'000};
};

} // namespace agent
