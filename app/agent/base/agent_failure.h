#pragma once

#include "core/failures.h"

#include <QString>

#include <exception>

namespace agent {

// Throws core::ApiFailure with the message and no status code.
[[noreturn]] void failWith(const char *message);

// What the timeline and the model read for a failure that carries no message meant for them
// (core::failureMessage decides which do).
inline const QString kAgentFailureFallback = QStringLiteral("操作失败");

// The automatic engine heard nothing from the model for too long.
class AgentResponseTimeout : public core::ApiFailure
{
public:
    AgentResponseTimeout() : core::ApiFailure("AgentResponseTimeout", QStringLiteral("自动模式长时间未收到模型输出")) {}
};

} // namespace agent
