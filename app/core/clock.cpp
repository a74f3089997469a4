#include "core/clock.h"

#include <chrono>

namespace core {

qint64 Clock::microsecondsSinceEpoch() const
{
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

QDateTime Clock::currentDateTimeUtc() const
{
    return QDateTime::fromMSecsSinceEpoch(microsecondsSinceEpoch() / 1000, Qt::UTC);
}

Clock &Clock::system()
{
    static Clock clock;
    return clock;
}

} // namespace core
