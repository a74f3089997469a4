#include "fake_clock.h"

#include <QTimer>

#include <algorithm>

namespace test_support {

QTimer *FakeClock::callAfter(std::chrono::milliseconds delay, QObject *context, std::function<void()> action) const
{
    auto *timer = new QTimer(context);
    timer->setSingleShot(true);
    m_calls.push_back({m_micros + qint64(delay.count()) * 1000, timer, std::move(action)});
    return timer;
}

void FakeClock::setMicroseconds(qint64 micros)
{
    m_micros = micros;
    // A call may arm another, so the earliest due call is looked up again after each.
    for (;;) {
        const auto due = std::min_element(m_calls.begin(), m_calls.end(), [](const Call &a, const Call &b) {
            return a.dueMicros < b.dueMicros;
        });
        if (due == m_calls.end() || due->dueMicros > m_micros)
            return;
        const Call call = std::move(*due);
        m_calls.erase(due);
        if (call.timer)
            call.action();
    }
}

} // namespace test_support
