#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>

class QWidget;

namespace core {

// A per-frame callback source: while started it calls back about once per display frame with
// the time since its start.
class FrameTicker
{
public:
    using Callback = std::function<void(std::chrono::microseconds sinceStart)>;

    virtual ~FrameTicker() = default;
    // Starts from time zero again; nothing when already running.
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
};

// Makes the tickers of one view.
class TickerProvider
{
public:
    virtual ~TickerProvider() = default;
    virtual std::unique_ptr<FrameTicker> createTicker(FrameTicker::Callback callback) = 0;
};

// A monotonic time source in microseconds, for the ticker's frame times.
class MonotonicClock
{
public:
    virtual ~MonotonicClock() = default;
    virtual std::chrono::microseconds now() const = 0;
    static const MonotonicClock &system();
};

// Widgets get no display-frame callback: this one re-arms a precise single-shot timer for the
// next point of a grid at the refresh period of the view's screen (60 Hz without a screen),
// counted from its start on the monotonic clock. A late callback skips the points it missed.
class TimerFrameTicker final : public QObject, public FrameTicker
{
    Q_OBJECT

public:
    TimerFrameTicker(QWidget *view, Callback callback, const MonotonicClock &clock = MonotonicClock::system());

    void start() override;
    void stop() override;
    bool isActive() const override { return m_running; }

private:
    void fire();
    void armNext();
    std::chrono::microseconds period() const;

    QPointer<QWidget> m_view;
    Callback m_callback;
    const MonotonicClock &m_clock;
    QTimer m_timer;
    bool m_running = false;
    std::chrono::microseconds m_started{0};
};

// The tickers of one widget, each following that widget's screen.
class WidgetTickerProvider final : public TickerProvider
{
public:
    explicit WidgetTickerProvider(QWidget *view) : m_view(view) {}
    std::unique_ptr<FrameTicker> createTicker(FrameTicker::Callback callback) override;

private:
    QPointer<QWidget> m_view;
};

} // namespace core
