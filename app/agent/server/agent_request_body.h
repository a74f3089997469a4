#pragma once

#include "core/json.h"
#include "providers/model_completion.h"
#include "providers/model_limits.h"

#include <QHash>
#include <QString>

#include <memory>

namespace core {
class RoomSettings;
}

namespace agent {

// For each tool call the model made in the current turn, the completion that made it.
using AgentContinuations = QHash<QString, std::shared_ptr<const providers::ModelCompletion>>;

inline constexpr int kAgentMaxToolCalls = 6;
inline constexpr qint64 kAgentArgumentBytes = 2'097'152;
inline constexpr qint64 kAgentRequestBytes = 16'777'216;
inline constexpr qint64 kAgentContinuationBytes = 8'388'608;

// The coding agent's budgets: its tool calls carry whole files.
providers::ModelLimits agentModelLimits();

// True when a tool's result object reports a failure: an error, a declined call, isError, or an
// exit code other than 0.
bool agentResultIsError(const core::Json &result);

// Translates an OpenAI chat-completions request of the coding-agent server into the body for the
// room's chat endpoint in that endpoint's protocol. Tool calls and results must pair up, and calls
// the model made in this turn (continuations) must come back unchanged; they are then sent on as
// the model's own items. Throws core::ApiFailure without status for a conversation that does not
// translate, and the runtime's, address and size failures.
core::Json agentRequestBody(const core::Json &request, bool stream, const core::RoomSettings &settings,
                            const AgentContinuations &continuations);

} // namespace agent
