/*
 * Checks how an operation run reports its end to the object that started it. BusyOwner hands each
 * run a token for its own lifetime, a question that tells whether the run is still the latest, and
 * references to its busy flag and error text. end() may change those fields only while the owner
 * lives and the run is current, and its result says whether it did.
 */
#include "core/operation_run.h"
#include "printers.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace {

const QString kGeneralFailure = QStringLiteral("操作失败");

// The fields a state keeps for one kind of operation, with a ticket a later run moves on.
struct BusyOwner
{
    core::AliveGuard alive;
    qint64 ticket = 0;
    bool busy = false;
    QString error = QStringLiteral("上次的错误");

    core::OperationRun start()
    {
        // Each start takes the next ticket and the run remembers its own. After two starts the
        // ticket is 2, so the first run, holding 1, is no longer current.
        const qint64 mine = ++ticket;
        return core::OperationRun(alive.token(), [this, mine] { return mine == ticket; }, busy, error);
    }
};

} // namespace

TEST(OperationRun, ACurrentRunRecordsItsFailureByTheOneRuleAndClearsBusy)
{
    struct Row
    {
        const char *name;
        std::exception_ptr failure;
        QString error;
    };
    // A success leaves the previous error text in place. A site refusal shows its own message,
    // while a library exception's internal text is replaced by the general one.
    const Row rows[] = {
        {"success keeps the text", std::exception_ptr(), QStringLiteral("上次的错误")},
        {"site refusal", std::make_exception_ptr(core::ApiFailure(QStringLiteral("请先登录"), 401)), QStringLiteral("请先登录")},
        {"library exception", std::make_exception_ptr(std::runtime_error("basic_string::_M_create")), kGeneralFailure},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        BusyOwner owner;
        core::OperationRun run = owner.start();
        EXPECT_TRUE(owner.busy);
        EXPECT_TRUE(run.end(row.failure, kGeneralFailure));
        EXPECT_FALSE(owner.busy);
        EXPECT_EQ(owner.error, row.error);
    }
    BusyOwner owner;
    core::OperationRun run = owner.start();
    const std::exception_ptr broken = std::make_exception_ptr(core::TransportError(QStringLiteral("连接已关闭")));
    // Under ShownFailures::Api a transport error is not shown in its own words, so the general
    // text is stored.
    EXPECT_TRUE(run.end(broken, kGeneralFailure, core::ShownFailures::Api));
    EXPECT_EQ(owner.error, kGeneralFailure);
}

TEST(OperationRun, AStaleRunLeavesTheStateAlone)
{
    const std::exception_ptr failure = std::make_exception_ptr(core::ApiFailure(QStringLiteral("请先登录"), 401));
    BusyOwner owner;
    core::OperationRun first = owner.start();
    core::OperationRun second = owner.start();
    EXPECT_FALSE(first.isCurrent());
    EXPECT_FALSE(first.end(failure, kGeneralFailure));
    // The busy flag now belongs to the second run; if the stale one cleared it, the owner would
    // look idle with work still going on.
    EXPECT_TRUE(owner.busy);
    EXPECT_EQ(owner.error, QStringLiteral("上次的错误"));

    int failedCalls = 0;
    // This form hands the failure to a callback, called once because the run is current.
    EXPECT_TRUE(second.end(failure, [&](const std::exception_ptr &) { ++failedCalls; }));
    EXPECT_EQ(failedCalls, 1);
    EXPECT_FALSE(owner.busy);
}

TEST(OperationRun, AGoneOwnerIsNeitherAskedNorTouched)
{
    auto owner = std::make_unique<BusyOwner>();
    bool asked = false;
    core::OperationRun run(owner->alive.token(), [&asked] { return asked = true; }, owner->busy, owner->error);
    // From here the run's references to busy and error dangle, so end() has to notice the dead
    // token before asking the question or touching either field.
    owner.reset();
    EXPECT_FALSE(run.isCurrent());
    int failedCalls = 0;
    EXPECT_FALSE(run.end(std::make_exception_ptr(std::runtime_error("late")),
                         [&](const std::exception_ptr &) { ++failedCalls; }));
    EXPECT_FALSE(asked);
    EXPECT_EQ(failedCalls, 0);
}
