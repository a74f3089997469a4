/*
 * Builds and caches the list of turns to show, rebuilding it only when an input was replaced. The
 * returned reference points into history or m_turns, so it lasts only until the next call or the
 * release of history.
 */
#include "room_engine/visible_turns.h"

namespace room_engine {

const QList<core::ChatTurn> &VisibleTurns::of(const Turns &history,
                                              const std::optional<core::DateTimeValue> &sessionStart,
                                              const std::optional<core::ChatTurn> &sharedTurn, const TurnIds &hidden)
{
    if (!sessionStart && !sharedTurn) {
        m_key.reset();
        m_turns.clear();
        return *history;
    }
    // A turn's record is shared by its copies, so its address names the turn.
    const Key key{history.get(), history->size(), sessionStart, sharedTurn ? &sharedTurn->fields() : nullptr,
                  hidden.get()};
    if (m_key == key)
        return m_turns;

    QList<core::ChatTurn> turns;
    if (sharedTurn)
        turns.append(*sharedTurn);
    for (const core::ChatTurn &turn : *history) {
        // hidden is read only under a session start, so it may be null with a shared turn alone.
        if (sessionStart
            && (hidden->contains(turn.id())
                || turn.createdAt().microsecondsSinceEpoch() < sessionStart->microsecondsSinceEpoch()))
            continue;
        turns.append(turn);
    }
    m_turns = std::move(turns);
    m_key = key;
    return m_turns;
}

} // namespace room_engine
