#pragma once

#include "core/json.h"

#include <QtGlobal>

#include <map>
#include <optional>
#include <vector>

namespace community {

// One stored message and a stamp that changes whenever the stored object does, so a view
// redraws only what changed.
struct ChatroomEntry
{
    core::Json message;
    quint64 revision = 0;
};

// The messages of one channel as the feeds deliver them: snapshots and single messages merged
// by their integer ids, anything without one ignored. Knows nothing of requests or drafts, so
// the packets alone decide what it holds.
class ChatroomMessages
{
public:
    const std::map<qint64, ChatroomEntry> &entries() const { return m_entries; }
    // The stored ids, ascending.
    const std::vector<qint64> &ids() const { return m_ids; }
    bool contains(qint64 id) const { return m_entries.contains(id); }
    bool hasOlder() const { return m_hasOlder; }
    void setHasOlder(bool older) { m_hasOlder = older; }

    // Empty, and the next snapshot counts as the first.
    void clear();
    // The first snapshot, or one after a gap, replaces what it covers; newer messages stay.
    // Answers the ids of the messages it marked removed.
    std::vector<qint64> applySnapshot(const core::Json &packet);
    // Stores a message with an integer id (replacing the stored one); a removed message also
    // drops the quote of every reply to it. Answers its id when the message is marked removed.
    std::optional<qint64> merge(const core::Json &message);

private:
    void store(qint64 id, core::Json message);
    void eraseUpTo(qint64 bound);

    std::map<qint64, ChatroomEntry> m_entries;
    std::vector<qint64> m_ids;
    quint64 m_revision = 0;
    bool m_hasOlder = false;
    bool m_loaded = false;
};

} // namespace community
