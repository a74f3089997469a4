/*
 * Runs the coroutine helpers of core on real timers: small tasks that wait, log and then return or
 * throw go into a helper, and waitFor turns the resulting task back into a value or an exception.
 * The order of entries in a QStringList shows when each task really ran. The tasks reach these
 * logs by pointer, so a test must wait for its tasks before it returns.
 */
#include "wait_for.h"
#include "core/async.h"

#include <QCoro/QCoroTimer>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace std::chrono_literals;

namespace {

QCoro::Task<int> valueAfter(std::chrono::milliseconds wait, int value, QStringList *log = nullptr)
{
    co_await core::delay(wait);
    if (log)
        log->append(QString::number(value));
    co_return value;
}

QCoro::Task<int> failAfter(std::chrono::milliseconds wait)
{
    co_await core::delay(wait);
    throw std::runtime_error("boom");
}

// The step is taken by value because it is read after the delay, when a caller's temporary would
// be gone.
QCoro::Task<void> stepAfter(std::chrono::milliseconds wait, QString step, QStringList *log)
{
    co_await core::delay(wait);
    log->append(step);
    if (step == u"fail")
        throw std::runtime_error("boom");
}

// The shared_ptr is copied into the coroutine frame, so the gate outlives the suspension.
QCoro::Task<void> opened(std::shared_ptr<core::Gate> gate)
{
    co_await *gate;
}

} // namespace

TEST(WriteChain, RunsOneKeyInCallOrderAndSurvivesFailures)
{
    core::WriteChain chain;
    QStringList log;
    // The first write is the slowest. If writes of one key ran side by side, 3 would be logged
    // after 1 ms, long before 1 at 40 ms.
    auto slow = chain.run(QStringLiteral("k"), [&] { return valueAfter(40ms, 1, &log); });
    auto failing = chain.run(QStringLiteral("k"), [&] { return failAfter(1ms); });
    auto fast = chain.run(QStringLiteral("k"), [&] { return valueAfter(1ms, 3, &log); });
    auto other = chain.run(QStringLiteral("other"), [&] { return valueAfter(1ms, 9, &log); });
    EXPECT_EQ(test_support::waitFor(std::move(fast)), 3);
    EXPECT_THROW(test_support::waitFor(std::move(failing)), std::runtime_error);
    EXPECT_EQ(test_support::waitFor(std::move(slow)), 1);
    test_support::waitFor(std::move(other));
    EXPECT_EQ(log, (QStringList{QStringLiteral("9"), QStringLiteral("1"), QStringLiteral("3")}));
}

TEST(WriteChain, SettledWaitsForQueuedWrites)
{
    core::WriteChain chain;
    QStringList log;
    auto write = chain.run(QStringLiteral("k"), [&] { return valueAfter(20ms, 1, &log); });
    test_support::waitFor(chain.settled(QStringLiteral("k")));
    EXPECT_EQ(log, QStringList{QStringLiteral("1")});
    // A key that was never written has nothing to wait for, so this must finish and not hang.
    test_support::waitFor(chain.settled(QStringLiteral("never")));
}

TEST(WithTimeout, GivesValueOrNothingAndAbortsLateWork)
{
    bool aborted = false;
    EXPECT_EQ(test_support::waitFor(core::withTimeout(valueAfter(1ms, 5), 500ms, [&] { aborted = true; })), 5);
    EXPECT_FALSE(aborted);
    EXPECT_EQ(test_support::waitFor(core::withTimeout(valueAfter(300ms, 5), 10ms, [&] { aborted = true; })), std::nullopt);
    EXPECT_TRUE(aborted);
    // A failure within the limit comes through as itself, not as an empty result.
    EXPECT_THROW(test_support::waitFor(core::withTimeout(failAfter(1ms), 500ms)), std::runtime_error);
    // Let the abandoned task end, so that nothing is left running when the test is over.
    test_support::waitFor(core::delay(400ms));
}

TEST(WhenBoth, WaitsForBothBeforeRethrowing)
{
    auto pair = test_support::waitFor(core::whenBoth(valueAfter(20ms, 1), valueAfter(5ms, 2)));
    EXPECT_EQ(pair, std::make_pair(1, 2));
    QStringList log;
    // The first task fails after 1 ms and the second logs after 30 ms, so the entry shows that the
    // exception was held back until both had ended.
    EXPECT_THROW(test_support::waitFor(core::whenBoth(failAfter(1ms), valueAfter(30ms, 2, &log))), std::runtime_error);
    EXPECT_EQ(log, QStringList{QStringLiteral("2")});
}

TEST(RunDetached, RunsWithoutAWaiterAndHandsOnOnlyFailures)
{
    QStringList log;
    QStringList failures;
    auto failed = std::make_shared<core::Gate>();
    const auto onFailure = [&failures, failed](std::exception_ptr failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const std::runtime_error &error) {
            failures.append(QString::fromUtf8(error.what()));
        }
        failed->open();
    };
    core::runDetached(stepAfter(1ms, QStringLiteral("succeed"), &log), onFailure);
    core::runDetached(stepAfter(20ms, QStringLiteral("fail"), &log), onFailure);
    EXPECT_TRUE(log.isEmpty());
    // Only the failing task opens the gate, after about 20 ms, when the 1 ms task has already
    // logged.
    test_support::waitFor(opened(failed));
    EXPECT_EQ(log, (QStringList{QStringLiteral("succeed"), QStringLiteral("fail")}));
    EXPECT_EQ(failures, QStringList{QStringLiteral("boom")});
}

TEST(AliveGuard, TokensExpireWithTheGuard)
{
    core::AliveToken token;
    {
        core::AliveGuard guard;
        token = guard.token();
        EXPECT_TRUE(token.isAlive());
        guard.expire();
        EXPECT_FALSE(token.isAlive());
        token = guard.token();
    }
    EXPECT_FALSE(token.isAlive());
}
