#pragma once

#include "agent/base/agent_records.h"
#include "agent/server/agent_request_body.h"
#include "core/failures.h"
#include "core/http_exchange.h"
#include "core/json.h"
#include "core/room_settings.h"
#include "providers/model_decoder.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <chrono>
#include <functional>
#include <optional>

class QNetworkAccessManager;

namespace agent_http {
class HttpExchange;
}

namespace agent {

// How long one model call of the agent server may take.
struct AgentModelTimings
{
    std::chrono::milliseconds total{180'000};
    // Until the response head.
    std::chrono::milliseconds head{30'000};
    // Between two pieces of the response body.
    std::chrono::milliseconds gap{45'000};
};

// Lets the coding-agent server use the room's own chat model: takes its OpenAI chat-completions
// requests, sends them to the room's endpoint in that endpoint's protocol and answers in the
// OpenAI form, streamed or whole. Keeps the exact failure of the last call for the runtime.
class AgentProviderBridge : public QObject
{
    Q_OBJECT

public:
    explicit AgentProviderBridge(core::RoomSettings settings, core::NetworkManagerFactory networkFactory = {},
                                 AgentModelTimings timings = {}, QObject *parent = nullptr);
    ~AgentProviderBridge() override;

    // Writes the whole answer to exchange: streamed when the body's "stream" is true. Failures
    // before the first streamed piece, and every failure of a whole answer, are raised.
    QCoro::Task<void> handle(QPointer<agent_http::HttpExchange> exchange, core::Json body);
    // The chat.completion object of one call without streaming.
    QCoro::Task<core::Json> complete(core::Json body);
    // One model call; onEvent gets every decoded text and activity event.
    QCoro::Task<providers::ModelCompletion> run(core::Json body, bool stream,
                                                std::function<void(const providers::ModelWireEvent &)> onEvent);

    // Stops every call now running ("Agent 已停止") and closes their connections.
    void cancel();
    void beginTurn();
    void endTurn();

    const std::optional<core::ApiFailure> &lastFailure() const { return m_lastFailure; }
    void clearLastFailure() { m_lastFailure.reset(); }
    // Model activity for the agent timeline, set by the runtime for the length of a turn.
    void setProgress(AgentEventSink progress) { m_progress = std::move(progress); }

    // The chat.completion object for a completion (takes the next answer number).
    core::Json completionObject(const providers::ModelCompletion &completion);
    // Records the completion's tool calls for the rest of the turn.
    void remember(const providers::ModelCompletion &completion);

    const AgentContinuations &continuations() const { return m_continuations; }
    const core::RoomSettings &settings() const { return m_settings; }

private:
    QCoro::Task<void> handleStream(QPointer<agent_http::HttpExchange> exchange, core::Json body);
    void emitProgress(const QString &text, core::Json data = core::Json::object());
    qint64 nextCounter() { return ++m_counter; }

    core::RoomSettings m_settings;
    core::NetworkManagerFactory m_networkFactory;
    AgentModelTimings m_timings;
    QSet<QNetworkAccessManager *> m_clients;
    AgentContinuations m_continuations;
    qint64 m_generation = 0;
    qint64 m_counter = 0;
    std::optional<core::ApiFailure> m_lastFailure;
    AgentEventSink m_progress;
};

// {"prompt_tokens", "completion_tokens", "total_tokens"} from a provider's usage figures.
core::Json openAiUsage(const core::Json &usage);

} // namespace agent
