#pragma once

#include "core/json.h"

#include <QString>

namespace providers {

// What a provider's refusal of a request (status 400 or 422) lets the client leave out before
// sending it again.
enum class RefusedOption { None, JsonFormat, Streaming, Tools };

// Reads the lower-cased beginning of a refusal body and removes the option it names from body:
// the JSON output format (only when the turn asked for it), streaming, or the tools (only in the
// first request of a turn). Gives what was removed; None leaves body as it was.
RefusedOption dropRefusedOption(core::Json &body, const QString &refusal, bool jsonRequested, bool firstRequest);

} // namespace providers
