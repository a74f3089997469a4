#pragma once

#include "core/json.h"

namespace agent {

// Checks tool-call arguments against the subset of JSON Schema that tool definitions use, with
// size bounds where the schema gives none. Returns when the value fits; otherwise throws a
// core::ApiFailure with a short message for the timeline and the model. A malformed schema
// throws core::TypeError (core::FormatError for a pattern that does not compile).
void validateArguments(const core::Json &schema, const core::Json &value);

// The inclusive "minimum"/"maximum" check of an integer or number.
void validateNumber(const core::Json &schema, const core::Json &value);

} // namespace agent
