/*
 * Checks the message and status code that providerFailure builds from a service name and an HTTP
 * status.
 */
#include "core/provider_failure.h"
#include "printers.h"

#include <gtest/gtest.h>

TEST(ProviderFailure, PicksHintByStatus)
{
    // 418 and 200 have no hint of their own and take the general one.
    const struct { int status; const char *hint; } cases[] = {
        {401, "请检查 API Key 和该模型的访问权限"},
        {403, "请检查 API Key 和该模型的访问权限"},
        {404, "接口或模型不存在，请检查地址和模型名"},
        {400, "服务不接受当前参数，请检查接口地址和请求参数"},
        {422, "服务不接受当前参数，请检查接口地址和请求参数"},
        {429, "请求受限或额度不足，请检查服务额度后重试"},
        {500, "服务暂时不可用，请稍后重试"},
        {503, "服务暂时不可用，请稍后重试"},
        {301, "接口发生重定向，请直接填写最终 HTTPS 地址"},
        {418, "请检查服务配置后重试"},
        {200, "请检查服务配置后重试"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.status);
        const core::ApiFailure failure = core::providerFailure(QStringLiteral("模型请求"), c.status);
        EXPECT_EQ(failure.message(), QStringLiteral("模型请求失败（HTTP %1）：").arg(c.status) + QString::fromUtf8(c.hint));
        EXPECT_EQ(failure.statusCode(), c.status);
    }
    // The third argument replaces only the advice after the comma; the part saying the parameters
    // were refused stays.
    EXPECT_EQ(core::providerFailure(QStringLiteral("MCP"), 400, QStringLiteral("请检查工具参数")).message(),
              QStringLiteral("MCP失败（HTTP 400）：服务不接受当前参数，请检查工具参数"));
}
