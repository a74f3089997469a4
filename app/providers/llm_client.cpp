/*
 * Runs chat turns as coroutines that yield visible text. reply() picks a route, checks the
 * dashboard for official connections, then loops: requestBody() combines a fixed first body with
 * the tool rounds so far, send() posts it, a decoder yields text and a completion, and tool calls
 * in that completion lead to another pass. Each cancellation, including the one that opens a new
 * turn, raises m_generation; a resumed turn compares its own number with it to learn that it has
 * been replaced or that the client is gone. Failures inside the loop are translated at the end of
 * reply().
 */
#include "providers/llm_client.h"

#include "core/failures.h"
#include "core/http_exchange.h"
#include "core/provider_failure.h"
#include "core/redaction.h"
#include "core/text_measure.h"
#include "payments/official_service.h"
#include "providers/deepseek.h"
#include "providers/llm_exchange.h"
#include "providers/llm_prompt.h"
#include "providers/llm_route.h"
#include "providers/model_limits.h"
#include "providers/model_resend.h"
#include "providers/model_runtime.h"
#include "providers/model_stream.h"
#include "providers/official_failure.h"
#include "providers/official_settings.h"
#include "providers/providers_common.h"
#include "providers/room_chat_body.h"
#include "providers/turn_connection.h"
#include "room_context/policy/room_conversation.h"
#include "room_context/wire/chat_endpoint.h"
#include "room_context/wire/model_failures.h"
#include "room_context/wire/provider_hosts.h"

#include <QNetworkReply>

namespace providers {
namespace {

using core::Json;
using Connection = LlmRoute::Connection;

const QString kDemoReply = QStringLiteral(
    "我在这里。今天想聊聊什么？\n\n这是离线演示回复，用来体验对话节奏。连接你的模型后，我们就可以正式开始了。");
const QString kTimedOut = QStringLiteral("模型响应超时，请稍后重试");
const QString kIncompatible = QStringLiteral("模型响应格式不兼容，请检查接口协议");
constexpr qint64 kDashboardBytes = 1'048'576;
constexpr qint64 kReplyBytes = 262'144;
constexpr int kAgentDeepseekMaxTokens = 32'768;

ModelLimits limitsFor(bool agentMode, qsizetype maxReplyChars)
{
    ModelLimits limits;
    if (agentMode) {
        // UTF-8 needs at most three bytes per UTF-16 unit, so four per unit keeps the character
        // limit the tighter one: 200,000 units allow 800,000 bytes. Outside agent mode the
        // defaults of ModelLimits stay and maxReplyChars has no effect here.
        limits.textBytes = 4 * qint64(maxReplyChars);
        limits.frameBytes = 16'777'216;
        limits.wireBytes = 67'108'864;
    }
    return limits;
}

// The reply limits of the turn, over everything passed on (separators included).
class VisibleText
{
public:
    VisibleText(qsizetype maxChars, qint64 maxBytes) : m_maxChars(maxChars), m_maxBytes(maxBytes) {}

    // Counts the piece before testing, so the piece that crosses a limit is never handed out,
    // though earlier ones have already been shown. Reaching a limit exactly is allowed: with 10
    // units, pieces of 6 and 4 pass and one more unit throws.
    QString pass(const QString &piece)
    {
        m_chars += piece.size();
        m_bytes += core::utf8ByteCount(piece);
        if (m_chars > m_maxChars || m_bytes > m_maxBytes)
            throw core::ApiFailure(QStringLiteral("回复过长，请缩短请求"));
        return piece;
    }

private:
    qsizetype m_maxChars;
    qint64 m_maxBytes;
    qsizetype m_chars = 0;
    qint64 m_bytes = 0;
};

// Failures of the network and of undecodable answers in the words of the chat client.
std::exception_ptr turnFailure(std::exception_ptr failure, bool turnTimedOut)
{
    // Rethrowing is the way to sort a stored exception by its type; each handler gives back a new
    // pointer or the original one.
    try {
        std::rethrow_exception(failure);
    } catch (const core::ReplyTimedOut &) {
        return std::make_exception_ptr(room_context::ModelStreamInterrupted(kTimedOut));
    } catch (const core::FormatError &) {
        return std::make_exception_ptr(core::ApiFailure(kIncompatible));
    } catch (const core::TransportError &) {
        // When the turn's deadline has passed, a broken connection is its consequence, so the
        // reader is told of a timeout and not of a network problem.
        return std::make_exception_ptr(room_context::ModelStreamInterrupted(
            turnTimedOut ? kTimedOut : QStringLiteral("无法连接模型服务，请检查地址、网络与证书")));
    } catch (...) {
        // Other failures keep their type and text, such as the ApiFailure that VisibleText throws.
        return failure;
    }
}

} // namespace

// The state of one running turn; it lives in the reply stream and closes the turn's connection
// when it goes.
struct LlmClient::Turn
{
    // Becomes null when the client is destroyed while a reader still holds the stream, so it is
    // tested before each use.
    QPointer<LlmClient> client;
    qint64 generation = 0;
    LlmTimings timings;
    // Starts as the caller's settings; checkDashboard() replaces them with those derived from the
    // dashboard.
    core::RoomSettings settings;
    LlmTurnInput input;

    core::Redaction redaction;
    LlmRoute route;
    std::shared_ptr<TurnConnection> connection;
    // Stays empty except on official connections, where checkDashboard() fills it; post() passes
    // it to the request headers.
    QString expectedAccount;
    // Set by firstBody() and handed to dropRefusedOption() when a provider refuses the request.
    bool jsonRequested = false;

    ~Turn()
    {
        // Null when the turn failed before its connection was made, for example for want of a
        // model name.
        if (!connection)
            return;
        connection->close();
        // A newer turn may already have stored its own connection in the client; clearing that one
        // would put it out of reach of cancel().
        if (client && client->m_connection == connection)
            client->m_connection.reset();
    }

    bool isCurrent() const { return client && client->m_generation == generation; }
    // Read it after the dashboard check, since the model in settings may change there.
    QString refusalKey() const { return route.chatEndpoint.toString() + u':' + settings.model; }

    // The reply of the official dashboard, checked against the signed-in account; the rest of the
    // turn uses the settings derived from it. False when the turn ended meanwhile.
    QCoro::Task<bool> checkDashboard();
    Json toolList() const;
    Json firstBody(const QList<core::ChatTurn> &history, const QString &text);
    Json requestBody(const Json &turnBody, const ModelToolRounds &rounds) const;
    std::unique_ptr<core::ReplyCloser> post(const QUrl &url, const Json &body) const;
    // Sends one request (resending what a provider refuses, for direct connections) and gives the
    // answer once its head arrived with status 200; nothing when the turn ended meanwhile.
    QCoro::Task<std::unique_ptr<core::ReplyCloser>> send(QUrl url, Json body, bool firstRequest);
};

QCoro::Task<bool> LlmClient::Turn::checkDashboard()
{
    // Both the cookie and the account id are needed; a missing or empty one fails here, before any
    // request is sent.
    if (!input.cookie || input.cookie->isEmpty() || !input.accountId || input.accountId->isEmpty())
        throw core::ApiFailure(QStringLiteral("请先登录汐珀空间，再使用站内直供"), 401);
    QNetworkRequest request = modelRequest(route.site.resolved(QUrl(QStringLiteral("/official-api/api/dashboard"))),
                                           {{QStringLiteral("Accept"), QStringLiteral("application/json")},
                                            {QStringLiteral("Cache-Control"), QStringLiteral("no-store")},
                                            {QStringLiteral("Origin"), route.siteOrigin},
                                            {QStringLiteral("Cookie"), *input.cookie}});
    const core::ReplyCloser closer{connection->send(request, "GET", {})};
    // The body is read before the status is judged, because officialFailure() needs it to describe
    // a failed answer.
    const int status = co_await core::replyStatus(closer.reply, timings.dashboard);
    const QByteArray body = co_await core::readReplyBody(closer.reply, timings.dashboard, kDashboardBytes,
                                                         QStringLiteral("直供服务响应过大"));
    if (!isCurrent())
        co_return false;
    if (status != 200)
        throw officialFailure(status, body, redaction);
    const Json dashboard = requireObject(core::parseJson(body, kIncompatible), "dashboard");
    // Stands before the two assignments, so a dashboard rejected here leaves settings and
    // expectedAccount as they were.
    payments::officialDashboard(dashboard, *input.accountId);
    settings = officialRoomSettings(settings, dashboard);
    expectedAccount = core::jsonText(dashboard["me"], "account_id");
    // Has to follow the change of settings: the question is whether the model chosen by the
    // dashboard takes pictures, not the one the caller brought.
    if (!input.image.is_null() && ModelRuntime(settings).unsupported(QStringLiteral("image")))
        throw core::ApiFailure(QStringLiteral("当前站内模型不支持图片，请使用 MCP 识图或切换模型"));
    co_return true;
}

Json LlmClient::Turn::toolList() const
{
    // Without a runner a tool call could not be answered, so no tool is offered then, just as in
    // agent mode or for a model without tool support.
    if (input.agentMode || !input.runTool || ModelRuntime(settings).unsupported(QStringLiteral("tools")))
        return Json::array();
    return input.tools;
}

// Writes the part of the request that stays the same over the whole turn; requestBody() adds the
// tool rounds to it for each request. It also decides jsonRequested, so it must run before send().
Json LlmClient::Turn::firstBody(const QList<core::ChatTurn> &history, const QString &text)
{
    const QString protocol = room_context::roomProtocol(route.chatEndpoint);
    const bool toolRule = !input.tools.empty() && input.runTool && !input.agentMode;
    const room_context::RecentConversation recent =
        input.conversation ? *input.conversation : room_context::recentConversation(history, protocol);
    // A caller's own prompt replaces the built one entirely, so the context text and the tool rule
    // do not reach the system prompt in that case.
    const QString system = input.systemPrompt.isEmpty()
        ? llmSystemPrompt(settings, {recent.messages, text, input.accountId, input.contextText, input.agentMode, toolRule})
        : input.systemPrompt;
    const Json conversation = llmHistory(history, recent.window, route.deepseek);

    // An endpoint and model that refused the JSON format earlier are not asked for it again by
    // this client.
    jsonRequested = input.agentMode && client && !client->m_jsonModeRefused.contains(refusalKey());
    const ModelRuntime runtime(settings);
    runtime.require(QStringLiteral("text"));
    if (!input.image.is_null())
        runtime.require(QStringLiteral("image"));
    const bool respectRefusal = !input.agentMode && input.systemPrompt.isEmpty();

    Json body;
    // Attached files travel in this form of body alone, which is why reply() rejects files for the
    // other routes.
    if (route.deepseek) {
        body = Deepseek::body(settings, system, conversation, text, input.files, input.image);
    } else if (route.isRelay()) {
        body = room_context::relayChatBody(settings, route.chatEndpoint, system, conversation, text);
        if (respectRefusal) {
            body["respectRefusal"] = true;
            body["diagnostic"] = true;
        }
        // The key is written even without a picture, with null as its value.
        body["image"] = input.image.is_null() ? Json() : input.image;
        body["runtimeConfig"] = runtime.transport();
    } else {
        body = roomChatBody(settings, room_context::ChatBodyInput{system, conversation, text, input.image, jsonRequested,
                                                                  respectRefusal});
    }

    // Fills in a reply limit for the agent on DeepSeek's own host when the settings resolve to
    // none; a configured value is left alone. The name of the field depends on the protocol.
    if (input.agentMode && !route.isRelay() && route.chatEndpoint.host() == room_context::kDeepseekApiHost
        && core::jsonMember(runtime.resolveParameters()["maxOutputTokens"], "value").is_null())
        body[protocol == u"responses" ? "max_output_tokens" : "max_tokens"] = kAgentDeepseekMaxTokens;
    return body;
}

// Starts from the unchanged turnBody each time, so the edits below do not pile up from one round
// to the next.
Json LlmClient::Turn::requestBody(const Json &turnBody, const ModelToolRounds &rounds) const
{
    const bool plainRelay = route.isRelay() && !route.deepseek;
    const QString protocol = route.toolProtocol();
    Json body = rounds.requestBody(turnBody, protocol, plainRelay);
    if (route.deepseek) {
        const Json serverTools = Deepseek::serverTools(settings);
        if (!serverTools.empty()) {
            // Indexing a missing key creates a null member, which is then turned into an array;
            // tools put there by the rounds are kept and the server tools follow them.
            if (!body["tools"].is_array())
                body["tools"] = Json::array();
            for (const Json &tool : serverTools)
                body["tools"].push_back(tool);
        }
    }
    if (rounds.forbidsToolChoice(protocol, plainRelay))
        body["tool_choice"] = Json{{"type", "none"}};
    // Must run before the official block below, which asks for usage figures only while "stream"
    // is still true.
    if (ModelRuntime(settings).unsupported(QStringLiteral("streaming"))) {
        body["stream"] = false;
        body.erase("stream_options");
    }
    if (route.connection == Connection::Official) {
        if (!route.deepseek && settings.option("officialProvider") == u"deepseek")
            body["thinking"] = Json{{"type", "disabled"}};
        const Json &stream = core::jsonMember(body, "stream");
        if (core::isTrue(stream))
            body["stream_options"] = Json{{"include_usage", true}};
    }
    return body;
}

// The closer returned owns the reply; the caller keeps it for as long as it reads the answer and
// resets it to close the exchange.
std::unique_ptr<core::ReplyCloser> LlmClient::Turn::post(const QUrl &url, const Json &body) const
{
    const bool respectRefusal = !input.agentMode && input.systemPrompt.isEmpty();
    const QNetworkRequest request =
        modelRequest(url, route.headers(settings, url, input.cookie, expectedAccount, respectRefusal));
    auto closer = std::make_unique<core::ReplyCloser>();
    closer->reply = connection->send(request, "POST", QByteArray::fromStdString(core::jsonDump(body)));
    return closer;
}

QCoro::Task<std::unique_ptr<core::ReplyCloser>> LlmClient::Turn::send(QUrl url, Json body, bool firstRequest)
{
    // Only a provider reached directly is asked again; the site's services and DeepSeek's
    // application interface know their options.
    const bool mayResend = route.connection == Connection::Direct && !route.deepseek;
    std::unique_ptr<core::ReplyCloser> answer = post(url, body);
    int status = co_await core::replyStatus(answer->reply, timings.head);
    // Allows two resends, so three requests at most: 400, 422 and 400 again ends the loop and
    // reports the last 400. Each resend posts the body that dropRefusedOption() has worked on.
    for (int resent = 0; mayResend && (status == 400 || status == 422) && resent < 2; ++resent) {
        const QString refusal = co_await readRefusal(answer->reply, timings.failureBody);
        // Releases the refused reply before the next request. If the loop breaks below, answer is
        // null and only status may be used.
        answer.reset();
        const RefusedOption dropped = dropRefusedOption(body, refusal, jsonRequested, firstRequest);
        if (dropped == RefusedOption::None)
            break;
        // Stored before the check for a cancelled turn, because the refusal is just as true for
        // later turns.
        if (dropped == RefusedOption::JsonFormat && client)
            client->m_jsonModeRefused.insert(refusalKey());
        if (!isCurrent())
            co_return std::unique_ptr<core::ReplyCloser>();
        answer = post(url, body);
        status = co_await core::replyStatus(answer->reply, timings.head);
    }
    // The body is still unread here; reply() decides from the content type how to decode it.
    if (status == 200)
        co_return answer;
    // Official connections do not enter the resend loop, so answer still holds the failed reply.
    if (route.connection == Connection::Official) {
        const QByteArray failed = co_await readOfficialFailureBody(answer->reply, timings.failureBody);
        throw officialFailure(status, failed, redaction);
    }
    throw core::providerFailure(QStringLiteral("模型请求"), status, QStringLiteral("请检查聊天模型和接口是否支持当前选项"));
}

LlmClient::LlmClient(LlmTimings timings, core::NetworkManagerFactory networkFactory, QObject *parent)
    : QObject(parent)
    , m_timings(timings)
    , m_networkFactory(std::move(networkFactory))
{
}

LlmClient::~LlmClient()
{
    // The tools' owner may already be gone: only the connection is closed here.
    ++m_generation;
    // The member is emptied before close() runs, so code reached from there finds no connection
    // left.
    if (m_connection)
        std::exchange(m_connection, nullptr)->close();
}

void LlmClient::cancel()
{
    // Raised first, so that whatever the tool hook or the closing connection wakes already sees
    // its turn as ended.
    ++m_generation;
    // Taking the hook out of the member before calling it means that a second cancel(), even from
    // within the hook, does not run it again.
    if (const std::function<void()> cancelTools = std::exchange(m_cancelTools, nullptr))
        cancelTools();
    if (m_connection)
        std::exchange(m_connection, nullptr)->close();
}

QCoro::Task<core::HttpExchange> LlmClient::exchange(LlmExchange request)
{
    // Ends a running turn and also clears m_cancelTools, so this exchange has no tool hook of its
    // own.
    cancel();
    // The client may be destroyed during the wait below; after it, members are touched only if
    // self is still set.
    QPointer<LlmClient> self(this);
    const auto connection = std::make_shared<TurnConnection>(m_networkFactory);
    m_connection = connection;
    const QByteArray body = QByteArray::fromStdString(core::jsonDump(request.body));
    const QPointer<QNetworkReply> reply = connection->send(modelRequest(request.url, request.headers), "POST", body);
    core::HttpExchange answer = co_await core::readHttpExchange(reply, m_timings.turn, request.maxAnswerBytes);
    // A later turn or exchange may have put its own connection here, which must stay.
    if (self && self->m_connection == connection)
        self->m_connection.reset();
    connection->close();
    co_return answer;
}

QCoro::AsyncGenerator<QString> LlmClient::demo(qint64 generation)
{
    QPointer<LlmClient> self(this);
    // Pacing needs no connection, so the generation number alone stops the demo when another turn
    // starts or the client goes.
    return pacedCodePoints(kDemoReply, m_timings.demoPace,
                           [self, generation] { return self && self->m_generation == generation; });
}

QCoro::AsyncGenerator<QString> LlmClient::reply(core::RoomSettings settings, QList<core::ChatTurn> history,
                                                QString text, LlmTurnInput input)
{
    cancel();
    // Must be read after cancel(): if the count was 4, cancel() makes it 5 and this turn holds 5.
    // The next turn makes it 6, and isCurrent() turns false here.
    const qint64 generation = m_generation;
    // Leaves before the resets below, so a demo turn keeps the assistant record and the DeepSeek
    // reply of the turn before it.
    if (settings.demo) {
        QCoro::AsyncGenerator<QString> pieces = demo(generation);
        auto piece = co_await pieces.begin();
        while (piece != pieces.end()) {
            QString shown = *piece;
            co_yield shown;
            co_await ++piece;
        }
        co_return;
    }

    m_assistant.reset();
    m_deepseekReply.reset();
    if (!input.tools.is_array())
        input.tools = Json::array();
    // Gives cancel() the hook of this turn; it is copied while input is still whole, before the
    // move into turn.
    m_cancelTools = input.cancelTools;
    // Reads the cookie from input, so it has to be built before input is moved.
    const core::Redaction redaction(settings, input.cookie ? QStringList{*input.cookie} : QStringList());
    Turn turn{.client = this,
              .generation = generation,
              .timings = m_timings,
              .settings = settings,
              .input = std::move(input),
              .redaction = redaction};
    turn.route = LlmRoute::decide(settings);
    if (core::trimmedWhiteSpace(settings.model).isEmpty())
        throw core::ApiFailure(QStringLiteral("请先在设置中填写模型名称"));
    // The deadline callback keeps its own copy of the hook and thus depends on neither the client
    // nor the turn.
    turn.connection = std::make_shared<TurnConnection>(m_networkFactory, m_timings.turn,
                                                       [cancelTools = turn.input.cancelTools] {
                                                           if (cancelTools)
                                                               cancelTools();
                                                       });
    // From here on cancel() can close this turn's connection.
    m_connection = turn.connection;

    std::exception_ptr failure;
    try {
        if (turn.route.connection == Connection::Official) {
            QCoro::Task<bool> checking = turn.checkDashboard();
            const bool current = co_await std::move(checking);
            if (!current)
                co_return;
        }
        // Decided after the dashboard check, because that may change the settings, and before the
        // address, the first body and the answer kind, which depend on the route.
        turn.route.deepseek = !turn.input.agentMode && Deepseek::supported(turn.settings);
        if (!turn.input.files.empty() && !turn.route.deepseek)
            throw core::ApiFailure(QStringLiteral("当前模型无法读取这些附件，请重新选择支持文件的模型。"));
        turn.route.checkRelay();
        const QUrl requestUrl = turn.route.requestUrl(turn.settings);
        const Json turnBody = turn.firstBody(history, text);
        const ModelLimits limits = limitsFor(turn.input.agentMode, turn.input.maxReplyChars);
        // One counter serves all rounds of the turn. Outside agent mode Chinese text meets the
        // byte limit first: 87,381 characters of three bytes make 262,143 of the 262,144 bytes.
        VisibleText visible(turn.input.maxReplyChars,
                            turn.input.agentMode ? 4 * qint64(turn.input.maxReplyChars) : kReplyBytes);
        ModelToolRounds rounds(turn.toolList());
        const QString kind = turn.route.answerKind();

        for (;;) {
            if (!turn.isCurrent())
                co_return;
            // 0 for the first request. The number also controls the blank line between rounds and
            // goes into the "ollama_" prefix given to the decoders.
            const int number = rounds.requestNumber();
            QCoro::Task<std::unique_ptr<core::ReplyCloser>> sending =
                turn.send(requestUrl, turn.requestBody(turnBody, rounds), number == 0);
            std::unique_ptr<core::ReplyCloser> answer = co_await std::move(sending);
            if (!answer || !turn.isCurrent())
                co_return;
            // A guarded pointer, since the reply can be deleted while the turn waits.
            const QPointer<QNetworkReply> reply = answer->reply;
            if (!reply)
                throw core::TransportError(QStringLiteral("连接已关闭"));

            // Fresh for each request, so a completion of an earlier round cannot stand in for one
            // that is missing now.
            std::optional<ModelCompletion> completion;
            if (turn.route.deepseek) {
                auto decoder = std::make_shared<DeepseekReply>(Deepseek::endpoint(turn.settings).toString(QUrl::FullyEncoded));
                // Published before reading starts, so an onChanged handler that calls
                // deepseekReply() gets the reply in progress.
                m_deepseekReply = decoder;
                QCoro::AsyncGenerator<ModelWireEvent> events = decoder->read(
                    reply, {turn.timings.chunk, turn.timings.deepseekJson}, turn.redaction,
                    [onChanged = turn.input.onChanged] {
                        if (onChanged)
                            onChanged();
                    });
                auto event = co_await events.begin();
                while (event != events.end()) {
                    if (!turn.isCurrent())
                        co_return;
                    if ((*event).kind == ModelWireEvent::Kind::Text) {
                        QString piece = visible.pass((*event).text);
                        co_yield piece;
                    } else if ((*event).kind == ModelWireEvent::Kind::Complete) {
                        completion = (*event).completion;
                    }
                    co_await ++event;
                }
                // Guards the assignment below: a newer turn has reset m_assistant, and this one
                // must not fill it with an old record.
                if (!turn.isCurrent())
                    co_return;
                m_assistant = decoder->metadata();
            } else if (!reply->rawHeader("Content-Type").toLower().contains("application/json")) {
                // Taken for any content type other than JSON, a missing one included.
                QCoro::AsyncGenerator<ModelWireEvent> events =
                    decodeModelStream(core::replyChunks(reply, core::ReplyReading{.idle = turn.timings.chunk}), kind, rounds.hasTools(),
                                      QStringLiteral("ollama_%1").arg(number), limits);
                // From the second request on, a blank line goes before the first text. It waits
                // for text to arrive, so a round of tool calls alone adds nothing: "A", no text,
                // "B" reads as "A", one blank line, "B".
                bool separated = number == 0;
                auto event = co_await events.begin();
                while (event != events.end()) {
                    if (!turn.isCurrent())
                        co_return;
                    if ((*event).kind == ModelWireEvent::Kind::Text) {
                        if (!separated) {
                            separated = true;
                            QString separator = visible.pass(QStringLiteral("\n\n"));
                            co_yield separator;
                        }
                        QString piece = visible.pass((*event).text);
                        co_yield piece;
                    } else if ((*event).kind == ModelWireEvent::Kind::Complete) {
                        completion = (*event).completion;
                    }
                    co_await ++event;
                }
            } else {
                // A whole JSON answer, as when streaming was turned off; it is decoded in one step
                // and yielded as one piece.
                const QByteArray body =
                    co_await core::readReplyBody(reply, turn.timings.chunk, limits.frameBytes, QStringLiteral("模型回复过大"));
                if (!turn.isCurrent())
                    co_return;
                const Json object = requireObject(core::parseJson(body, kIncompatible), "answer");
                completion = ModelCompletion::json(object, kind, rounds.hasTools(), limits,
                                                   QStringLiteral("ollama_%1").arg(number));
                if (!completion->text.isEmpty()) {
                    if (number > 0) {
                        QString separator = visible.pass(QStringLiteral("\n\n"));
                        co_yield separator;
                    }
                    QString whole = visible.pass(completion->text);
                    co_yield whole;
                }
            }
            // Closes the finished exchange before the tools run, which may take long.
            answer.reset();

            if (!turn.isCurrent())
                co_return;
            // Reached when a stream ended without a Complete event; the text already yielded stays
            // with the reader, but the turn counts as failed.
            if (!completion)
                throw room_context::ModelIncompleteFailure(QStringLiteral("模型没有返回完整回复"));
            // An answer without tool calls is the last one and ends the stream normally.
            if (completion->toolCalls.isEmpty())
                co_return;
            // The lambda refers to turn, which lives in this coroutine's frame and outlasts the
            // awaited run. If the run reports true, the next pass sends the updated rounds.
            QCoro::Task<bool> running =
                rounds.run(std::move(*completion), turn.input.runTool, [&turn] { return turn.isCurrent(); });
            const bool proceeds = co_await std::move(running);
            if (!proceeds)
                co_return;
        }
    } catch (...) {
        failure = turnFailure(std::current_exception(), turn.connection->timedOut());
    }
    // Cancelling closes the connection, which can make a pending read fail; such a failure is
    // dropped so that a replaced turn ends silently.
    if (!failure || !turn.isCurrent())
        co_return;
    std::rethrow_exception(failure);
}

} // namespace providers

#include "moc_llm_client.cpp"
