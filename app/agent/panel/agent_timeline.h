#pragma once

#include "agent/base/agent_records.h"

#include <QHash>
#include <QList>
#include <QString>

namespace core {
class Clock;
}

namespace agent {

// The visible timeline of a session's events: hidden events (discarded, empty, "done") left
// out, and each tool start shown once, merged with its result when one came (the result's data
// wins, the time is now), and a step's lead-in text placed before the tool rows it introduces,
// also when the engine delivered it after them. The events themselves are not changed.
QList<AgentEvent> agentTimeline(const QList<AgentEvent> &events, const core::Clock &clock);

// Merged tool rows kept from one derivation of a session's timeline to the next: a tool start
// and result that are the same events as last time give the same row (with the time of that
// first merge), so redrawing a long session does not copy every tool's data again.
class AgentTimelineMerges
{
public:
    const AgentEvent &merged(const AgentEvent &start, const AgentEvent &result, const core::Clock &clock);
    // Drops the rows whose tool was not met since the last call.
    void sweep();

private:
    struct Merge
    {
        AgentEvent start;
        AgentEvent result;
        AgentEvent row;
        bool met = true;
    };
    QHash<QString, Merge> m_merges;
};

QList<AgentEvent> agentTimeline(const QList<AgentEvent> &events, const core::Clock &clock, AgentTimelineMerges &merges);

// The identity of a timeline row: "agent-event-" and the id, or for an event without one its
// type, "-" and its time in microseconds since the epoch.
QString agentRowKey(const AgentEvent &entry);

// What a tool row shows; the texts are catalogue keys, translated where they are drawn.
struct AgentToolRow
{
    enum class Mark { Running, Failed, Stopped, Done };

    QString label;
    // The first of the arguments' "path", "id" and "command", white space runs made one blank,
    // at most 160 characters and "…".
    QString detail;
    QString status;
    Mark mark = Mark::Done;

    // The label alone, or label " · " detail.
    QString title() const;
};

AgentToolRow agentToolRow(const AgentEvent &entry, bool busy);

// Whole minutes, ":", and two-digit seconds: 7 s "0:07", 4,503 s "75:03".
QString agentElapsedText(qint64 seconds);

// Whether the error line is shown below the timeline: unless an "error" entry says the same.
bool agentShowsErrorLine(const QString &error, const QList<AgentEvent> &timeline);

} // namespace agent
