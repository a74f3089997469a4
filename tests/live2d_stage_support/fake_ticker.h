#pragma once

#include "live2d_stage/scene/frame_ticker.h"

#include <chrono>
#include <vector>

namespace live2d_stage_test {

// Tickers the test drives: fire() calls the running ones back with the time it names.
class FakeTickerProvider final : public live2d_stage::TickerProvider
{
public:
    class Ticker final : public live2d_stage::FrameTicker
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

    std::unique_ptr<live2d_stage::FrameTicker> createTicker(live2d_stage::FrameTicker::Callback callback) override;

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

} // namespace live2d_stage_test
