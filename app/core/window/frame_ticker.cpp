/*
 * Drives per-frame callbacks from a single-shot timer. start() fixes the origin and arms the
 * timer; each fire() arms the next shot and then passes on the time since that origin. Delays are
 * computed afresh from the origin, so lateness does not add up.
 */
#include "core/window/frame_ticker.h"

#include <QElapsedTimer>
#include <QScreen>
#include <QWidget>

#include <cmath>

namespace core {

using std::chrono::microseconds;

namespace {

class SystemMonotonicClock final : public MonotonicClock
{
public:
    SystemMonotonicClock() { m_timer.start(); }
    microseconds now() const override { return microseconds(m_timer.nsecsElapsed() / 1000); }

private:
    QElapsedTimer m_timer;
};

} // namespace

const MonotonicClock &MonotonicClock::system()
{
    static const SystemMonotonicClock clock;
    return clock;
}

TimerFrameTicker::TimerFrameTicker(QWidget *view, Callback callback, const MonotonicClock &clock)
    : m_view(view), m_callback(std::move(callback)), m_clock(clock)
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &TimerFrameTicker::fire);
}

void TimerFrameTicker::start()
{
    if (m_running)
        return;
    m_running = true;
    m_started = m_clock.now();
    armNext();
}

void TimerFrameTicker::stop()
{
    m_running = false;
    m_timer.stop();
}

microseconds TimerFrameTicker::period() const
{
    const QScreen *screen = m_view ? m_view->screen() : nullptr;
    const double rate = screen ? screen->refreshRate() : 0.0;
    // A missing, non-finite or below 1 Hz rate counts as 60 Hz, giving 16667 µs.
    return microseconds(std::llround(1e6 / (std::isfinite(rate) && rate >= 1 ? rate : 60.0)));
}

void TimerFrameTicker::armNext()
{
    const microseconds elapsed = m_clock.now() - m_started;
    const microseconds step = period();
    // At 16667 µs per step and 40000 µs elapsed, two steps have passed, so the target is the
    // third, 50001 µs.
    const microseconds next = step * (elapsed / step + 1);
    // Rounded up, here from 10001 µs to 11 ms: rounding down could fire before the grid point and
    // aim at the same one again.
    const auto delay = std::chrono::ceil<std::chrono::milliseconds>(next - elapsed);
    m_timer.start(delay);
}

void TimerFrameTicker::fire()
{
    if (!m_running)
        return;
    const microseconds sinceStart = m_clock.now() - m_started;
    // Re-armed first: a callback that stops the ticker wins.
    armNext();
    m_callback(sinceStart);
}

std::unique_ptr<FrameTicker> WidgetTickerProvider::createTicker(FrameTicker::Callback callback)
{
    return std::make_unique<TimerFrameTicker>(m_view, std::move(callback));
}

} // namespace core

#include "moc_frame_ticker.cpp"
