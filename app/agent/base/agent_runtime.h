#pragma once

#include "agent/base/agent_records.h"
#include "core/room_settings.h"

#include <QCoro/QCoroTask>
#include <QString>

namespace agent {

// An agent engine. send() reports everything through its sink and never adds events to the
// session itself; only the controller does.
class AgentRuntime
{
public:
    virtual ~AgentRuntime() = default;

    virtual QCoro::Task<void> start(AgentSession &session) = 0;
    // Completes after the task's final answer was reported; fails when the task cannot finish.
    virtual QCoro::Task<void> send(AgentSession &session, QString task, core::RoomSettings settings,
                                   AgentEventSink onEvent) = 0;
    // Makes a running send() end promptly; the engine stays usable.
    virtual QCoro::Task<void> cancel() = 0;
    virtual QCoro::Task<void> dispose() = 0;
};

} // namespace agent
