/*
 * Holds the yes-or-no questions of running tools: ask() appends an entry with its own gate and
 * waits, answer() notes the verdict and opens the gate, and the woken ask() removes the entry and
 * returns the verdict.
 */
#include "agent/controller/agent_approval_queue.h"

#include "agent/base/agent_logging.h"
#include "core/clock.h"
#include "core/failures.h"

namespace agent {

AgentApprovalQueue::AgentApprovalQueue() : m_pending(std::make_shared<PendingList>()) {}

QCoro::Task<bool> AgentApprovalQueue::ask(AgentApproval request, std::chrono::milliseconds limit, const core::Clock &clock)
{
    // The coroutine keeps its own share of the list, so removing the entry still works when the
    // queue is destroyed during the wait.
    std::shared_ptr<PendingList> list = m_pending;
    auto pending = std::make_shared<Pending>();
    pending->request = std::move(request);
    list->append(pending);
    bool answeredInTime = false;
    try {
        QCoro::Task<void> answered = core::awaitGate(pending->answered);
        const std::function<void()> onTimeout;
        answeredInTime = co_await core::withTimeout(std::move(answered), limit, clock, onTimeout);
    } catch (...) {
        core::logFailure(lcAgent(), QtWarningMsg, "waiting for an approval failed", std::current_exception());
    }
    list->removeOne(pending);
    co_return answeredInTime && pending->allowed;
}

void AgentApprovalQueue::answer(Pending &pending, bool allowed)
{
    if (pending.answered->isOpen())
        return;
    pending.allowed = allowed;
    pending.answered->open();
}

void AgentApprovalQueue::respond(bool allowed)
{
    if (!m_pending->isEmpty())
        answer(*m_pending->first(), allowed);
}

void AgentApprovalQueue::declineAll()
{
    // Opening a gate may resume an ask() that removes its entry, so the loop walks a copy of the
    // list.
    const PendingList all = *m_pending;
    for (const std::shared_ptr<Pending> &pending : all)
        answer(*pending, false);
}

std::optional<AgentApproval> AgentApprovalQueue::first() const
{
    if (m_pending->isEmpty())
        return std::nullopt;
    return m_pending->first()->request;
}

} // namespace agent
