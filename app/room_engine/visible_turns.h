#pragma once

#include "core/chat_turn.h"
#include "core/date_time_value.h"

#include <QList>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>

namespace room_engine {

// The turns the transcript shows. Its inputs are immutable and replaced on every change, so the
// list made for one set of inputs is kept, by their identity, until one of them is replaced.
class VisibleTurns
{
public:
    using Turns = std::shared_ptr<const QList<core::ChatTurn>>;
    using TurnIds = std::shared_ptr<const QSet<QString>>;

    // The history itself when there is neither a conversation window (sessionStart) nor a shared
    // turn; otherwise the shared turn followed by the history turns that the window keeps: those
    // not hidden and created at or after sessionStart.
    const QList<core::ChatTurn> &of(const Turns &history, const std::optional<core::DateTimeValue> &sessionStart,
                                    const std::optional<core::ChatTurn> &sharedTurn, const TurnIds &hidden);

private:
    struct Key
    {
        const void *history = nullptr;
        qsizetype length = 0;
        std::optional<core::DateTimeValue> sessionStart;
        const void *sharedTurn = nullptr;
        const void *hidden = nullptr;
        bool operator==(const Key &) const = default;
    };

    std::optional<Key> m_key;
    QList<core::ChatTurn> m_turns;
};

} // namespace room_engine
