#pragma once

#include "core/async.h"
#include "core/chat_turn.h"
#include "core/http_exchange.h"
#include "core/json.h"
#include "providers/llm_client.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace core {
class Session;
}

namespace games {

// The chat beside the board: one exchange at a time with the room's chat model, which sees the
// board as JSON next to what the user wrote. The history (the last eight exchanges) lives as
// long as the page and is dropped by a new game and by any change of the room's scope or
// settings, which also ends a reply under way.
class GomokuChat : public QObject
{
    Q_OBJECT

public:
    static constexpr qsizetype kHistoryLimit = 8;
    static constexpr qsizetype kReplyLimit = 2400;
    static const QString kFallbackFailure;
    static const QString kGamePrompt;

    // openPath follows a site path (the room settings when no model is set up).
    GomokuChat(core::Session &room, std::function<void(const QString &path)> openPath,
               providers::LlmTimings timings = {}, core::NetworkManagerFactory networkFactory = {},
               QObject *parent = nullptr);
    ~GomokuChat() override;

    // Sends the trimmed input with the board; nothing for an empty input or while a reply runs.
    // Without a usable model (demo mode, no model name) opens the room settings instead.
    void send(const QString &input, const core::Json &board);
    // Ends the reply under way; what arrived stays on screen and no exchange is recorded.
    void stop();
    // For a new game: ends the reply, forgets the history and the reply; the error stays.
    void reset();

    const QString &reply() const { return m_reply; }
    const QString &error() const { return m_error; }
    bool isChatting() const { return m_chatting; }
    const QList<core::ChatTurn> &history() const { return m_history; }
    // The scope and the settings as text: a change of either starts the chat afresh.
    QString identity() const;

signals:
    void changed();
    // An exchange ended and went into the history.
    void recorded();

private:
    QCoro::Task<void> exchange(qint64 generation, QString identity, QString message);
    void roomChanged();
    void cancel();

    core::Session &m_room;
    std::function<void(const QString &path)> m_openPath;
    // Shared with the exchange under way, so a reply that ends after the page has gone still
    // ends on a live client.
    std::shared_ptr<providers::LlmClient> m_llm;
    QString m_identity;
    QString m_reply;
    QString m_error;
    bool m_chatting = false;
    qint64 m_generation = 0;
    QList<core::ChatTurn> m_history;
    core::AliveGuard m_alive;
};

} // namespace games
