#pragma once

#include "core/json.h"

#include <QString>

namespace agent {

class ToolGateway;

// The one action of a model reply: a final answer or one call of a gateway tool, optionally
// with a public commentary. A reply that is one fenced block counts as its inside. Throws
// core::FormatError when the reply is not such an action ("Expected object", "Invalid public
// update", "Unknown tool", "Invalid action", or the JSON reader's error) and the argument check's
// core::ApiFailure when a tool's arguments do not fit its schema.
core::Json parseStructuredAction(const QString &reply, const ToolGateway &gateway);

// The text appended to the next request after an invalid reply: the error and the reply quoted
// as data (its middle left out past 16,000 characters, the error cut at 800).
QString structuredActionRepair(const QString &invalidReply, const QString &errorMessage);

} // namespace agent
