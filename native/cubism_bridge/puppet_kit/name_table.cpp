/*
 * Keeps one Name per distinct text in a list sorted by text, so that both lookups are binary
 * searches. The table owns each Name and its zero-ended copy of the text, and frees them together,
 * so a Name pointer is good only as long as the table.
 */
#include "name_table.h"

#include <algorithm>
#include <cstring>

namespace puppet_kit {

namespace {

struct ByText
{
    bool operator()(const Name *name, std::string_view text) const { return name->text() < text; }
};

} // namespace

NameTable::~NameTable()
{
    for (Name *name : m_sorted) {
        // The text goes first, since its address is read from the Name.
        kitDeallocate(const_cast<char *>(name->text().data()));
        kitDelete(name);
    }
}

const Name *NameTable::find(std::string_view text) const
{
    auto it = std::lower_bound(m_sorted.begin(), m_sorted.end(), text, ByText{});
    return it != m_sorted.end() && (*it)->text() == text ? *it : nullptr;
}

const Name *NameTable::intern(std::string_view text)
{
    if (text.empty() || text.size() > kMaxLength)
        return nullptr;
    auto it = std::lower_bound(m_sorted.begin(), m_sorted.end(), text, ByText{});
    if (it != m_sorted.end() && (*it)->text() == text)
        return *it;

    // Reserve the slot first so that a failure below leaves nothing half-inserted.
    const auto position = it - m_sorted.begin();
    m_sorted.reserve(m_sorted.size() + 1);
    char *copy = static_cast<char *>(kitAllocate(text.size() + 1));
    std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    Name *name = nullptr;
    try {
        name = kitNew<Name>(Name(copy, text.size()));
    } catch (...) {
        kitDeallocate(copy);
        throw;
    }
    // An index, because reserve may have moved the storage; with room reserved, this insert needs
    // no memory.
    m_sorted.insert(m_sorted.begin() + position, name);
    return name;
}

} // namespace puppet_kit
