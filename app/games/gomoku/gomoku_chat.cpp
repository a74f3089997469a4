/*
 * Runs the chat about the game as a coroutine that streams the model's reply into m_reply and
 * emits changed() after each piece. A send takes a new m_generation; the exchange keeps that
 * number and compares it each time it resumes, so stopping, a new game or a change of room makes
 * it end without touching newer state. Only a reply that reaches its end enters m_history, which
 * goes along with the next message.
 */
#include "games/gomoku/gomoku_chat.h"

#include "core/failures.h"
#include "core/random_ids.h"
#include "core/session.h"
#include "core/site/site_client.h"
#include "core/text_measure.h"
#include "games/gomoku/games_logging.h"
#include "room_context/reference/room_reference.h"

#include <QDateTime>

namespace games {

const QString GomokuChat::kFallbackFailure = QStringLiteral("对话暂时不可用，棋局仍可继续");
// Names the same JSON keys, board and userText, that send() writes; renaming one side alone leaves
// the model with instructions that don't fit its input.
const QString GomokuChat::kGamePrompt = QStringLiteral(
    "\n【月下五子棋】你坐在用户对面陪他下棋。每轮输入 JSON 的 board 是实际盘面，userText 才是用户的话。"
    "落子和胜负由程序确定，不声称改变棋局，不编造落点。简短自然回应，一至三句，不输出思考、动作或 JSON。");

GomokuChat::GomokuChat(core::Session &room, std::function<void(const QString &path)> openPath,
                       providers::LlmTimings timings, core::NetworkManagerFactory networkFactory, QObject *parent)
    : QObject(parent), m_room(room), m_openPath(std::move(openPath)), m_llm(std::make_shared<providers::LlmClient>(timings, std::move(networkFactory)))
{
    // Taken before the signals are connected, so that the first one has something to compare with.
    m_identity = identity();
    for (auto signal : {&core::Session::settingsChanged, &core::Session::scopeChanged})
        connect(&m_room, signal, this, &GomokuChat::roomChanged);
}

GomokuChat::~GomokuChat()
{
    // The exchange may still resume after this; it then finds its alive token false and leaves the
    // members alone.
    m_llm->cancel();
}

QString GomokuChat::identity() const
{
    return m_room.scope() + u':' + core::jsonDumpText(m_room.settings().toJson());
}

void GomokuChat::send(const QString &input, const core::Json &board)
{
    const QString text = core::trimmedWhiteSpace(input);
    if (text.isEmpty() || m_chatting)
        return;
    const core::RoomSettings &settings = m_room.settings();
    // Returns before any state is touched, so an earlier reply stays as it was.
    if (settings.demo || settings.model.isEmpty()) {
        if (m_openPath)
            m_openPath(QStringLiteral("/room/settings"));
        return;
    }
    const qint64 generation = ++m_generation;
    m_chatting = true;
    m_reply.clear();
    m_error.clear();
    core::Json message = core::Json::object();
    message["event"] = "chat";
    message["board"] = board;
    message["userText"] = core::toUtf8(text);
    emit changed();
    core::runDetached(exchange(generation, m_identity, core::jsonDumpText(message)), warnGomokuFailure);
}

QCoro::Task<void> GomokuChat::exchange(qint64 generation, QString identity, QString message)
{
    const core::AliveToken alive = m_alive.token();
    const std::shared_ptr<providers::LlmClient> llm = m_llm;
    // The order matters: alive is tested first, and when it is false the members behind this are
    // not read.
    const auto current = [&] { return alive && m_generation == generation && this->identity() == identity; };
    const std::optional<core::Account> &account = m_room.account();
    providers::LlmTurnInput input{
        .systemPrompt = room_context::RoomReference::text("chatPersona") + kGamePrompt,
        .cookie = m_room.siteClient().cookie(),
        .accountId = account && !m_room.isExpired() ? std::optional<QString>(account->id) : std::nullopt,
        .maxReplyChars = kReplyLimit};
    try {
        QCoro::AsyncGenerator<QString> stream = llm->reply(m_room.settings(), m_history, message, std::move(input));
        auto piece = co_await stream.begin();
        // Needed after every co_await, since the page may have gone or the chat been stopped while
        // it waited.
        if (!current())
            co_return;
        while (piece != stream.end()) {
            m_reply += *piece;
            emit changed();
            co_await ++piece;
            if (!current())
                co_return;
        }
        // The user side keeps the whole JSON message, so later turns still show the model the
        // board as it was then.
        m_history.append(core::ChatTurn({.id = core::newTurnId(),
                                         .user = message,
                                         .assistant = m_reply,
                                         .createdAt = core::DateTimeValue::fromQDateTime(QDateTime::currentDateTime()),
                                         .pending = false,
                                         .memoryEnabled = true,
                                         .memorySource = QStringLiteral("cloud")}));
        // With eight exchanges kept, the ninth pushes out the oldest.
        while (m_history.size() > kHistoryLimit)
            m_history.removeFirst();
        m_chatting = false;
        emit changed();
        emit recorded();
        co_return;
    } catch (...) {
        // An exchange already given up must not show its failure, which may be no more than the
        // result of the cancelling.
        if (alive && m_generation == generation)
            m_error = core::failureMessage(std::current_exception(), kFallbackFailure, core::ShownFailures::Api);
    }
    if (!alive || m_generation != generation)
        co_return;
    m_chatting = false;
    emit changed();
}

void GomokuChat::cancel()
{
    // Leaves m_chatting to the callers: an exchange with an old generation returns without
    // clearing it, and send() would then refuse further input.
    m_llm->cancel();
    ++m_generation;
}

void GomokuChat::stop()
{
    cancel();
    m_chatting = false;
    emit changed();
}

void GomokuChat::reset()
{
    cancel();
    m_history.clear();
    m_chatting = false;
    m_reply.clear();
    emit changed();
}

void GomokuChat::roomChanged()
{
    const QString now = identity();
    // A signal that leaves scope and settings text the same must not cost the user the history.
    if (now == m_identity)
        return;
    m_identity = now;
    cancel();
    m_history.clear();
    m_reply.clear();
    m_error.clear();
    m_chatting = false;
    emit changed();
}

} // namespace games

#include "moc_gomoku_chat.cpp"
