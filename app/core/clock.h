#pragma once

#include <QDateTime>

namespace core {

// Where the application reads the time; tests substitute a clock they move by hand.
class Clock
{
public:
    virtual ~Clock() = default;
    virtual qint64 microsecondsSinceEpoch() const;
    QDateTime currentDateTimeUtc() const;

    static Clock &system();
};

} // namespace core
