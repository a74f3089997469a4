/*
 * Keeps a chat's turns as two lists of rows that grow on demand. RoomTranscriptIndex::update()
 * splits the turns between the lists; rowAt() then expands turn after turn until the wanted index
 * exists, and each expansion gets its reply's presentation through the index from the message
 * cache. The rows, their keys, the turn starts and the expanded count describe the same leading
 * turns, so they have to change together.
 */
#include "room_screens/transcript/room_transcript_rows.h"

#include "room_screens/transcript/room_message_cache.h"

#include <algorithm>
#include <limits>

namespace room_screens {

size_t qHash(const RoomTranscriptRowKey &key, size_t seed)
{
    return qHashMulti(seed, int(key.kind), key.part, key.turn);
}

RoomTranscriptRows::RoomTranscriptRows(RoomTranscriptIndex &index, bool reversed) : m_index(index), m_reversed(reversed) {}

const RoomTranscriptRow *RoomTranscriptRows::rowAt(int index)
{
    // A negative index expands nothing and yields null.
    while (index >= int(m_rows.size()) && m_expanded < m_turns.size())
        expandNext();
    return index >= 0 && index < int(m_rows.size()) ? m_rows[size_t(index)].get() : nullptr;
}

// Needs a turn that is not expanded yet. A turn with a question, a three-part reply and neither
// image nor pending state gives five rows: Question, Reply 0 to 2, Actions. If ten rows were there
// before, 15 is appended to the turn starts.
void RoomTranscriptRows::expandNext()
{
    const core::ChatTurn turn = m_turns.at(m_expanded);
    ++m_expanded;
    const auto presentation = m_index.presentation(turn);

    std::vector<std::shared_ptr<const RoomTranscriptRow>> built;
    const auto add = [&](RoomTranscriptRowKind kind, int part = 0, int partCount = 0, bool rich = false,
                         QString format = QStringLiteral("markdown")) {
        built.push_back(std::make_shared<const RoomTranscriptRow>(
            RoomTranscriptRow{turn, kind, part, partCount, rich, std::move(format)}));
    };
    if (turn.image())
        add(RoomTranscriptRowKind::Image);
    if (!turn.user().isEmpty())
        add(RoomTranscriptRowKind::Question);
    const int parts = int(presentation->parts.size());
    for (int part = 0; part < parts; ++part)
        add(RoomTranscriptRowKind::Reply, part, parts, presentation->rich, presentation->format);
    add(RoomTranscriptRowKind::Actions);
    if (turn.isPending())
        add(RoomTranscriptRowKind::Pending);
    // The reversed list runs from newest to oldest, so a turn's own rows must run backwards too,
    // Actions before the reply and the question last.
    if (m_reversed)
        std::reverse(built.begin(), built.end());

    for (auto &row : built) {
        // The key takes the size before the push, which is the index the row is about to get.
        m_keys.insert(RoomTranscriptRowKey::of(*row), int(m_rows.size()));
        m_rows.push_back(std::move(row));
    }
    m_turnStarts.append(int(m_rows.size()));
}

void RoomTranscriptRows::complete()
{
    // No list reaches this index, so the loop in rowAt() ends only when the turns run out.
    rowAt(std::numeric_limits<int>::max());
}

bool RoomTranscriptRows::prepareAhead(int turns)
{
    // Scrolling may have expanded turns past the prepared mark. With 4 expanded, 10 turns in the
    // list and 3 asked for, the work covers turns 4 to 6 and stops at 7.
    m_prepared = std::max(m_prepared, m_expanded);
    const int end = std::min(m_expanded + turns, int(m_turns.size()));
    if (m_prepared >= end)
        return false;
    // Until prepareReply() returns true the mark stays, and the next call continues with the same
    // reply.
    if (m_index.cache().prepareReply(m_turns.at(m_prepared).assistant()))
        ++m_prepared;
    return true;
}

std::optional<int> RoomTranscriptRows::completeRowCount() const
{
    if (m_expanded < m_turns.size())
        return std::nullopt;
    return int(m_rows.size());
}

std::optional<int> RoomTranscriptRows::indexOf(const RoomTranscriptRowKey &key) const
{
    const auto found = m_keys.constFind(key);
    if (found == m_keys.cend())
        return std::nullopt;
    return *found;
}

void RoomTranscriptRows::update(QList<core::ChatTurn> turns)
{
    const int limit = std::min(m_expanded, int(turns.size()));
    int prefix = 0;
    while (prefix < limit && turns.at(prefix).sameRecord(m_turns.at(prefix)))
        ++prefix;

    // The turn starts hold one entry more than there are expanded turns, so this is valid even
    // when all of them are kept. With starts 0, 5, 8, 12 and a prefix of 2, rows 8 to 11 go. Their
    // keys are read from the rows and must be removed before the rows are.
    const int start = m_turnStarts.at(prefix);
    for (int row = start; row < int(m_rows.size()); ++row)
        m_keys.remove(RoomTranscriptRowKey::of(*m_rows[size_t(row)]));
    m_rows.resize(size_t(start));
    m_turnStarts.resize(prefix + 1);
    m_expanded = prefix;
    m_prepared = std::min(m_prepared, prefix);
    m_turns = std::move(turns);
}

void RoomTranscriptRows::clear()
{
    m_turns.clear();
    m_rows.clear();
    m_keys.clear();
    // The leading zero has to stay: expandNext() appends only the end of a turn, and update()
    // reads the first entry even for an empty list.
    m_turnStarts = {0};
    m_expanded = 0;
    m_prepared = 0;
}

RoomTranscriptIndex::RoomTranscriptIndex(RoomMessageCache &cache) : m_cache(cache) {}

RoomTranscriptIndex::~RoomTranscriptIndex() = default;

RoomTranscriptRows &RoomTranscriptIndex::history()
{
    if (!m_history)
        m_history = std::make_unique<RoomTranscriptRows>(*this, true);
    return *m_history;
}

RoomTranscriptRows &RoomTranscriptIndex::recent()
{
    if (!m_recent)
        m_recent = std::make_unique<RoomTranscriptRows>(*this, false);
    return *m_recent;
}

void RoomTranscriptIndex::update(const QList<core::ChatTurn> &turns,
                                 const std::function<bool(const core::ChatTurn &)> &isHistory)
{
    QList<core::ChatTurn> older;
    QList<core::ChatTurn> newer;
    for (const core::ChatTurn &turn : turns)
        (isHistory(turn) ? older : newer).append(turn);
    std::reverse(older.begin(), older.end());
    history().update(std::move(older));
    recent().update(std::move(newer));
}

std::shared_ptr<const RoomReplyPresentation> RoomTranscriptIndex::presentation(const core::ChatTurn &turn)
{
    if (m_memoTurn && m_memoTurn->sameRecord(turn))
        return m_memo;
    m_memo = m_cache.reply(turn.assistant());
    m_memoTurn = turn;
    return m_memo;
}

void RoomTranscriptIndex::clear()
{
    // The lists are emptied but not destroyed, so references from history() and recent() stay
    // valid.
    if (m_history)
        m_history->clear();
    if (m_recent)
        m_recent->clear();
    m_memoTurn.reset();
    m_memo.reset();
}

} // namespace room_screens
