#pragma once

#include "core/window/frame_ticker.h"

#include <chrono>
#include <vector>

namespace test_support {

// Tickers the test drives: fire() calls the running ones back with the time it names.
class FakeTickerProvider final : public core::TickerProvider
{
public:
    class Ticker final : public core::FrameTicker
    {
    public:
        Ticker(FakeTickerProvider &owner, Callback callback) : m_owner(owner), m_callback(std::move(callback)) {}
        ~Ticker() override;
        void start() override;
        void stop() override { m_running = false; }
        bool isActive() const override { return m_running; }
        void fire(std::chrono::microseconds sinceStart) { if (m_running) m_callback(sinceStart); }

    private:
        FakeTickerProvider &m_owner;
        Callback m_callback;
        bool m_running = false;
    };

    std::unique_ptr<core::FrameTicker> createTicker(core::FrameTicker::Callback callback) override;

    // Calls every running ticker with this time since its start.
    void fire(std::chrono::microseconds sinceStart);
    void fireMs(double milliseconds) { fire(std::chrono::microseconds(std::llround(milliseconds * 1000))); }
    bool running() const;
    int starts() const { return m_starts; }
    int live() const { return int(m_tickers.size()); }

private:
    friend class Ticker;
    std::vector<Ticker *> m_tickers;
    int m_starts = 0;
};

} // namespace test_support
