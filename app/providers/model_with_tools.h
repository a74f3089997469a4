#pragma once

#include "core/json.h"

#include <QString>

namespace providers {

// The next request body of a turn: the first body with the tool definitions offered and every
// earlier tool round (the answer's continuation, then the tools' results) written in the
// protocol's own form. The given body is not changed. Throws core::ApiFailure
// "模型续接协议不匹配" for a round of another protocol, "模型工具调用与结果不匹配" when a round's
// calls and results do not match one to one, "模型协议内容超过安全上限" above 8 MiB of rounds.
//
// tools: [{"name", "description", "inputSchema"}]; rounds: [{"continuation": {"protocol",
// "items"}, "results": [{"id", "name", "content", "isError"}]}], oldest first.
core::Json modelWithTools(const core::Json &body, const QString &protocol, const core::Json &tools,
                          const core::Json &rounds);

// A canonical text of tool arguments (a JSON text or a parsed value): object keys sorted by
// UTF-16 code units at every level, lists kept in order, numbers in the form they were parsed.
QString modelArgumentKey(const core::Json &arguments);
QString modelArgumentKey(const QString &argumentsText);

} // namespace providers
