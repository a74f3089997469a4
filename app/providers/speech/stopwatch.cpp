/*
 * Adds up microseconds over start and stop pairs: m_elapsed holds the finished stretches, and
 * m_startedAt counts only while running.
 */
#include "providers/speech/stopwatch.h"

#include "core/clock.h"

#include <chrono>

namespace providers {

qint64 Stopwatch::now() const
{
    if (m_clock)
        return m_clock->microsecondsSinceEpoch();
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

void Stopwatch::start()
{
    // A second start must not move m_startedAt, or the time since the first would be lost.
    if (m_running)
        return;
    m_startedAt = now();
    m_running = true;
}

void Stopwatch::stop()
{
    if (!m_running)
        return;
    m_elapsed += now() - m_startedAt;
    m_running = false;
}

void Stopwatch::reset()
{
    m_elapsed = 0;
    if (m_running)
        m_startedAt = now();
}

} // namespace providers
