#pragma once

#include "core/chat_turn.h"
#include "core/http_exchange.h"
#include "core/json.h"
#include "core/room_settings.h"
#include "providers/deepseek_reply.h"
#include "providers/model_tool_rounds.h"
#include "room_context/policy/room_conversation.h"
#include "room_context/wire/chat_headers.h"

#include <QCoro/QCoroAsyncGenerator>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace providers {

class TurnConnection;

// Time limits of a chat turn; tests shorten them.
struct LlmTimings
{
    // The whole turn, tools included.
    std::chrono::milliseconds turn{180000};
    // Until the head of a model answer.
    std::chrono::milliseconds head{30000};
    // Between two pieces of a model answer.
    std::chrono::milliseconds chunk{45000};
    // The official dashboard: its head and each piece of its body.
    std::chrono::milliseconds dashboard{15000};
    // Each piece of a refusal or of a failed official answer.
    std::chrono::milliseconds failureBody{10000};
    // Each piece of a whole JSON answer of DeepSeek.
    std::chrono::milliseconds deepseekJson{120000};
    // Between two code points of the offline demo reply.
    std::chrono::milliseconds demoPace{24};
};

// What one turn brings besides the settings, the earlier turns and the text: a new value for every
// call, so that no turn sees what another caller left on the shared client.
struct LlmTurnInput
{
    // Attached files of the turn (DeepSeek's records).
    core::Json files = core::Json::array();
    // The turn's picture {"dataUrl", ...}, or null.
    core::Json image;
    // The packed reference block of the turn.
    QString contextText;
    // A caller's own system prompt; when not empty it is the whole system prompt.
    QString systemPrompt;
    // The site's session cookie, exactly as the site client sends it.
    std::optional<QString> cookie;
    std::optional<QString> accountId;
    // Tool definitions that may be offered: [{"name", "description", "inputSchema"}].
    core::Json tools = core::Json::array();
    ModelToolRunner runTool;
    // Stops the turn's running tools; called when the turn is cancelled or runs out of time.
    std::function<void()> cancelTools;
    // Runs whenever the DeepSeek reply of the turn changes.
    std::function<void()> onChanged;
    // The earlier turns as messages and the window of them sent with the turn, as the caller
    // already worked them out (room_context::recentConversation); without it the client works
    // them out by the same function.
    std::optional<room_context::RecentConversation> conversation;
    // The structured agent: no extensions, card, plan or tools; the JSON format; larger limits.
    bool agentMode = false;
    // The largest visible reply of one turn, in UTF-16 units.
    qsizetype maxReplyChars = 200'000;
};

// A request to a chat model that its caller wrote in a form of its own, answered whole (the site
// guide's questions).
struct LlmExchange
{
    QUrl url;
    room_context::HeaderList headers;
    core::Json body;
    qint64 maxAnswerBytes = 1'048'576;
};

// The client through which every feature talks to a chat model. It runs one turn at a time: it
// chooses the connection (the site's official model service, the site's relay, DeepSeek's
// application extensions, or the provider directly), writes the system prompt and the history,
// sends the request, decodes the answer, runs the tool rounds the model asks for and resends a
// request a provider refused for an option it does not support. Only visible text reaches the
// caller, piece by piece. Everything runs on the thread that owns the client.
class LlmClient : public QObject
{
    Q_OBJECT

public:
    explicit LlmClient(LlmTimings timings = {}, core::NetworkManagerFactory networkFactory = {},
                       QObject *parent = nullptr);
    ~LlmClient() override;

    // The visible text of one turn's reply, piece by piece. The turn starts when the stream is
    // first read; it ends when the stream completes, fails with the turn's core::ApiFailure (or
    // one of its kinds; a format error of the chat address and a malformed answer have kinds of
    // their own), ends silently when the turn is cancelled, and ends with the connection closed
    // when the reader drops the stream. A new reply ends the running one.
    QCoro::AsyncGenerator<QString> reply(core::RoomSettings settings, QList<core::ChatTurn> history, QString text,
                                         LlmTurnInput input = {});

    // Sends one prepared request and reads its whole answer within the turn's time limit. Like a
    // turn, it ends the running one and is ended by the next or by cancel(); an exchange ended so
    // comes back as TransportFailed.
    QCoro::Task<core::HttpExchange> exchange(LlmExchange request);

    // Ends the running turn, if any: stops its tools and closes its connection.
    void cancel();

    // The metadata record of the last DeepSeek reply (the assistant side of the turn's details).
    const std::optional<core::Json> &assistant() const { return m_assistant; }
    // The DeepSeek reply of the running or the last turn.
    std::shared_ptr<const DeepseekReply> deepseekReply() const { return m_deepseekReply; }
    // "<chat endpoint>:<model>" of the providers that refused the JSON output format.
    const QSet<QString> &jsonModeRefused() const { return m_jsonModeRefused; }
    qint64 generation() const { return m_generation; }

private:
    struct Turn;
    QCoro::AsyncGenerator<QString> demo(qint64 generation);

    LlmTimings m_timings;
    core::NetworkManagerFactory m_networkFactory;
    std::optional<core::Json> m_assistant;
    std::shared_ptr<DeepseekReply> m_deepseekReply;
    QSet<QString> m_jsonModeRefused;
    qint64 m_generation = 0;
    std::shared_ptr<TurnConnection> m_connection;
    // The running turn's own.
    std::function<void()> m_cancelTools;
};

} // namespace providers
