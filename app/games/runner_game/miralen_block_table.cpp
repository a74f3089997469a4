/*
 * Builds a table over a sprite's block JSON in which blocks are known by position, and answers
 * lookups by id, opcode and procedure. The constructor and withBlocks() fill the entries, and
 * index() then derives every map from them. Entries point into JSON they do not own, so the table
 * also holds the documents that keep it alive. The nesting check is a separate call and is not
 * part of building a table.
 */
#include "games/runner_game/miralen_block_table.h"

#include "games/runner_game/miralen_failures.h"
#include "games/runner_game/miralen_value.h"

#include <algorithm>

namespace games {

namespace {

// Marks for blocks not yet measured and blocks on the current walk. Real heights start at 0, so
// negative values cannot be mistaken for one.
constexpr int kUnknownHeight = -1;
constexpr int kOnPath = -2;

} // namespace

// Members that are not objects get no entry, so an id that names one resolves to kMissing.
MiralenBlockTable::MiralenBlockTable(std::shared_ptr<const core::Json> source, const core::Json &blocks)
    : m_source(std::move(source))
{
    if (blocks.is_object()) {
        m_entries.reserve(blocks.size());
        for (const auto &[id, block] : blocks.items()) {
            if (block.is_object())
                m_entries.push_back({id, &block, {}, kNone});
        }
    }
    index();
}

// Must run after the last change to m_entries: the keys of m_index are views into the entries' id
// strings, and growing the vector could move those.
void MiralenBlockTable::index()
{
    m_index.clear();
    m_byOpcode.clear();
    m_procedures.clear();
    m_index.reserve(m_entries.size());
    // A pass of its own, because a block's "next" may name a block that comes later in the table.
    for (int i = 0; i < size(); ++i)
        m_index.emplace(m_entries[i].id, i);
    for (int i = 0; i < size(); ++i) {
        Entry &entry = m_entries[i];
        entry.opcode = jsonTextUtf8(core::jsonMember(*entry.block, "opcode"));
        // A block without the member is filed under the empty text, whatever text form the lookup
        // gave.
        if (!entry.block->contains("opcode"))
            entry.opcode.clear();
        entry.next = resolve(core::jsonMember(*entry.block, "next"));
        m_byOpcode[entry.opcode].push_back(i);
    }
    // Follows each definition through its "custom_block" input to the prototype block, whose
    // mutation holds the "proccode". A definition with a broken link on the way is skipped, and
    // emplace keeps the first of two with the same code.
    for (int definition : blocksWithOpcode("procedures_definition")) {
        const core::Json *prototypeId = inputValue(block(definition), "custom_block");
        if (!prototypeId || !prototypeId->is_string())
            continue;
        const int prototype = indexOf(prototypeId->get_ref<const std::string &>());
        if (prototype < 0)
            continue;
        const core::Json &mutation = core::jsonMember(block(prototype), "mutation");
        const core::Json &proccode = core::jsonMember(mutation, "proccode");
        if (!proccode.is_null())
            m_procedures.emplace(jsonTextUtf8(proccode), definition);
    }
}

int MiralenBlockTable::indexOf(std::string_view id) const
{
    const auto found = m_index.find(id);
    return found == m_index.end() ? kMissing : found->second;
}

int MiralenBlockTable::resolve(const core::Json &value) const
{
    if (value.is_null())
        return kNone;
    if (!value.is_string())
        return kMissing;
    return indexOf(value.get_ref<const std::string &>());
}

const std::vector<int> &MiralenBlockTable::blocksWithOpcode(const std::string &opcode) const
{
    // Gives an unknown opcode something to return by reference, so callers can loop over the
    // result without a check.
    static const std::vector<int> none;
    const auto found = m_byOpcode.find(opcode);
    return found == m_byOpcode.end() ? none : found->second;
}

int MiralenBlockTable::procedure(const std::string &proccode) const
{
    const auto found = m_procedures.find(proccode);
    return found == m_procedures.end() ? kNone : found->second;
}

// Replaced blocks keep their position and new ones go to the end, so a position taken from this
// table names the same id in the copy. If an id is given twice, the later block wins.
std::shared_ptr<const MiralenBlockTable>
MiralenBlockTable::withBlocks(std::vector<std::pair<std::string, core::Json>> blocks) const
{
    // The default constructor is private, which rules out make_shared here.
    std::shared_ptr<MiralenBlockTable> copy(new MiralenBlockTable());
    // The copied entries still point into this table's JSON, so the copy must share ownership of
    // all of it.
    copy->m_source = m_source;
    copy->m_owned = m_owned;
    copy->m_entries = m_entries;
    for (auto &block : blocks) {
        const std::string &id = block.first;
        auto owned = std::make_shared<const core::Json>(std::move(block.second));
        copy->m_owned.push_back(owned);
        const auto existing = std::find_if(copy->m_entries.begin(), copy->m_entries.end(),
                                           [&](const Entry &entry) { return entry.id == id; });
        if (existing != copy->m_entries.end())
            existing->block = owned.get();
        else
            copy->m_entries.push_back({id, owned.get(), {}, kNone});
    }
    // Replaced and added entries have no valid opcode or next until this runs.
    copy->index();
    return copy;
}

void MiralenBlockTable::validateNesting(const QString &targetName) const
{
    // Shared by all the walks, so the inputs of each block are gone through once and later visits
    // reuse the height.
    std::vector<int> heights(m_entries.size(), kUnknownHeight);
    for (int i = 0; i < size(); ++i)
        nestingHeight(i, 0, heights, targetName);
}

// How many reporters nest below the block through its inputs (0 when none of its inputs names a
// block), refusing cycles and any chain that would put a reporter deeper than the limit. depth is
// the block's own depth on the current walk; it bounds the recursion.
int MiralenBlockTable::nestingHeight(int index, int depth, std::vector<int> &heights, const QString &targetName) const
{
    int &height = heights[index];
    // Meeting a block that is still on the current walk means its inputs lead back to it.
    if (height == kOnPath)
        throwNestingFailure(targetName);
    if (height == kUnknownHeight) {
        // Checked before going down, so a long chain is refused at depth 129 instead of using up
        // the stack.
        if (depth > kMaxInputNesting)
            throwNestingFailure(targetName);
        height = kOnPath;
        int below = 0;
        const core::Json &inputs = core::jsonMember(block(index), "inputs");
        if (inputs.is_object()) {
            for (const auto &[name, input] : inputs.items()) {
                // Only a text in element 1 can name a block; an inline value adds no depth. A text
                // that names nothing is ignored below.
                if (!input.is_array() || input.size() < 2 || !input[1].is_string())
                    continue;
                const int child = indexOf(input[1].get_ref<const std::string &>());
                // For a block A holding B, which holds C, the heights are 0 for C, 1 for B and 2
                // for A.
                if (child >= 0)
                    below = std::max(below, 1 + nestingHeight(child, depth + 1, heights, targetName));
            }
        }
        heights[index] = below;
    }
    // Needed for remembered heights too, since a block may be reached at a greater depth than when
    // it was measured. At depth 100 a height of 28 passes with 128, and 29 is refused.
    if (depth + heights[index] > kMaxInputNesting)
        throwNestingFailure(targetName);
    return heights[index];
}

// The result points into block and lasts only as long as that JSON does.
const core::Json *inputValue(const core::Json &block, std::string_view name)
{
    const core::Json &inputs = core::jsonMember(block, "inputs");
    const core::Json &input = core::jsonMember(inputs, name);
    if (!input.is_array() || input.size() < 2)
        return nullptr;
    return &input[1];
}

// A string is returned as it stands; other values go through MiralenValue, so keys match the text
// scripts see.
std::string jsonTextUtf8(const core::Json &value)
{
    if (value.is_string())
        return value.get<std::string>();
    return core::toUtf8(MiralenValue::fromJson(value).text());
}

// For a field ["score", "abc"] this gives "score", or "abc" when id is set. For ["score", null] it
// gives "score" either way.
std::string readFieldUtf8(const core::Json &block, std::string_view name, bool id)
{
    const core::Json &fields = core::jsonMember(block, "fields");
    const core::Json &field = core::jsonMember(fields, name);
    if (!field.is_array() || field.empty())
        return {};
    if (id && field.size() > 1 && !field[1].is_null())
        return jsonTextUtf8(field[1]);
    return jsonTextUtf8(field[0]);
}

QString readField(const core::Json &block, std::string_view name, bool id)
{
    return core::fromUtf8(readFieldUtf8(block, name, id));
}

} // namespace games
