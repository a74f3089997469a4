#pragma once

#include "core/async.h"
#include "core/failures.h"

#include <QString>

#include <exception>
#include <functional>

namespace core {

// One run of an operation that a state shows as busy, ended by the rule every such run follows:
// once the owner is gone or has moved on (a later run, another account), the end leaves the
// state alone; otherwise the failure, if any, is recorded and the busy flag clears.
class OperationRun
{
public:
    // Sets busy. current tells whether the owner still wants this run's outcome (its ticket is
    // the latest, its account the same); it is asked, and busy and error are touched, only while
    // alive holds.
    OperationRun(AliveToken alive, std::function<bool()> current, bool &busy, QString &error);

    bool isCurrent() const;

    // Ends a current run: error takes the failure's text by failureMessage, then busy clears.
    // Returns whether the run was current, for the owner to tell its watchers.
    bool end(const std::exception_ptr &failure, const QString &fallback, ShownFailures shown = ShownFailures::All);
    // The same for an owner whose failure does more than set a text (a log, a lost sign-in):
    // failed runs with the failure before busy clears.
    bool end(const std::exception_ptr &failure, const std::function<void(const std::exception_ptr &)> &failed);

private:
    AliveToken m_alive;
    std::function<bool()> m_current;
    bool *m_busy;
    QString *m_error;
};

} // namespace core
