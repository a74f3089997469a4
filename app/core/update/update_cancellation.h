#pragma once

#include <QString>

#include <functional>
#include <utility>
#include <vector>

namespace core {

// Stops one update operation. Readers register an action that aborts their transfer; cancel()
// runs those actions at once, and check() turns the cancellation into UpdateFailure(reason).
class UpdateCancellation
{
public:
    using Action = std::function<void()>;
    using ActionId = quint64;

    bool cancelled() const { return m_cancelled; }
    // The UpdateFailure code a cancelled operation reports.
    const QString &reason() const { return m_reason; }

    // Registers action; when already cancelled, runs it at once instead (and returns 0).
    ActionId add(Action action);
    void remove(ActionId id);
    // The first call wins: it stores reason and runs the registered actions in order.
    void cancel(const QString &reason = QStringLiteral("cancelled"));
    // Throws UpdateFailure(reason) when cancelled.
    void check() const;

private:
    bool m_cancelled = false;
    QString m_reason = QStringLiteral("cancelled");
    ActionId m_nextId = 1;
    std::vector<std::pair<ActionId, Action>> m_actions;
};

} // namespace core
