/*
 * Checks how a name is chosen for display, which nicknames are accepted and what an account
 * reports about itself. The name lookup works on raw JSON and falls back from one field to the
 * next, whereas Account uses its own typed fields and treats spaces differently.
 */
#include "core/account.h"
#include "printers.h"

#include <gtest/gtest.h>

using core::Json;

TEST(UserDisplayName, PicksFirstNonBlankCandidate)
{
    EXPECT_EQ(core::userDisplayName(Json::parse(R"({"nickname":"  ","username":"amy"})")), QStringLiteral("amy"));
    // A blank nickname is passed over, and the one chosen is trimmed. With the author prefix, a
    // number is turned into text and author_username goes before author.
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
    // Each emoji is one code point but two UTF-16 units: 32 of them make a QString of size 64 and
    // must pass, so size() cannot be the measure.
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
    // Unlike userDisplayName, the account gives its nickname back with the spaces around it.
    EXPECT_EQ(account.displayName(), QStringLiteral(" 小汐 "));
    EXPECT_FALSE(account.isAdministrator());
    account.role = QStringLiteral("super_admin");
    EXPECT_TRUE(account.isAdministrator());
}
