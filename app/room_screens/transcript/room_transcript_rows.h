#pragma once

#include "core/chat_turn.h"
#include "room_screens/transcript/room_reply_presentation.h"

#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace room_screens {

class RoomMessageCache;
class RoomTranscriptIndex;

// Declaration order is the order of a turn's rows.
enum class RoomTranscriptRowKind { Image, Question, Reply, Actions, Pending };

// One row of the transcript. Rows are built once and handed out by pointer, so a row found
// again after the list changed is the same row.
struct RoomTranscriptRow
{
    core::ChatTurn turn;
    RoomTranscriptRowKind kind;
    // Reply rows only (0, 0, false and "markdown" otherwise).
    int part = 0;
    int partCount = 0;
    bool rich = false;
    QString format = QStringLiteral("markdown");
};

// Finds a row again after the list changed; unique within one turn list.
struct RoomTranscriptRowKey
{
    RoomTranscriptRowKind kind;
    int part = 0;
    QString turn;

    bool operator==(const RoomTranscriptRowKey &) const = default;
    static RoomTranscriptRowKey of(const RoomTranscriptRow &row) { return {row.kind, row.part, row.turn.id()}; }
};

size_t qHash(const RoomTranscriptRowKey &key, size_t seed = 0);

// Expands a turn list into rows lazily, only as far as a scrolling list asks, and keeps the rows
// of the unchanged first turns when the list is replaced. Invariant: rows() holds exactly the
// rows of the first expanded() turns, turn k's rows lying from turnStarts()[k] up to
// turnStarts()[k + 1].
class RoomTranscriptRows
{
public:
    RoomTranscriptRows(RoomTranscriptIndex &index, bool reversed);

    bool reversed() const { return m_reversed; }
    const QList<core::ChatTurn> &turns() const { return m_turns; }
    const std::vector<std::shared_ptr<const RoomTranscriptRow>> &rows() const { return m_rows; }
    const QList<int> &turnStarts() const { return m_turnStarts; }
    const QHash<RoomTranscriptRowKey, int> &keys() const { return m_keys; }
    int expanded() const { return m_expanded; }

    // The row at index, expanding further turns as needed; null when the turns run out first.
    const RoomTranscriptRow *rowAt(int index);
    void complete();
    // Idle work: one slice of preparing the presentation of the next turn, among the first `turns`
    // not expanded yet, so that expanding it later costs little. False when none is left.
    bool prepareAhead(int turns);
    // The number of rows once every turn is expanded; none before that.
    std::optional<int> completeRowCount() const;
    // The index of the row with key, or none.
    std::optional<int> indexOf(const RoomTranscriptRowKey &key) const;

    // Takes a new turn list and keeps the rows of the longest prefix of identical turns (the same
    // record, not an equal one) among those already expanded.
    void update(QList<core::ChatTurn> turns);
    void clear();

private:
    void expandNext();

    RoomTranscriptIndex &m_index;
    const bool m_reversed;
    QList<core::ChatTurn> m_turns;
    std::vector<std::shared_ptr<const RoomTranscriptRow>> m_rows;
    QList<int> m_turnStarts{0};
    QHash<RoomTranscriptRowKey, int> m_keys;
    int m_expanded = 0;
    // Turns before this one have their presentations prepared (or expanded).
    int m_prepared = 0;
};

// The two row lists a chat view scrolls: history (the turns there when it opened, newest first,
// growing upward) and recent (the turns arriving since, oldest first), with the presentation
// lookup both share.
class RoomTranscriptIndex
{
public:
    explicit RoomTranscriptIndex(RoomMessageCache &cache);
    ~RoomTranscriptIndex();

    RoomMessageCache &cache() const { return m_cache; }
    RoomTranscriptRows &history();
    RoomTranscriptRows &recent();

    // Splits turns in one pass, keeping their order: isHistory's turns go to history (reversed),
    // the others to recent.
    void update(const QList<core::ChatTurn> &turns, const std::function<bool(const core::ChatTurn &)> &isHistory);
    // The presentation of the turn's reply. Consecutive rows of one reply ask with the same turn
    // record and skip the cache lookup.
    std::shared_ptr<const RoomReplyPresentation> presentation(const core::ChatTurn &turn);
    void clear();

private:
    RoomMessageCache &m_cache;
    std::unique_ptr<RoomTranscriptRows> m_history;
    std::unique_ptr<RoomTranscriptRows> m_recent;
    std::optional<core::ChatTurn> m_memoTurn;
    std::shared_ptr<const RoomReplyPresentation> m_memo;
};

} // namespace room_screens
