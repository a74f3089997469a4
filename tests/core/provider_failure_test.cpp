#include "core/account.h"
#include "core/provider_failure.h"
#include "printers.h"

#include <gtest/gtest.h>

using core::Json;

TEST(ProviderFailure, PicksHintByStatus)
{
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
    EXPECT_EQ(core::providerFailure(QStringLiteral("MCP"), 400, QStringLiteral("请检查工具参数")).message(),
              QStringLiteral("MCP失败（HTTP 400）：服务不接受当前参数，请检查工具参数"));
}

TEST(UserDisplayName, PicksFirstNonBlankCandidate)
{
    EXPECT_EQ(core::userDisplayName(Json::parse(R"({"nickname":"  ","username":"amy"})")), QStringLiteral("amy"));
    EXPECT_EQ(core::userDisplayName(Json::parse(R"({"nickname":" 汐 ","username":"amy"})")), QStringLiteral("汐"));
    EXPECT_EQ(core::userDisplayName(Json::parse(R"({"author":42})"), QStringLiteral("author")), QStringLiteral("42"));
    EXPECT_EQ(core::userDisplayName(Json::parse(R"({"author_username":"u","author":"x"})"), QStringLiteral("author")),
              QStringLiteral("u"));
    EXPECT_EQ(core::userDisplayName(Json::object()), QStringLiteral("访客"));
    EXPECT_EQ(core::userDisplayName(Json::parse(R"({"nickname":null})"), {}, QStringLiteral("匿名")), QStringLiteral("匿名"));
}

TEST(NicknameError, CountsCodePointsAndRefusesControls)
{
    const QString length = QStringLiteral("昵称应为 1 至 32 个字符");
    const QString control = QStringLiteral("昵称不能包含控制字符");
    const QString emoji = QStringLiteral("😀");
    const struct { QString name; std::optional<QString> error; } cases[] = {
        {QStringLiteral("汐珀"), std::nullopt},
        {emoji.repeated(32), std::nullopt},
        {emoji.repeated(33), length},
        {QStringLiteral("   "), length},
        {QString(), length},
        {QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b"), QStringLiteral("昵称包含无效字符")},
        {QStringLiteral("ab\u202Ecd"), control},
        {QStringLiteral("a\u2067b"), control},
        {QStringLiteral("a\u0085b"), control},
        {QStringLiteral("a\tb"), control},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(core::nicknameError(c.name), c.error);
    }
}

TEST(Account, DisplayNameAndAdministrator)
{
    core::Account account{.id = QStringLiteral("7"), .username = QStringLiteral("amy")};
    EXPECT_EQ(account.displayName(), QStringLiteral("amy"));
    account.nickname = QStringLiteral(" 小汐 ");
    EXPECT_EQ(account.displayName(), QStringLiteral(" 小汐 "));
    EXPECT_FALSE(account.isAdministrator());
    account.role = QStringLiteral("super_admin");
    EXPECT_TRUE(account.isAdministrator());
}
