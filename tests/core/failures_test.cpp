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
