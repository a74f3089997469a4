/*
 * Raises a busy flag for one operation and lowers it in end(), which the owner must call since no
 * destructor does it.
 */
#include "core/operation_run.h"

namespace core {

OperationRun::OperationRun(AliveToken alive, std::function<bool()> current, bool &busy, QString &error)
    : m_alive(std::move(alive)), m_current(std::move(current)), m_busy(&busy), m_error(&error)
{
    busy = true;
}

bool OperationRun::isCurrent() const
{
    return m_alive && (!m_current || m_current());
}

bool OperationRun::end(const std::exception_ptr &failure, const QString &fallback, ShownFailures shown)
{
    return end(failure, [this, &fallback, shown](const std::exception_ptr &failed) {
        *m_error = failureMessage(failed, fallback, shown);
    });
}

bool OperationRun::end(const std::exception_ptr &failure, const std::function<void(const std::exception_ptr &)> &failed)
{
    // Once the owner is gone, m_busy and m_error may dangle, hence the check before either is
    // used.
    if (!isCurrent())
        return false;
    if (failure)
        failed(failure);
    *m_busy = false;
    return true;
}

} // namespace core
