#pragma once

#include "agent/tools/tool_gateway.h"
#include "core/async.h"

#include <QCoro/QCoroTask>
#include <QList>

#include <chrono>
#include <memory>
#include <optional>

namespace core {
class Clock;
}

namespace agent {

// The approval requests waiting for the user, oldest first. The panel shows the first one; an
// answer completes it once, and a request nobody answers in time counts as declined.
class AgentApprovalQueue
{
public:
    AgentApprovalQueue();

    // Queues request and waits for its answer, at most limit on clock; false when unanswered.
    // The request leaves the queue however the wait ends; it may outlive the queue.
    QCoro::Task<bool> ask(AgentApproval request, std::chrono::milliseconds limit, const core::Clock &clock);
    // Answers the first request unless it is answered already; nothing without one.
    void respond(bool allowed);
    void declineAll();

    std::optional<AgentApproval> first() const;
    qsizetype size() const { return m_pending->size(); }

private:
    struct Pending
    {
        AgentApproval request;
        std::shared_ptr<core::Gate> answered = std::make_shared<core::Gate>();
        bool allowed = false;
    };
    using PendingList = QList<std::shared_ptr<Pending>>;

    static void answer(Pending &pending, bool allowed);

    std::shared_ptr<PendingList> m_pending;
};

} // namespace agent
