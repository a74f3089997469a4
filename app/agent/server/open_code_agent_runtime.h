#pragma once

#include "agent/base/agent_records.h"
#include "agent/base/agent_runtime.h"
#include "agent/bundle/agent_binaries.h"
#include "agent/server/agent_provider_bridge.h"
#include "core/http_exchange.h"
#include "core/json.h"
#include "core/room_settings.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QProcessEnvironment>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QProcess;

namespace agent {

class AgentBridge;
class ToolGateway;

// The waits of the agent server runtime.
struct OpenCodeTimings
{
    // From the server's start until it must report itself healthy.
    std::chrono::milliseconds healthDeadline{30'000};
    std::chrono::milliseconds healthRequest{2'000};
    std::chrono::milliseconds healthPause{100};
    std::chrono::milliseconds request{30'000};
    std::chrono::milliseconds eventHead{15'000};
    std::chrono::milliseconds turn{1'800'000};
    std::chrono::milliseconds abort{2'000};
    std::chrono::milliseconds disposeCancel{3'000};
    // After the terminate signal, and again after the kill signal.
    std::chrono::milliseconds stopGrace{3'000};
};

struct OpenCodeOptions
{
    // Empty: defaultDataDirectory().
    QString dataDirectory;
    OpenCodeTimings timings;
    AgentModelTimings modelTimings;
    core::NetworkManagerFactory networkFactory;
    // Where the handed-on variables (PATH, LANG, …) are read; the application's own by default.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
};

// The agent engine that runs tasks through the bundle's coding-agent server: the server gets a
// configuration that disables its own tools and points its only model provider and its only MCP
// server at a loopback bridge, which serves the room's model and the gateway's tools.
class OpenCodeAgentRuntime : public QObject, public AgentRuntime
{
    Q_OBJECT

public:
    static constexpr const char *kServerVersion = "1.18.33";

    // The gateway is not owned and must outlive the runtime's disposal.
    OpenCodeAgentRuntime(AgentBinaries binaries, ToolGateway *gateway, core::RoomSettings settings,
                         OpenCodeOptions options = {}, QObject *parent = nullptr);
    ~OpenCodeAgentRuntime() override;

    QCoro::Task<void> start(AgentSession &session) override;
    QCoro::Task<void> send(AgentSession &session, QString task, core::RoomSettings settings,
                           AgentEventSink onEvent) override;
    QCoro::Task<void> cancel() override;
    QCoro::Task<void> dispose() override;

    AgentBridge *bridge() const { return m_bridge.get(); }
    const QString &dataDirectory() const { return m_dataDirectory; }
    QString workDirectory() const { return m_workDirectory; }
    // "http://127.0.0.1:<port>" of the running server.
    const QString &serverUri() const { return m_serverUri; }

    // "$HOME/.local/share/orvessa/orvessa_vizid/agent", or the temporary folder without HOME.
    static QString defaultDataDirectory(const QProcessEnvironment &environment);
    // The server's data folder of a session: one per owner and workspace.
    QString sessionDataDirectory(const AgentSession &session) const;
    // The server configuration for a bridge at bridgeUri with bridgeKey.
    static core::Json configuration(const core::RoomSettings &settings, const QString &workspace,
                                    const QString &bridgeUri, const QString &bridgeKey);

private:
    QCoro::Task<void> boot(const AgentSession &session);
    QCoro::Task<std::optional<core::Json>> requestWith(QNetworkAccessManager *client, QByteArray method, QString path,
                                                       std::optional<core::Json> body, bool persistent,
                                                       std::chrono::milliseconds timeout);
    QCoro::Task<std::optional<core::Json>> request(QByteArray method, QString path,
                                                   std::optional<core::Json> body = std::nullopt);
    QCoro::Task<void> stopProcess();
    QByteArray authorization() const;
    QString sanitize(const QString &text) const;
    core::ApiFailure modelFailure(const core::Json &error) const;
    QProcessEnvironment serverEnvironment(const AgentSession &session) const;

    const AgentBinaries m_binaries;
    ToolGateway *const m_gateway;
    const core::RoomSettings m_settings;
    const OpenCodeOptions m_options;
    const QString m_dataDirectory;
    QPointer<QProcess> m_process;
    QString m_workDirectory;
    std::unique_ptr<AgentProviderBridge> m_provider;
    std::unique_ptr<AgentBridge> m_bridge;
    QPointer<QNetworkAccessManager> m_client;
    QPointer<QNetworkAccessManager> m_eventClient;
    QString m_serverUri;
    QString m_password;
    QString m_stderrTail;
    QString m_stdoutTail;
    QString m_lastHealthError;
    std::optional<int> m_exitCode;
    std::optional<QString> m_nativeId;
    bool m_cancelled = false;
    bool m_disposed = false;
    // Ends the current turn's wait early (cancel).
    std::function<void()> m_stopTurn;
};

} // namespace agent
