#pragma once

#include "core/chat_turn.h"
#include "core/json.h"

#include <QList>
#include <QString>

namespace room_context {

// Characters of recent conversation sent with each turn, by the chat endpoint's protocol.
inline constexpr int kRecentConversationBudget = 6000;
inline constexpr int kRecentConversationOllamaBudget = 4000;

// The budget of the recent conversation for a chat protocol (room_context::roomProtocol): Ollama's
// models get less, their context windows being smaller.
int recentConversationBudget(const QString &protocol);

// The earlier turns as messages, converted once per turn for the recent conversation, the world
// book and the dialogue plan: per turn the user's text and the answer, each with "turnId", the
// answer with "createdAt" and "opener" = true when no user text asked for it.
core::Json conversationMessages(const QList<core::ChatTurn> &turns);

// The messages without the empty user texts of opening lines: what the dialogue plan counts.
core::Json askedMessages(const core::Json &messages);

// The earlier turns of one chat turn, worked out once and handed on: every message, and the
// stretch of them sent with the turn.
struct RecentConversation
{
    // conversationMessages of the earlier turns.
    core::Json messages = core::Json::array();
    // selectRecentRoomConversation of them within the protocol's budget.
    core::Json window = core::Json::array();
};

// The recent conversation of a turn on a chat endpoint speaking protocol (roomProtocol).
RecentConversation recentConversation(const QList<core::ChatTurn> &turns, const QString &protocol);

// The stretch of recent conversation that goes with a turn. history is a list of message maps
// ("role", "content", "turnId", and "opener" = true or "true" on a companion's opening line), oldest
// first. Walks back from the newest message keeping each user message with its answer, stops at
// 12 messages or when the next older exchange no longer fits the budget (UTF-16 units, clamped
// to 500..30,000; 0 means 6,000), and shortens over-long texts by cutting out their middle.
// Returns new maps with exactly "role", "content" and "turnId", oldest first.
core::Json selectRecentRoomConversation(const core::Json &history, int budget = kRecentConversationBudget);

} // namespace room_context
