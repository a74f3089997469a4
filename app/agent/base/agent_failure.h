#pragma once

#include "core/failures.h"

#include <QString>

#include <exception>

namespace agent {

// Throws core::ApiFailure with the message and no status code.
[[noreturn]] void failWith(const char *message);

// The text of a failure as the timeline and the model see it: the message of our own failures,
// what() of any other exception.
QString failureMessageText(const std::exception_ptr &failure);

// The automatic engine heard nothing from the model for too long.
class AgentResponseTimeout : public core::ApiFailure
{
public:
    AgentResponseTimeout() : core::ApiFailure("AgentResponseTimeout", QStringLiteral("自动模式长时间未收到模型输出")) {}
};

} // namespace agent
