#pragma once

#include "kit_memory.h"

#include <string_view>

namespace puppet_kit {

// An interned name: the same text always gives the same object, so names compare by address.
class Name
{
public:
    std::string_view text() const { return {m_text, m_length}; }

private:
    friend class NameTable;
    Name(const char *text, std::size_t length) : m_text(text), m_length(length) {}
    const char *m_text;
    std::size_t m_length;
};

class NameTable
{
public:
    static constexpr std::size_t kMaxLength = 255;

    NameTable() = default;
    ~NameTable();
    NameTable(const NameTable &) = delete;
    NameTable &operator=(const NameTable &) = delete;

    // Null for an empty text or one longer than kMaxLength; such a name matches nothing.
    const Name *intern(std::string_view text);
    // Null when the text was never interned; never allocates.
    const Name *find(std::string_view text) const;
    std::size_t size() const { return m_sorted.size(); }

private:
    KitVector<Name *> m_sorted;
};

} // namespace puppet_kit
