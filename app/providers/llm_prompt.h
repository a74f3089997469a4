#pragma once

#include "core/chat_turn.h"
#include "core/json.h"
#include "core/room_settings.h"

#include <QList>
#include <QString>

#include <optional>

namespace providers {

// What the room's own system prompt of one turn is made of.
struct LlmPromptInput
{
    // The earlier turns as room_context::conversationMessages gives them.
    core::Json messages = core::Json::array();
    QString userText;
    std::optional<QString> accountId;
    // The packed reference block of the turn.
    QString contextText;
    // The structured agent leaves out the card, the dialogue plan and the refusal instruction.
    bool agentMode = false;
    // Tools are offered to the model this turn.
    bool toolRule = false;
};

// The room's system prompt: the persona, the character card, the option "systemPrompt", the chat
// protocol, the reference block, the dialogue plan, the refusal instruction and the tool rule,
// the empty ones left out, joined with blank lines. Throws the card's core::FormatError for an
// unusable site address.
QString llmSystemPrompt(const core::RoomSettings &settings, const LlmPromptInput &input);

// The recent conversation sent with a turn: the messages of window (the chosen stretch of the
// earlier turns, room_context::selectRecentRoomConversation) as {"role", "content"}, with
// "deepseek" (the turn's record for that role, or null) when the DeepSeek extensions are on.
core::Json llmHistory(const QList<core::ChatTurn> &turns, const core::Json &window, bool deepseek);

} // namespace providers
