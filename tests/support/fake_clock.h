#pragma once

#include "core/clock.h"

namespace test_support {

// A clock that only moves when the test moves it.
class FakeClock final : public core::Clock
{
public:
    explicit FakeClock(qint64 microseconds = 1'700'000'000'000'000) : m_micros(microseconds) {}
    qint64 microsecondsSinceEpoch() const override { return m_micros; }
    void setMicroseconds(qint64 micros) { m_micros = micros; }
    void advanceMilliseconds(qint64 ms) { m_micros += ms * 1000; }

private:
    qint64 m_micros;
};

} // namespace test_support
