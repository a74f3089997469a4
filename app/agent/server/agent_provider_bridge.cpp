/*
 * Runs the room's model calls for the agent and gives the answers back in OpenAI chat completion
 * form, whole or as server-sent events. handle() picks complete() or handleStream(); both go
 * through run(), which posts the request, reads or decodes the reply and remembers completions
 * with tool calls for later requests of the turn. beginTurn() and endTurn() clear that memory.
 * cancel() raises m_generation and aborts the open clients, and a waiting call notices the change
 * in its check and ends with a stop failure. The last failure is kept so that a broken stream can
 * still report it.
 */
#include "agent/server/agent_provider_bridge.h"

#include "agent/base/agent_failure.h"
#include "agent/http/agent_http_server.h"
#include "core/provider_failure.h"
#include "core/stream/model_bound.h"
#include "providers/model_stream.h"
#include "room_context/wire/chat_endpoint.h"
#include "room_context/wire/chat_headers.h"
#include "room_context/wire/model_failures.h"

#include <QDateTime>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTimer>

namespace agent {

namespace {

using core::Json;
using providers::ModelCompletion;
using providers::ModelWireEvent;

// Bounds replies that are read whole, error bodies included; decoded streams are given
// agentModelLimits() instead.
constexpr qint64 kWholeBodyBytes = 16'777'216;

bool matches(const QString &text, const char *pattern)
{
    return text.contains(QRegularExpression(QString::fromLatin1(pattern)));
}

// Events other than text carry the name of their phase in the text field, which activityText then
// turns into a sentence.
QString activityPhase(const ModelWireEvent &event)
{
    return event.kind == ModelWireEvent::Kind::Text ? QStringLiteral("answer") : event.text;
}

QString activityText(const QString &phase)
{
    if (phase == u"reasoning")
        return QStringLiteral("模型正在整理任务");
    if (phase == u"tools")
        return QStringLiteral("正在准备工具操作");
    return QStringLiteral("正在生成回复");
}

// A number is handed on as it is, fractions included. Null stands for missing or not a number,
// which lets openAiUsage tell that from a count of 0.
Json wholeInteger(const Json &usage, const char *key)
{
    const Json &value = core::jsonMember(usage, key);
    return value.is_number() ? value : Json();
}

// Closes a call's client when it ends, however it ends.
struct CallCleanup
{
    QPointer<AgentProviderBridge> bridge;
    // Points into the bridge, so it may be used only while bridge is still set.
    QSet<QNetworkAccessManager *> *clients;
    QPointer<QNetworkAccessManager> manager;
    QTimer *timer;
    ~CallCleanup()
    {
        timer->stop();
        if (bridge)
            clients->remove(manager.data());
        // Deferred, since the call may be ending inside a signal of one of this manager's replies.
        if (manager)
            manager->deleteLater();
    }
};

void abortReplies(QNetworkAccessManager *manager)
{
    // The manager is the parent of the replies it makes. findChildren gives a list of its own, so
    // replies that finish during abort() do not disturb the loop.
    for (QNetworkReply *reply : manager->findChildren<QNetworkReply *>()) {
        if (reply->isRunning())
            reply->abort();
    }
}

} // namespace

// Takes either naming: input_tokens 12 and output_tokens 5 without a total give 12, 5 and 17. A
// total the model reports is kept even if it is not the sum, and missing counts become 0.
Json openAiUsage(const Json &usage)
{
    Json prompt = wholeInteger(usage, "prompt_tokens");
    if (prompt.is_null())
        prompt = wholeInteger(usage, "input_tokens");
    if (prompt.is_null())
        prompt = 0;
    Json completion = wholeInteger(usage, "completion_tokens");
    if (completion.is_null())
        completion = wholeInteger(usage, "output_tokens");
    if (completion.is_null())
        completion = 0;
    Json total = wholeInteger(usage, "total_tokens");
    if (total.is_null()) {
        // One fractional count makes the sum a double; otherwise it stays a 64-bit integer.
        if (prompt.is_number_float() || completion.is_number_float())
            total = prompt.get<double>() + completion.get<double>();
        else
            total = prompt.get<qint64>() + completion.get<qint64>();
    }
    return {{"prompt_tokens", prompt}, {"completion_tokens", completion}, {"total_tokens", total}};
}

AgentProviderBridge::AgentProviderBridge(core::RoomSettings settings, core::NetworkManagerFactory networkFactory,
                                         AgentModelTimings timings, QObject *parent)
    : QObject(parent)
    , m_settings(std::move(settings))
    , m_networkFactory(networkFactory ? std::move(networkFactory) : core::NetworkManagerFactory(core::newNetworkManager))
    , m_timings(timings)
{
}

AgentProviderBridge::~AgentProviderBridge()
{
    cancel();
}

void AgentProviderBridge::cancel()
{
    // The generation changes before the aborts, because abort() can resume a waiting call at once
    // and its check must already see the stop.
    ++m_generation;
    m_continuations.clear();
    // Taking the set out first lets a call that ends during the loop remove itself without
    // touching the set being walked.
    for (QNetworkAccessManager *manager : std::exchange(m_clients, {}))
        abortReplies(manager);
}

void AgentProviderBridge::beginTurn()
{
    m_continuations.clear();
    m_lastFailure.reset();
}

void AgentProviderBridge::endTurn()
{
    // m_lastFailure is left alone, so it can still be read after the turn.
    m_continuations.clear();
}

void AgentProviderBridge::emitProgress(const QString &text, Json data)
{
    if (m_progress)
        m_progress(AgentEvent(QStringLiteral("modelProgress"), text, {}, std::move(data)));
}

void AgentProviderBridge::remember(const ModelCompletion &completion)
{
    // The new ids are compared with the stored ones before the first is added. With a repeated id,
    // a later tool result could belong to two calls.
    for (const room_context::ModelCall &call : completion.toolCalls) {
        if (m_continuations.contains(call.id()))
            failWith("模型重复使用工具调用标识，操作已停止");
    }
    // Shared by its calls: a completion with three calls is found under three ids but copied once.
    // One without calls leaves nothing behind.
    auto shared = std::make_shared<const ModelCompletion>(completion);
    for (const room_context::ModelCall &call : completion.toolCalls)
        m_continuations.insert(call.id(), shared);
    Json all = Json::array();
    // Keeps a completion that is stored under several ids from counting more than once towards the
    // size limit.
    QSet<const ModelCompletion *> seen;
    for (const auto &remembered : std::as_const(m_continuations)) {
        if (!seen.contains(remembered.get())) {
            seen.insert(remembered.get());
            all.push_back(remembered->continuation());
        }
    }
    core::modelBound(all, kAgentContinuationBytes);
}

Json AgentProviderBridge::completionObject(const ModelCompletion &completion)
{
    Json message = {{"role", "assistant"}, {"content", core::toUtf8(completion.text)}};
    if (!completion.toolCalls.isEmpty()) {
        Json calls = Json::array();
        for (const room_context::ModelCall &call : completion.toolCalls)
            calls.push_back(call.openAi());
        message["tool_calls"] = std::move(calls);
    }
    return {{"id", "chatcmpl-room-" + std::to_string(nextCounter())},
            {"object", "chat.completion"},
            {"created", QDateTime::currentSecsSinceEpoch()},
            {"model", core::toUtf8(m_settings.model)},
            {"choices", Json::array({{{"index", 0},
                                      {"message", std::move(message)},
                                      {"finish_reason", completion.toolCalls.isEmpty() ? "stop" : "tool_calls"}}})},
            {"usage", openAiUsage(completion.usage)}};
}

QCoro::Task<Json> AgentProviderBridge::complete(Json body)
{
    QPointer<AgentProviderBridge> self(this);
    const ModelCompletion completion = co_await run(std::move(body), false, {});
    // completionObject reads the settings and the counter, so the bridge must still exist after
    // the wait.
    if (!self)
        throw core::ApiFailure(QStringLiteral("Agent 已停止"));
    co_return completionObject(completion);
}

QCoro::Task<void> AgentProviderBridge::handle(QPointer<agent_http::HttpExchange> exchange, Json body)
{
    // Only a JSON true asks for streaming; a missing member or the text "true" gets the whole
    // answer.
    if (core::jsonMember(body, "stream") == true) {
        co_await handleStream(exchange, std::move(body));
        co_return;
    }
    const Json answer = co_await complete(std::move(body));
    if (!exchange)
        throw core::TransportError(QStringLiteral("The agent server closed the connection"));
    exchange->respond(200, "application/json; charset=utf-8", QByteArray::fromStdString(core::jsonDump(answer)));
}

QCoro::Task<void> AgentProviderBridge::handleStream(QPointer<agent_http::HttpExchange> exchange, Json body)
{
    QPointer<AgentProviderBridge> self(this);
    const std::string id = "chatcmpl-room-" + std::to_string(nextCounter());
    const std::string model = core::toUtf8(m_settings.model);
    // The head is sent with the first chunk, not before. Until then a failure can still become an
    // HTTP status; afterwards it has to go into the stream.
    auto wrote = std::make_shared<bool>(false);
    auto write = [exchange, id, model, wrote](Json rest) {
        if (!exchange)
            throw core::TransportError(QStringLiteral("The agent server closed the connection"));
        if (!*wrote) {
            exchange->beginStream(200, {{"Content-Type", "text/event-stream; charset=utf-8"}, {"Cache-Control", "no-cache"}});
            *wrote = true;
        }
        Json chunk = {{"id", id}, {"object", "chat.completion.chunk"}, {"model", model}};
        for (auto &[key, value] : rest.items())
            chunk[key] = std::move(value);
        exchange->writeChunk("data: " + QByteArray::fromStdString(core::jsonDump(chunk)) + "\n\n");
    };
    auto choice = [](Json delta, Json finish) {
        return Json{{"choices", Json::array({{{"index", 0}, {"delta", std::move(delta)}, {"finish_reason", std::move(finish)}}})}};
    };
    std::exception_ptr failure;
    try {
        const ModelCompletion completion = co_await run(std::move(body), true, [&](const ModelWireEvent &event) {
            // Text goes out as it arrives. Other events are not forwarded here; tool calls follow
            // as one chunk once the completion is known.
            if (event.kind == ModelWireEvent::Kind::Text)
                write(choice({{"content", core::toUtf8(event.text)}}, nullptr));
        });
        if (!completion.toolCalls.isEmpty()) {
            Json calls = Json::array();
            for (qsizetype i = 0; i < completion.toolCalls.size(); ++i) {
                const room_context::ModelCall &call = completion.toolCalls[i];
                calls.push_back({{"index", i}, {"id", core::toUtf8(call.id())}, {"type", "function"},
                                 {"function", {{"name", core::toUtf8(call.name())}, {"arguments", core::toUtf8(call.arguments())}}}});
            }
            write(choice({{"tool_calls", std::move(calls)}}, nullptr));
        }
        // The closing order is the finish reason with an empty delta, then the usage with no
        // choices, then [DONE] as the end mark.
        write(choice(Json::object(), completion.toolCalls.isEmpty() ? "stop" : "tool_calls"));
        write({{"choices", Json::array()}, {"usage", openAiUsage(completion.usage)}});
        exchange->writeChunk("data: [DONE]\n\n");
        exchange->finish();
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    // Nothing was sent yet, so AgentBridge::handle can still answer with a status.
    if (!*wrote)
        std::rethrow_exception(failure);
    try {
        // run() records its failure before throwing; the general text serves when the bridge is
        // gone or nothing was recorded.
        const QString message = self && self->m_lastFailure ? self->m_lastFailure->message() : QStringLiteral("Agent 模型请求失败");
        write({{"error", {{"message", core::toUtf8(message)}}}});
    } catch (...) {
        // The agent server may be gone already; the stream ends either way.
    }
    if (exchange)
        exchange->finish();
}

QCoro::Task<ModelCompletion> AgentProviderBridge::run(Json body, bool stream,
                                                      std::function<void(const ModelWireEvent &)> onEvent)
{
    const QUrl endpoint = room_context::roomChatEndpoint(m_settings.llmUrl);
    const QString protocol = room_context::roomProtocol(endpoint);
    QPointer<AgentProviderBridge> self(this);
    // No parent is given: CallCleanup disposes of the manager when the call ends, even if the
    // bridge went first.
    QPointer<QNetworkAccessManager> manager = m_networkFactory(nullptr);
    m_clients.insert(manager.data());
    const qint64 generation = m_generation;
    auto timedOut = std::make_shared<bool>(false);
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, [timedOut, manager] {
        *timedOut = true;
        // The abort ends the wait for a reply, and the flag lets check() report a timeout instead
        // of a broken connection.
        if (manager)
            abortReplies(manager);
    });
    // One limit for the whole call, a second post included; timings.head and timings.gap bound the
    // single waits within it.
    timer.start(m_timings.total);
    // Declared after the timer, so it is destroyed first and can still stop it.
    const CallCleanup cleanup{self, &m_clients, manager, &timer};
    // Copies, since the bridge may be destroyed during a wait.
    const AgentModelTimings timings = m_timings;
    const core::RoomSettings settings = m_settings;
    // A stop is tested before the time limit, so a call that is both cancelled and late reports
    // the stop.
    const auto check = [self, generation, timedOut] {
        if (!self || self->m_generation != generation)
            throw core::ApiFailure(QStringLiteral("Agent 已停止"));
        if (*timedOut)
            throw core::ApiFailure(QStringLiteral("Agent 模型响应超时"), 504);
    };
    // The coroutine reads its captures from this lambda, which therefore has to outlive the task;
    // it does, as it lives in the frame of run().
    const auto readWhole = [check, timings](QPointer<QNetworkReply> reply) -> QCoro::Task<QByteArray> {
        QByteArray whole;
        QCoro::AsyncGenerator<QByteArray> chunks = core::replyChunks(reply, core::ReplyReading{.idle = timings.gap, .check = check});
        auto chunk = co_await chunks.begin();
        while (chunk != chunks.end()) {
            whole += *chunk;
            if (whole.size() > kWholeBodyBytes)
                throw core::ApiFailure(QStringLiteral("Agent 模型返回内容过大"));
            co_await ++chunk;
        }
        check();
        co_return whole;
    };

    try {
        emitProgress(QStringLiteral("正在连接模型"));
        Json requestBody = agentRequestBody(body, stream, settings, m_continuations);
        const auto post = [&manager, &endpoint, &settings](const Json &payload) {
            if (!manager)
                throw core::ApiFailure(QStringLiteral("Agent 已停止"));
            QNetworkRequest request = core::manualRequest(endpoint);
            for (const auto &[name, value] : room_context::roomChatHeaders(settings, endpoint))
                request.setRawHeader(name.toUtf8(), value.toUtf8());
            auto closer = std::make_unique<core::ReplyCloser>();
            closer->reply = manager->post(request, QByteArray::fromStdString(core::jsonDump(payload)));
            return closer;
        };
        std::unique_ptr<core::ReplyCloser> answer = post(requestBody);
        int status = co_await core::replyStatus(answer->reply, timings.head);
        check();
        if (status != 200) {
            const QString text = QString::fromUtf8(co_await readWhole(answer->reply)).toLower();
            // A 400 with the text "streaming is not supported" matches both "stream" and "not
            // support", so the request is sent once more with streaming off. If that fails too,
            // the call ends.
            const bool refusedStreaming = stream && (status == 400 || status == 422) && matches(text, "stream")
                                          && matches(text, "unsupported|not support|not allowed|must be false|does not support");
            if (refusedStreaming) {
                requestBody["stream"] = false;
                answer = post(requestBody);
                status = co_await core::replyStatus(answer->reply, timings.head);
                check();
                if (status != 200)
                    throw core::providerFailure(QStringLiteral("Agent 模型"), status);
            } else if ((status == 400 || status == 422) && matches(text, "tool|function")
                       && matches(text, "unsupported|not support|not allowed|unknown|unexpected")) {
                throw core::ApiFailure(QStringLiteral("tools unsupported: 请使用结构化兼容模式"), status);
            } else {
                throw core::providerFailure(QStringLiteral("Agent 模型"), status);
            }
        }
        const QPointer<QNetworkReply> reply = answer->reply;
        if (!reply)
            throw core::TransportError(QStringLiteral("Agent 模型连接已关闭"));
        std::optional<ModelCompletion> completion;
        // A server may answer a streaming request with plain JSON. The content type then leads to
        // the whole-body branch, as does a retry without streaming.
        const bool streamed = stream && requestBody["stream"] != false
                              && !reply->rawHeader("Content-Type").toLower().contains("application/json");
        if (streamed) {
            // Takes a new counter value for the reply, since remember() refuses an id it already
            // holds.
            const QString prefix = QStringLiteral("ollama_%1").arg(nextCounter());
            QCoro::AsyncGenerator<ModelWireEvent> events = providers::decodeModelStream(
                core::replyChunks(reply, core::ReplyReading{.idle = timings.gap, .check = check}), protocol, true, prefix,
                agentModelLimits());
            auto event = co_await events.begin();
            while (event != events.end()) {
                check();
                if ((*event).kind == ModelWireEvent::Kind::Complete) {
                    // Held until the stream has ended, so a failure after the completion event
                    // still fails the call.
                    completion = (*event).completion;
                } else {
                    const QString phase = activityPhase(*event);
                    emitProgress(activityText(phase), {{"activity", true}, {"phase", core::toUtf8(phase)}});
                    if (onEvent)
                        onEvent(*event);
                }
                co_await ++event;
            }
        } else {
            const QByteArray whole = co_await readWhole(reply);
            const QString prefix = QStringLiteral("ollama_%1").arg(nextCounter());
            const Json object = core::parseJson(whole, QStringLiteral("Agent 模型连接或协议异常"));
            if (!object.is_object())
                throw core::FormatError(QStringLiteral("Agent 模型连接或协议异常"));
            completion = ModelCompletion::json(object, protocol, true, agentModelLimits(), prefix);
            // The whole text is passed on as one event, so a caller that asked for a stream gets
            // its text either way.
            if (!completion->text.isEmpty() && onEvent)
                onEvent(ModelWireEvent{ModelWireEvent::Kind::Text, completion->text, std::nullopt});
        }
        // A call stopped in the meantime must not add to the continuations that cancel() has
        // cleared.
        check();
        if (!completion)
            throw room_context::ModelIncompleteFailure(QStringLiteral("Agent 模型没有完整返回结果"));
        remember(*completion);
        co_return std::move(*completion);
    } catch (...) {
        // A stop or the call's own time limit explains whatever broke the connection.
        std::optional<core::ApiFailure> failure;
        try {
            check();
        } catch (const core::ApiFailure &stopped) {
            failure = stopped;
        }
        if (!failure) {
            try {
                // Throws the original failure again to sort it by type: an ApiFailure passes
                // unchanged, a reply timeout becomes 504 and the rest 502.
                throw;
            } catch (const core::ApiFailure &own) {
                if (self)
                    self->m_lastFailure = own;
                throw;
            } catch (const core::ReplyTimedOut &) {
                failure = core::ApiFailure(QStringLiteral("Agent 模型响应超时"), 504);
            } catch (...) {
                failure = core::ApiFailure(QStringLiteral("Agent 模型连接或协议异常"), 502);
            }
        }
        if (self)
            self->m_lastFailure = failure;
        throw *failure;
    }
}

} // namespace agent

#include "moc_agent_provider_bridge.cpp"
