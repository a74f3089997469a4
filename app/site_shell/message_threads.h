#pragma once

#include "core/json.h"

namespace site_shell {

// Folds a flat list of message rows (display order) into threads: the rows without a parent,
// each a copy with "replies" holding every row below it at any depth, flat and ordered by
// "created_at" as text. Rows whose parent is missing or whose parents form a cycle are dropped;
// a later row with an id seen before replaces the earlier one in its place.
core::Json messageThreads(const core::Json &rows);

} // namespace site_shell
