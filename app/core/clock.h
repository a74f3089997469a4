#pragma once

#include <QDateTime>

#include <chrono>
#include <functional>

class QObject;
class QTimer;

namespace core {

// Where the application reads the time and waits for it; tests substitute a clock they move by
// hand.
class Clock
{
public:
    virtual ~Clock() = default;
    virtual qint64 microsecondsSinceEpoch() const;
    QDateTime currentDateTimeUtc() const;

    // Calls action once, delay from now on this clock, while context lives. The returned timer is
    // a child of context; deleting it cancels the call (stopping it may not).
    virtual QTimer *callAfter(std::chrono::milliseconds delay, QObject *context, std::function<void()> action) const;

    static Clock &system();
};

} // namespace core
