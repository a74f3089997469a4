#pragma once

#include <QtGlobal>

namespace core {
class Clock;
}

namespace providers {

// Measures elapsed time while running, on the monotonic clock or on a clock tests move by hand.
class Stopwatch
{
public:
    explicit Stopwatch(const core::Clock *clock = nullptr) : m_clock(clock) {}

    void start();
    // Keeps the time measured so far.
    void stop();
    // Back to zero; a running stopwatch goes on from there.
    void reset();
    bool isRunning() const { return m_running; }
    qint64 elapsedMicros() const { return m_running ? m_elapsed + now() - m_startedAt : m_elapsed; }

private:
    qint64 now() const;

    const core::Clock *m_clock;
    qint64 m_startedAt = 0;
    qint64 m_elapsed = 0;
    bool m_running = false;
};

} // namespace providers
