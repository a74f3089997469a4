/*
 * Drives a TimerFrameTicker from a clock moved by hand, while the Qt event loop supplies the real
 * wake-ups. The time passed to the callback depends on the hand clock alone, which lets the test
 * compare exact microseconds.
 */
#include "core/window/frame_ticker.h"

#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

using namespace core;
using std::chrono::microseconds;

namespace {

// A clock the test moves by hand.
class HandClock final : public MonotonicClock
{
public:
    microseconds now() const override { return current; }
    // Starts away from zero, so a ticker that passed on the raw reading would report 5,040,000
    // instead of 40,000.
    microseconds current{5'000'000};
};

} // namespace

TEST(TimerFrameTicker, CallsBackOnTheGridWithTheTimeSinceItsStart)
{
    QWidget view;
    HandClock clock;
    std::vector<microseconds> calls;
    TimerFrameTicker ticker(&view, [&](microseconds since) { calls.push_back(since); }, clock);
    ticker.start();
    EXPECT_TRUE(ticker.isActive());
    clock.current += microseconds(40'000);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !calls.empty(); }, 2000));
    EXPECT_EQ(calls.front(), microseconds(40'000));

    ticker.stop();
    const std::size_t seen = calls.size();
    QTest::qWait(60);
    EXPECT_EQ(calls.size(), seen);

    // A new start counts from zero again.
    clock.current += microseconds(1'000'000);
    ticker.start();
    clock.current += microseconds(20'000);
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls.size() > seen; }, 2000));
    EXPECT_EQ(calls.back(), microseconds(20'000));
}
