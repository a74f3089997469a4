#pragma once

#include "core/js_regex.h"
#include "core/json.h"

namespace room_context::dialogue_detail {

// The "dialoguePolicy" object of the reference data (never changes during a run).
const core::Json &policyObject();

// A policy pattern compiled as the policy means it: case-insensitive, Unicode mode. Compiled
// once per pattern text and thread; the policy data never changes, so the cache never goes stale.
const core::JsRegExp &policyRegExp(const QString &pattern);

} // namespace room_context::dialogue_detail
