#pragma once

#include "core/json.h"

#include <vector>

namespace site_shell {

// One thread of a flat list of message rows, pointing into that list.
struct MessageThreadRows
{
    const core::Json *root = nullptr;
    // Every row below the root at any depth, ordered by "created_at" as text.
    std::vector<const core::Json *> replies;
};

// The threads messageThreads makes, in its order, as rows of the list given (which they point
// into) rather than copies.
std::vector<MessageThreadRows> messageThreadRows(const core::Json &rows);

// Folds a flat list of message rows (display order) into threads: the rows without a parent,
// each a copy with "replies" holding every row below it at any depth, flat and ordered by
// "created_at" as text. Rows whose parent is missing or whose parents form a cycle are dropped;
// a later row with an id seen before replaces the earlier one in its place. Every row copied
// gets a "replies" member, the replies an empty one.
core::Json messageThreads(const core::Json &rows);

} // namespace site_shell
