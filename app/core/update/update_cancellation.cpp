/*
 * Keeps the registered abort actions in order and runs them once, on the first cancel.
 */
#include "core/update/update_cancellation.h"

#include "core/update/update_failure.h"

#include <algorithm>

namespace core {

UpdateCancellation::ActionId UpdateCancellation::add(Action action)
{
    if (m_cancelled) {
        action();
        return 0;
    }
    const ActionId id = m_nextId++;
    m_actions.emplace_back(id, std::move(action));
    return id;
}

void UpdateCancellation::remove(ActionId id)
{
    // Removing 0 or an id whose action has already run does nothing, since ids start at 1.
    std::erase_if(m_actions, [id](const auto &entry) { return entry.first == id; });
}

void UpdateCancellation::cancel(const QString &reason)
{
    if (m_cancelled)
        return;
    // The flag is set before the actions run, so an action that cancels again returns at once.
    m_cancelled = true;
    m_reason = reason;
    // An action may remove itself or others while the list runs.
    const auto actions = std::exchange(m_actions, {});
    for (const auto &entry : actions)
        entry.second();
}

void UpdateCancellation::check() const
{
    if (m_cancelled)
        throw UpdateFailure(m_reason);
}

} // namespace core
