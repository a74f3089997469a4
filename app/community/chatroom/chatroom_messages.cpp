/*
 * Holds one channel's messages in a map by id beside a sorted vector of the same ids; store and
 * eraseUpTo change both together. A snapshot first settles whether it joins what is held, then
 * goes through merge message by message.
 */
#include "community/chatroom/chatroom_messages.h"

#include <algorithm>
#include <limits>

namespace community {

using core::Json;

namespace {

std::optional<qint64> integerId(const Json &message)
{
    const Json &id = core::jsonMember(message, "id");
    // A larger unsigned value would turn negative when read as qint64.
    if (id.is_number_unsigned() && id.get<quint64>() > quint64(std::numeric_limits<qint64>::max()))
        return std::nullopt;
    if (id.is_number_integer())
        return id.get<qint64>();
    return std::nullopt;
}

} // namespace

void ChatroomMessages::clear()
{
    m_entries.clear();
    m_ids.clear();
    // The revision counter runs on, so a message stored again after clearing gets a new stamp.
    m_hasOlder = false;
    m_loaded = false;
}

std::vector<qint64> ChatroomMessages::applySnapshot(const Json &packet)
{
    const Json messages = core::jsonRows(core::jsonMember(packet, "messages"));
    const bool older = core::isTrue(core::jsonMember(packet, "hasOlder"));
    const qint64 largest = m_entries.empty() ? 0 : m_entries.rbegin()->first;
    const std::optional<qint64> firstId = messages.empty() ? std::nullopt : integerId(messages.front());
    // With 50 the largest stored id, a snapshot of 45 to 80 overlaps and is merged. One of 60 to
    // 80 with older messages behind it leaves a gap, so everything up to 80 is dropped first.
    const bool continues = messages.empty() || !older || !firstId || largest >= *firstId;
    if (!(m_loaded && continues)) {
        const std::optional<qint64> lastId = messages.empty() ? std::optional<qint64>(0) : integerId(messages.back());
        eraseUpTo(lastId.value_or(0));
        m_hasOlder = older;
        m_loaded = true;
    }
    std::vector<qint64> removed;
    for (const Json &message : messages) {
        if (const std::optional<qint64> id = merge(message))
            removed.push_back(*id);
    }
    return removed;
}

std::optional<qint64> ChatroomMessages::merge(const Json &message)
{
    const std::optional<qint64> id = integerId(message);
    if (!id)
        return std::nullopt;
    store(*id, message);
    if (!core::isTrue(core::jsonMember(message, "removed")))
        return std::nullopt;
    for (auto &stored : m_entries) {
        ChatroomEntry &entry = stored.second;
        const Json &replyTo = core::jsonMember(entry.message, "replyTo");
        if (replyTo.is_number_integer() && replyTo.get<qint64>() == *id && !core::jsonMember(entry.message, "quote").is_null()) {
            entry.message["quote"] = nullptr;
            // The reply's own JSON changed, so it needs a new stamp to be redrawn.
            entry.revision = ++m_revision;
        }
    }
    return id;
}

void ChatroomMessages::store(qint64 id, Json message)
{
    const bool inserted = m_entries.insert_or_assign(id, ChatroomEntry{std::move(message), ++m_revision}).second;
    if (!inserted)
        return;
    // New messages mostly arrive in order and are appended; a late one is inserted at its sorted
    // place.
    if (m_ids.empty() || m_ids.back() < id)
        m_ids.push_back(id);
    else
        m_ids.insert(std::lower_bound(m_ids.begin(), m_ids.end(), id), id);
}

void ChatroomMessages::eraseUpTo(qint64 bound)
{
    m_entries.erase(m_entries.begin(), m_entries.upper_bound(bound));
    m_ids.erase(m_ids.begin(), std::upper_bound(m_ids.begin(), m_ids.end(), bound));
}

} // namespace community
