/*
 * Every reading derives from microsecondsSinceEpoch(), so a subclass that overrides it moves
 * currentDateTimeUtc() as well; callAfter() is a separate override point, which here waits on a
 * real QTimer.
 */
#include "core/clock.h"

#include <QTimer>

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

QTimer *Clock::callAfter(std::chrono::milliseconds delay, QObject *context, std::function<void()> action) const
{
    auto *timer = new QTimer(context);
    timer->setSingleShot(true);
    // With context as receiver, Qt drops the connection when context is destroyed.
    QObject::connect(timer, &QTimer::timeout, context, std::move(action));
    timer->start(delay);
    return timer;
}

Clock &Clock::system()
{
    static Clock clock;
    return clock;
}

} // namespace core
