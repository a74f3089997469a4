/*
 * Checks what becomes of a failure held in an exception_ptr: a text for the screen, a summary for
 * the log and an optional status code. Tables send the program's own failure types, a foreign
 * exception and a thrown int through the same functions, so that each of these kinds has a fixed
 * result. The last test puts in its own Qt message handler to catch what the logging helpers
 * write.
 */
#include "core/failures.h"
#include "core/update/update_failure.h"
#include "platform_error.h"
#include "printers.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

const QString kFallback = QStringLiteral("出错了");

struct Case
{
    const char *name;
    std::exception_ptr failure;
    QString message; // what a screen shows
    QString summary; // what a log line says
};

} // namespace

TEST(Failures, MessageForScreensSummaryForLogs)
{
    // Api, format and transport failures show their own message, the other kinds the fallback,
    // while the log summary keeps the detail in both cases. A status goes between type name and
    // text, as in "ApiFailure 401:". A standard exception is summed up by what() alone, and a
    // thrown int has no text to give.
    const Case cases[] = {
        {"api failure", std::make_exception_ptr(core::ApiFailure(QStringLiteral("请先登录"), 401)),
         QStringLiteral("请先登录"), QStringLiteral("ApiFailure 401: 请先登录")},
        {"api failure without status", std::make_exception_ptr(core::ApiFailure(QStringLiteral("站点响应过大"))),
         QStringLiteral("站点响应过大"), QStringLiteral("ApiFailure: 站点响应过大")},
        {"format error", std::make_exception_ptr(core::FormatError(QStringLiteral("请输入完整的 HTTPS 地址"))),
         QStringLiteral("请输入完整的 HTTPS 地址"), QStringLiteral("FormatError: 请输入完整的 HTTPS 地址")},
        {"transport error", std::make_exception_ptr(core::TransportError(QStringLiteral("连接超时，请检查网络后重试"))),
         QStringLiteral("连接超时，请检查网络后重试"), QStringLiteral("TransportError: 连接超时，请检查网络后重试")},
        {"type error", std::make_exception_ptr(core::TypeError(QStringLiteral("option x must be a bool"))),
         kFallback, QStringLiteral("TypeError: option x must be a bool")},
        {"update failure", std::make_exception_ptr(core::UpdateFailure(QStringLiteral("network"))),
         kFallback, QStringLiteral("UpdateFailure: network")},
        {"platform error", std::make_exception_ptr(platform::PlatformError(QStringLiteral("no microphone is available"))),
         kFallback, QStringLiteral("PlatformError: no microphone is available")},
        {"foreign exception", std::make_exception_ptr(std::runtime_error("boom")), kFallback, QStringLiteral("boom")},
        {"not an exception", std::make_exception_ptr(42), kFallback, QStringLiteral("unknown failure")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(core::failureMessage(c.failure, kFallback), c.message);
        EXPECT_EQ(platform::failureSummary(c.failure), c.summary);
    }
}

TEST(Failures, APlaceMayNarrowWhichMessagesItShows)
{
    const std::exception_ptr api = std::make_exception_ptr(core::ApiFailure(QStringLiteral("请先登录"), 401));
    const std::exception_ptr format = std::make_exception_ptr(core::FormatError(QStringLiteral("站点记录格式异常")));
    const std::exception_ptr transport = std::make_exception_ptr(core::TransportError(QStringLiteral("连接已关闭")));
    const std::exception_ptr foreign = std::make_exception_ptr(std::runtime_error("boom"));
    using core::ShownFailures;
    // The texts expected under one choice of shown kinds; kFallback stands where that choice holds
    // a kind back.
    struct Row
    {
        ShownFailures shown;
        QString api, format, transport;
    };
    const Row rows[] = {
        {ShownFailures::All, QStringLiteral("请先登录"), QStringLiteral("站点记录格式异常"), QStringLiteral("连接已关闭")},
        {ShownFailures::SiteAndConnection, QStringLiteral("请先登录"), kFallback, QStringLiteral("连接已关闭")},
        {ShownFailures::ApiAndFormat, QStringLiteral("请先登录"), QStringLiteral("站点记录格式异常"), kFallback},
        {ShownFailures::Api, QStringLiteral("请先登录"), kFallback, kFallback},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(int(row.shown));
        EXPECT_EQ(core::failureMessage(api, kFallback, row.shown), row.api);
        EXPECT_EQ(core::failureMessage(format, kFallback, row.shown), row.format);
        EXPECT_EQ(core::failureMessage(transport, kFallback, row.shown), row.transport);
        // A foreign exception stays hidden under every choice, even All.
        EXPECT_EQ(core::failureMessage(foreign, kFallback, row.shown), kFallback);
    }
    // An empty pointer must be caught before any rethrow, because rethrowing it is undefined
    // behaviour.
    EXPECT_EQ(core::failureMessage(std::exception_ptr(), kFallback), kFallback);
}

namespace {

// Hands its own type name and a fixed 409 to the base class, to show that the status is also found
// on a type derived from ApiFailure.
class ConflictFailure : public core::ApiFailure
{
public:
    ConflictFailure() : core::ApiFailure("ConflictFailure", QStringLiteral("会话已变化"), 409) {}
};

} // namespace

TEST(Failures, OnlyAnApiFailureCarriesAStatus)
{
    struct Row
    {
        const char *name;
        std::exception_ptr failure;
        std::optional<int> status;
    };
    // The status comes from the failure's own field and is not guessed from its content: neither
    // the text "404" nor a thrown 404 gives one.
    const Row rows[] = {
        {"api failure", std::make_exception_ptr(core::ApiFailure(QStringLiteral("请先登录"), 401)), 401},
        {"api failure without status", std::make_exception_ptr(core::ApiFailure(QStringLiteral("站点响应过大"))), std::nullopt},
        {"kind of api failure", std::make_exception_ptr(ConflictFailure()), 409},
        {"other own failure", std::make_exception_ptr(core::UpdateFailure(QStringLiteral("network"))), std::nullopt},
        {"transport error", std::make_exception_ptr(core::TransportError(QStringLiteral("连接已关闭"))), std::nullopt},
        {"foreign exception", std::make_exception_ptr(std::runtime_error("404")), std::nullopt},
        {"not an exception", std::make_exception_ptr(404), std::nullopt},
        {"no failure", std::exception_ptr(), std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(core::failureStatus(row.failure), row.status);
    }
}

namespace {

Q_LOGGING_CATEGORY(lcFailuresTest, "orvessa.failures_test")

struct Logged
{
    QtMsgType type;
    QString category;
    QString text;
};

// A Qt message handler is a plain function and cannot capture anything, so keep finds its list
// through this pointer. While it is null, messages are dropped.
QList<Logged> *s_logged = nullptr;

void keep(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (s_logged)
        s_logged->append({type, QString::fromLatin1(context.category), text});
}

} // namespace

TEST(Failures, LogsAtTheNamedLevelAndDroppedOnesAtDebug)
{
    QList<Logged> logged;
    s_logged = &logged;
    const QtMessageHandler previous = qInstallMessageHandler(&keep);
    const std::exception_ptr failure = std::make_exception_ptr(core::TransportError(QStringLiteral("连接已关闭")));
    core::logFailure(lcFailuresTest(), QtWarningMsg, "sync failed", failure);
    // The helper returns a callable that takes the failure later, so it can be passed on where a
    // failure callback is wanted.
    core::logDroppedFailure(lcFailuresTest(), "refresh failed")(failure);
    core::logDroppedFailure(lcFailuresTest(), "odd failed")(std::make_exception_ptr(42));
    // The handler applies to the whole process. It is put back before the checks, because a
    // failing ASSERT returns at once and would leave s_logged pointing at a list that no longer
    // exists.
    qInstallMessageHandler(previous);
    s_logged = nullptr;

    ASSERT_EQ(logged.size(), 3);
    EXPECT_EQ(logged[0].type, QtWarningMsg);
    EXPECT_EQ(logged[0].category, QStringLiteral("orvessa.failures_test"));
    EXPECT_EQ(logged[0].text, QStringLiteral("sync failed: TransportError: 连接已关闭"));
    // Dropped failures use the same text layout as logFailure, but at debug level.
    EXPECT_EQ(logged[1].type, QtDebugMsg);
    EXPECT_EQ(logged[1].text, QStringLiteral("refresh failed: TransportError: 连接已关闭"));
    EXPECT_EQ(logged[2].text, QStringLiteral("odd failed: unknown failure"));
}
