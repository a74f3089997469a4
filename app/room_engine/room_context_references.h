#pragma once

#include "core/json.h"

#include <QString>

#include <initializer_list>
#include <string_view>

namespace room_engine {

// How the sources a turn reads from the device and the site become the items of its reference
// block. Lenient: missing or oddly typed members read as empty.

// The first of the members, as trimmed text, that is not empty ("" when none is).
QString referenceField(const core::Json &row, std::initializer_list<std::string_view> keys);

// The turn a memory was captured from: its "sourceTurnId" unless it was edited by hand, else the
// one its metadata names for an automatic capture; "" when it belongs to no turn.
QString memorySourceTurnId(const core::Json &memory);

// The memory rows of a turn as references {"id", "turnId", "content"}; rows without text are
// left out.
core::Json memoryReferences(const core::Json &rows);

// "key：value" lines of the entries that are plain values, in the map's order.
QString referenceFacts(const core::Json &map);

// The site feed's data as references: the site's public status first (when the feed has it),
// then at most 14 of its items.
core::Json siteReferences(const core::Json &data);

// The user's growth status for the model; "" without a level.
QString growthReference(const core::Json &data);

// The relationship stage for the model, or "" when the site keeps none.
QString relationshipReference(const core::Json &data);

// The revision of a device memory record: SHA-256 of its JSON text, in lower-case hex.
QString memoryRevision(const core::Json &record);

} // namespace room_engine
