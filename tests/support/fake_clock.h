#pragma once

#include "core/clock.h"

#include <QPointer>

#include <vector>

namespace test_support {

// A clock that only moves when the test moves it. Calls armed on it run, earliest first, inside
// the move that passes their time; each stands for itself as a QTimer that never runs on its own.
class FakeClock final : public core::Clock
{
public:
    explicit FakeClock(qint64 microseconds = 1'700'000'000'000'000) : m_micros(microseconds) {}
    qint64 microsecondsSinceEpoch() const override { return m_micros; }
    QTimer *callAfter(std::chrono::milliseconds delay, QObject *context, std::function<void()> action) const override;
    void setMicroseconds(qint64 micros);
    void advanceMilliseconds(qint64 ms) { setMicroseconds(m_micros + ms * 1000); }

private:
    struct Call
    {
        qint64 dueMicros;
        QPointer<QTimer> timer;
        std::function<void()> action;
    };

    qint64 m_micros;
    mutable std::vector<Call> m_calls;
};

} // namespace test_support
