#pragma once

#include "core/clock.h"
#include "core/json.h"

#include <QString>

namespace room_context {

// The data-driven dialogue policy: fixed text patterns of the reference data's "dialoguePolicy"
// classify the new message and the earlier turns, a small conversation state is derived again
// from the history on every call, and a plan of conversational guidance is written from the
// policy's own texts. Also decides the local refusals. Holds no state; every pattern is matched
// anywhere in the text, case-insensitively, in Unicode mode; lengths count UTF-16 units.
//
// A history is a list of message maps: "role" ("user"/"assistant"), "content", "turnId" and
// optionally "pending", "failed", "opener" (bools) and "createdAt" (time text).
class RoomDialogue
{
public:
    // A copy of the policy object.
    static core::Json policy();

    // One boolean per signal name, in policy order, then "topic" (a topic id or "").
    static core::Json signalsOf(const QString &text);
    static bool matches(const QString &pattern, const QString &text);
    // The value's text with control characters blanked, trimmed and cut to "maxTextChars".
    static QString bounded(const core::Json &value);

    // Completed turns ("id", "user", "assistant", "createdAt") of the last "maxMessages" messages.
    static core::Json completedTurns(const core::Json &history);
    // "question", "opening" and "patterns" (stock-phrase names) of one reply.
    static core::Json evaluateReply(const QString &reply);
    // The conversation state; the tone lapses to neutral after "toneTtlMs" measured on clock.
    static core::Json deriveState(const core::Json &history, const core::Clock &clock = core::Clock::system());

    static QString act(const core::Json &textSignals);
    static QString tone(const core::Json &textSignals, const QString &previous);
    static QString advice(const core::Json &textSignals, const QString &previous);

    // The plan for the new message: act, tone, advice, wishes, topic, state and the prompt text.
    static core::Json plan(const core::Json &history, const QString &message,
                           const core::Clock &clock = core::Clock::system());

    // The local refusal for a message, or "" when it may go to the model. previousReply is the
    // assistant text of the last earlier turn; a bare follow-up right after a refusal is refused
    // again. The reply is in the language of the message.
    static QString refusalFor(const QString &message, const QString &previousReply);
    // What the room shows when the model provider itself refused.
    static QString providerRefusal(const QString &message);
    // The boundary paragraph for the room's system prompt.
    static QString refusalInstruction();
    // The text of a {"zh", "en", "ja"} reply object for the language of text.
    static QString localized(const core::Json &reply, const QString &text);
    // A copy of the "refusal" object.
    static core::Json boundary();
};

} // namespace room_context
