#pragma once

#include "core/json.h"

#include <QList>
#include <QString>

namespace room_context {

// One included line of a packed reference block: which source it came from and how much of the
// item's content went in. Lengths count UTF-16 units.
struct RoomContextTrace
{
    QString source;
    QString id;
    qsizetype includedChars = 0;
    qsizetype originalChars = 0;

    bool isTruncated() const { return includedChars < originalChars; }
    core::Json toJson() const;

    bool operator==(const RoomContextTrace &) const = default;
};

// The reference block of one turn: a fixed preamble and one compact JSON line per included
// item, never longer than maxChars.
class RoomContextPack
{
public:
    RoomContextPack(QString text, QList<RoomContextTrace> trace, int maxChars);

    const QString &text() const { return m_text; }
    const QList<RoomContextTrace> &trace() const { return m_trace; }
    int maxChars() const { return m_maxChars; }
    qsizetype usedChars() const { return m_text.size(); }

    core::Json toJson() const;

private:
    QString m_text;
    QList<RoomContextTrace> m_trace;
    int m_maxChars;
};

// The fixed opening of every non-empty block (254 UTF-16 units).
const QString &roomContextPreamble();

// Packs the sources of a turn ("time", "environment", "memories", "relationship", "knowledge",
// "toolResults", "personaMemories", "growth", "site"; other keys are ignored) under per-item
// and per-section limits and the budget in characters. A budget of 0 or less means 8000; the
// result is clamped to 800..20000.
RoomContextPack packRoomContext(const core::Json &sources, int budget);

} // namespace room_context
