/*
 * Stores an object's members in a vector and, past eight of them, their positions in an
 * open-addressed hash table beside it. Lookups by key end in indexOf(), which scans the vector or
 * probes the table. An append runs through added(), which enters one position or rebuilds the
 * table; construction from a range and erasing rebuild it through reindex(). Whoever changes
 * m_items must bring m_slots up to date before the next lookup, or keys resolve to wrong or
 * vanished members.
 */
#pragma once

#include <nlohmann/detail/meta/type_traits.hpp>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <new>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

namespace core {

// The object type of core::Json: members stay in insertion order, as in nlohmann::ordered_map, and
// behave the same (a repeated key keeps its first place; equality compares in order), but an
// object past a few members also keeps a hash index of its keys, so reading an object of n members
// costs O(n), not O(n^2).
// The index holds positions, which survive the member vector growing. Every change keeps it
// current and no reader ever builds it, so a shared const value may be read from several threads.
template<class Key, class T, class IgnoredLess = std::less<Key>,
         class Allocator = std::allocator<std::pair<const Key, T>>>
class JsonObjectMap
{
    template<class KeyType>
    using usable_key =
        nlohmann::detail::enable_if_t<nlohmann::detail::is_usable_as_key_type<std::equal_to<>, Key, KeyType>::value, int>;

public:
    using key_type = Key;
    using mapped_type = T;
    using Container = std::vector<std::pair<const Key, T>, Allocator>;
    using value_type = typename Container::value_type;
    using allocator_type = Allocator;
    using size_type = typename Container::size_type;
    using difference_type = typename Container::difference_type;
    using reference = typename Container::reference;
    using const_reference = typename Container::const_reference;
    using pointer = typename Container::pointer;
    using const_pointer = typename Container::const_pointer;
    using iterator = typename Container::iterator;
    using const_iterator = typename Container::const_iterator;
    using key_compare = std::equal_to<>;

    JsonObjectMap() = default;
    explicit JsonObjectMap(const Allocator &alloc)
        : m_items(alloc)
    {
    }
    // Members are taken as given, repeated keys included. Lookups then find the first of them, by
    // scan and by index alike, because place() runs in position order.
    template<class It>
    JsonObjectMap(It first, It last, const Allocator &alloc = Allocator())
        : m_items(first, last, alloc)
    {
        reindex();
    }
    JsonObjectMap(std::initializer_list<value_type> init, const Allocator &alloc = Allocator())
        : m_items(init, alloc)
    {
        reindex();
    }

    iterator begin() noexcept { return m_items.begin(); }
    iterator end() noexcept { return m_items.end(); }
    const_iterator begin() const noexcept { return m_items.begin(); }
    const_iterator end() const noexcept { return m_items.end(); }
    const_iterator cbegin() const noexcept { return m_items.cbegin(); }
    const_iterator cend() const noexcept { return m_items.cend(); }
    bool empty() const noexcept { return m_items.empty(); }
    size_type size() const noexcept { return m_items.size(); }
    // Positions are stored as 32-bit slots and the largest value marks an empty one, so 4294967295
    // members is the most the index can address.
    size_type max_size() const noexcept { return std::min<size_type>(m_items.max_size(), kNoMember); }

    void clear() noexcept
    {
        m_items.clear();
        m_slots.clear();
    }

    // When the key is already present, its stored value stays, value is not moved from and the
    // bool is false.
    std::pair<iterator, bool> emplace(const key_type &key, T &&value) { return emplaceKey(key, std::move(value)); }
    template<class KeyType, usable_key<KeyType> = 0>
    std::pair<iterator, bool> emplace(KeyType &&key, T &&value)
    {
        return emplaceKey(std::forward<KeyType>(key), std::move(value));
    }

    // A missing key is appended with a default T, null for Json. The reference may dangle after a
    // later append, since m_items can move its storage.
    T &operator[](const key_type &key) { return emplace(key, T{}).first->second; }
    template<class KeyType, usable_key<KeyType> = 0>
    T &operator[](KeyType &&key)
    {
        return emplace(std::forward<KeyType>(key), T{}).first->second;
    }
    const T &operator[](const key_type &key) const { return at(key); }
    template<class KeyType, usable_key<KeyType> = 0>
    const T &operator[](KeyType &&key) const
    {
        return at(std::forward<KeyType>(key));
    }

    T &at(const key_type &key) { return m_items[existing(key)].second; }
    template<class KeyType, usable_key<KeyType> = 0>
    T &at(KeyType &&key)
    {
        return m_items[existing(key)].second;
    }
    const T &at(const key_type &key) const { return m_items[existing(key)].second; }
    template<class KeyType, usable_key<KeyType> = 0>
    const T &at(KeyType &&key) const
    {
        return m_items[existing(key)].second;
    }

    iterator find(const key_type &key) { return iteratorAt(indexOf(key)); }
    template<class KeyType, usable_key<KeyType> = 0>
    iterator find(KeyType &&key)
    {
        return iteratorAt(indexOf(key));
    }
    const_iterator find(const key_type &key) const { return iteratorAt(indexOf(key)); }
    template<class KeyType, usable_key<KeyType> = 0>
    const_iterator find(KeyType &&key) const
    {
        return iteratorAt(indexOf(key));
    }

    size_type count(const key_type &key) const { return indexOf(key) == kNoMember ? 0 : 1; }
    template<class KeyType, usable_key<KeyType> = 0>
    size_type count(KeyType &&key) const
    {
        return indexOf(key) == kNoMember ? 0 : 1;
    }

    std::pair<iterator, bool> insert(value_type &&value) { return emplace(value.first, std::move(value.second)); }
    std::pair<iterator, bool> insert(const value_type &value)
    {
        if (const size_type at = indexOf(value.first); at != kNoMember)
            return {m_items.begin() + difference_type(at), false};
        m_items.push_back(value);
        added();
        return {std::prev(m_items.end()), true};
    }
    // Goes member by member through the single insert, so a repeated key is dropped, where the
    // range constructor would keep it.
    template<class InputIt,
             class = std::enable_if_t<std::is_convertible_v<typename std::iterator_traits<InputIt>::iterator_category,
                                                            std::input_iterator_tag>>>
    void insert(InputIt first, InputIt last)
    {
        for (auto it = first; it != last; ++it)
            insert(*it);
    }

    size_type erase(const key_type &key) { return eraseKey(key); }
    template<class KeyType, usable_key<KeyType> = 0>
    size_type erase(KeyType &&key)
    {
        return eraseKey(key);
    }
    iterator erase(iterator pos) { return erase(pos, std::next(pos)); }
    iterator erase(iterator first, iterator last)
    {
        // With an empty range the loop below would destroy each member and then rebuild it from
        // itself.
        if (first == last)
            return first;
        const difference_type removed = std::distance(first, last);
        const difference_type offset = std::distance(m_items.begin(), first);
        // Keys are const, so the members after the gap are rebuilt in place rather than assigned.
        for (auto it = first; std::next(it, removed) != m_items.end(); ++it) {
            // Erasing b and c from a, b, c, d, e makes removed 2: d is rebuilt in b's place and e
            // in c's, then the loop stops because the next source is the end. The resize drops the
            // two leftovers.
            it->~value_type();
            new (&*it) value_type{std::move(*std::next(it, removed))};
        }
        m_items.resize(m_items.size() - size_type(removed));
        // Members after the gap have new positions, so the whole index is redone. Erasing
        // therefore costs time in proportion to the object's size.
        reindex();
        return m_items.begin() + offset;
    }

    // Only members count, since equal objects can have different tables: twenty members added one
    // by one have 64 slots, twenty passed to the constructor 128.
    friend bool operator==(const JsonObjectMap &a, const JsonObjectMap &b) { return a.m_items == b.m_items; }
    friend auto operator<=>(const JsonObjectMap &a, const JsonObjectMap &b) { return a.m_items <=> b.m_items; }

private:
    using Slot = std::uint32_t;
    // Serves both as the answer for a missing key and as the mark of an empty slot, which lets
    // indexOf() return a slot's content unchanged.
    static constexpr size_type kNoMember = Slot(-1);
    // Up to this many members a scan beats hashing and the index costs no memory.
    static constexpr size_type kScanLimit = 8;

    // Stored keys and lookup keys of other types are hashed through the same string_view, so equal
    // text gives an equal hash.
    template<class KeyType>
    static std::string_view view(const KeyType &key)
    {
        return std::string_view(key);
    }
    static std::size_t hashOf(std::string_view key) { return std::hash<std::string_view>{}(key); }

    template<class KeyType>
    size_type indexOf(const KeyType &key) const
    {
        const std::string_view wanted = view(key);
        if (m_slots.empty()) {
            for (size_type at = 0; at < m_items.size(); ++at) {
                if (m_items[at].first == wanted)
                    return at;
            }
            return kNoMember;
        }
        const std::size_t mask = m_slots.size() - 1;
        // Ends without a counter because at least half the slots are empty. The empty mark is
        // tested first, as it is no valid index into m_items.
        for (std::size_t slot = hashOf(wanted) & mask;; slot = (slot + 1) & mask) {
            const Slot at = m_slots[slot];
            if (at == Slot(kNoMember) || m_items[at].first == wanted)
                return at;
        }
    }

    template<class KeyType>
    size_type existing(const KeyType &key) const
    {
        const size_type at = indexOf(key);
        if (at == kNoMember)
            throw std::out_of_range("key not found");
        return at;
    }

    iterator iteratorAt(size_type at) { return at == kNoMember ? m_items.end() : m_items.begin() + difference_type(at); }
    const_iterator iteratorAt(size_type at) const
    {
        return at == kNoMember ? m_items.end() : m_items.begin() + difference_type(at);
    }

    template<class KeyType>
    std::pair<iterator, bool> emplaceKey(KeyType &&key, T &&value)
    {
        if (const size_type at = indexOf(key); at != kNoMember)
            return {m_items.begin() + difference_type(at), false};
        m_items.emplace_back(std::forward<KeyType>(key), std::move(value));
        added();
        return {std::prev(m_items.end()), true};
    }

    template<class KeyType>
    size_type eraseKey(const KeyType &key)
    {
        const size_type at = indexOf(key);
        if (at == kNoMember)
            return 0;
        erase(m_items.begin() + difference_type(at));
        return 1;
    }

    // The member just appended enters the index, which grows to keep at most half its slots used.
    void added()
    {
        if (m_items.size() <= kScanLimit)
            return;
        // The ninth member finds no table and gets one of 64 slots; that lasts through member 32,
        // and member 33 (66 > 64) brings a rebuild with 256.
        if (m_items.size() * 2 > m_slots.size())
            reindex();
        else
            place(m_items.size() - 1);
    }

    void reindex()
    {
        if (m_items.size() <= kScanLimit) {
            // An empty table is what tells indexOf() to scan; assigning a new vector rather than
            // clearing also gives the memory back.
            m_slots = std::vector<Slot>();
            return;
        }
        // Four slots a member, rounded up to a power of two so that a mask can replace a modulo:
        // nine members ask for 36 and get 64.
        m_slots.assign(std::bit_ceil(m_items.size() * 4), Slot(kNoMember));
        for (size_type at = 0; at < m_items.size(); ++at)
            place(at);
    }

    // Needs a free slot, which the sizing in added() and reindex() ensures. A taken slot sends the
    // position on to the next, wrapping at the end, the same path indexOf() follows.
    void place(size_type at)
    {
        const std::size_t mask = m_slots.size() - 1;
        std::size_t slot = hashOf(view(m_items[at].first)) & mask;
        while (m_slots[slot] != Slot(kNoMember))
            slot = (slot + 1) & mask;
        m_slots[slot] = Slot(at);
    }

    Container m_items;
    std::vector<Slot> m_slots;
};

} // namespace core
