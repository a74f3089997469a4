/*
 * Keeps a list of raw pointers to the tickers it hands out; the caller owns each one, and its
 * destructor takes it off the list, so the provider must outlive them.
 */
#include "fake_ticker.h"

#include <algorithm>

namespace test_support {

FakeTickerProvider::Ticker::~Ticker()
{
    std::erase(m_owner.m_tickers, this);
}

void FakeTickerProvider::Ticker::start()
{
    // Starting a running ticker is not counted; start, stop, start counts two.
    if (m_running)
        return;
    m_running = true;
    ++m_owner.m_starts;
}

std::unique_ptr<core::FrameTicker> FakeTickerProvider::createTicker(core::FrameTicker::Callback callback)
{
    auto ticker = std::make_unique<Ticker>(*this, std::move(callback));
    m_tickers.push_back(ticker.get());
    return ticker;
}

void FakeTickerProvider::fire(std::chrono::microseconds sinceStart)
{
    // Iterates over a copy, since a callback may create a ticker and grow m_tickers.
    const std::vector<Ticker *> tickers = m_tickers;
    for (Ticker *ticker : tickers)
        ticker->fire(sinceStart);
}

bool FakeTickerProvider::running() const
{
    return std::any_of(m_tickers.begin(), m_tickers.end(), [](const Ticker *ticker) { return ticker->isActive(); });
}

} // namespace test_support
