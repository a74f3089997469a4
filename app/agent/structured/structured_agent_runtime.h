#pragma once

#include "agent/base/agent_records.h"
#include "agent/base/agent_runtime.h"
#include "core/async.h"

#include <memory>
#include <optional>

namespace providers {
class LlmClient;
}

namespace agent {

class ToolGateway;

// The agent engine that needs only the room's chat model: the model answers every request with
// one JSON action, a final answer or one tool call; the loop streams each reply, shows its public
// parts as they arrive, runs the tool through the gateway, appends action and result to a text
// history and asks again. An invalid reply gets one repair request.
class StructuredAgentRuntime : public AgentRuntime
{
public:
    static constexpr qsizetype kMaxReplyChars = 2097152;
    static constexpr int kMaxIterations = 20;
    static constexpr qsizetype kMaxHistoryChars = 24000;
    static constexpr qsizetype kMaxResultChars = 12000;

    // The client is this engine's own; every model call carries the site's cookie and account id
    // as they were when the engine was made.
    StructuredAgentRuntime(ToolGateway &gateway, std::unique_ptr<providers::LlmClient> client,
                           const core::Clock &clock = core::Clock::system(), std::optional<QString> cookie = std::nullopt,
                           std::optional<QString> accountId = std::nullopt);
    ~StructuredAgentRuntime() override;

    QCoro::Task<void> start(AgentSession &session) override;
    QCoro::Task<void> send(AgentSession &session, QString task, core::RoomSettings settings, AgentEventSink onEvent) override;
    QCoro::Task<void> cancel() override;
    QCoro::Task<void> dispose() override;

    // The instructions for a workspace over the gateway's tools.
    static QString systemPrompt(const ToolGateway &gateway, const QString &workspace);
    // The earlier conversation as the model reads it: the last 24,000 characters.
    static QString history(const QList<AgentEvent> &events);

private:
    ToolGateway &m_gateway;
    const std::unique_ptr<providers::LlmClient> m_client;
    const core::Clock &m_clock;
    const std::optional<QString> m_cookie;
    const std::optional<QString> m_accountId;
    qint64 m_generation = 0;
    core::AliveGuard m_alive;
};

} // namespace agent
