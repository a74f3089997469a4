#pragma once

#include "core/json.h"

#include <QString>

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace games {

// How deep reporters may nest inside each other's inputs.
inline constexpr int kMaxInputNesting = 128;

// A sprite's blocks: the target's "blocks" in file order, read in place, with an index from id to
// position so a step costs one hash lookup instead of a scan of the project's members. Positions
// stand for block ids everywhere in the interpreter. Immutable once built; a sprite that needs
// other blocks gets a table of its own (withBlocks).
class MiralenBlockTable
{
public:
    static constexpr int kNone = -1;    // no block: the stack ended
    static constexpr int kMissing = -2; // an id that names nothing in this table

    // The object members of blocks; source keeps the JSON they point into alive.
    MiralenBlockTable(std::shared_ptr<const core::Json> source, const core::Json &blocks);

    int size() const { return int(m_entries.size()); }
    const std::string &id(int index) const { return m_entries[index].id; }
    const core::Json &block(int index) const { return *m_entries[index].block; }
    const std::string &opcode(int index) const { return m_entries[index].opcode; }
    // The position of the block's "next", kNone when it has none.
    int next(int index) const { return m_entries[index].next; }

    int indexOf(std::string_view id) const;
    // A "next" or input value: none for null, the position of the block a text names, else kMissing.
    int resolve(const core::Json &value) const;

    // Positions of the blocks with that opcode, in table order.
    const std::vector<int> &blocksWithOpcode(const std::string &opcode) const;
    // The first "procedures_definition" whose prototype has that "proccode", or kNone.
    int procedure(const std::string &proccode) const;

    // A copy in which each given block replaces the block of its id, or is added at the end.
    std::shared_ptr<const MiralenBlockTable> withBlocks(std::vector<std::pair<std::string, core::Json>> blocks) const;

    // Refuses (FormatError naming the target) a table whose inputs form a cycle or nest reporters
    // deeper than kMaxInputNesting. Walks the inputs from every block, so the table's order does
    // not matter.
    void validateNesting(const QString &targetName) const;

private:
    struct Entry
    {
        std::string id;
        const core::Json *block = nullptr;
        std::string opcode;
        int next = kNone;
    };

    MiralenBlockTable() = default;
    void index();
    int nestingHeight(int index, int depth, std::vector<int> &heights, const QString &targetName) const;

    std::shared_ptr<const core::Json> m_source;
    std::vector<std::shared_ptr<const core::Json>> m_owned;
    std::vector<Entry> m_entries;
    std::unordered_map<std::string_view, int> m_index;
    std::unordered_map<std::string, std::vector<int>> m_byOpcode;
    std::unordered_map<std::string, int> m_procedures;
};

// The value an input stands for: element 1 of block's "inputs"[name] when that is a list of two
// or more elements, else nullptr.
const core::Json *inputValue(const core::Json &block, std::string_view name);
// The text form of element 0 of block's "fields"[name] (element 1, the id, when asked for and
// present and not null); "" when absent or empty.
QString readField(const core::Json &block, std::string_view name, bool id = false);
// The same as UTF-8, for keys.
std::string readFieldUtf8(const core::Json &block, std::string_view name, bool id = false);
// The text form of any JSON value as scripts see it, in UTF-8.
std::string jsonTextUtf8(const core::Json &value);

} // namespace games
