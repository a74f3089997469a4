/*
 * Checks account::sanitizeAuthRedirect against a table of redirect texts and the paths that must
 * come back, then once with a fallback chosen by the caller.
 */
#include "account/auth_redirect.h"

#include <gtest/gtest.h>

namespace {

struct RedirectCase
{
    // No value stands for a missing redirect, which must give the same fallback as an empty text.
    std::optional<QString> text;
    QString expected;
};

class SanitizeAuthRedirectTest : public ::testing::TestWithParam<RedirectCase>
{
};

TEST_P(SanitizeAuthRedirectTest, GivesASafeSitePathOrTheFallback)
{
    EXPECT_EQ(account::sanitizeAuthRedirect(GetParam().text), GetParam().expected) << GetParam().text.value_or("<none>").toStdString();
}

// Dot segments are resolved before the path is judged: "/articles/../login" becomes /login and
// falls back, while "/a/./b/../c" comes back as /a/c. The login paths match by exact case, so
// "/Login" passes. Query and fragment survive on an accepted path, and non-ASCII characters return
// as percent-encoded UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Cases, SanitizeAuthRedirectTest,
    ::testing::Values(RedirectCase{std::nullopt, "/hub"}, RedirectCase{"", "/hub"},
                      RedirectCase{"  /articles/7  ", "/articles/7"}, RedirectCase{"/user/", "/user/"},
                      RedirectCase{"/", "/hub"}, RedirectCase{"/login", "/hub"}, RedirectCase{"/login/", "/hub"},
                      RedirectCase{"/login?redirect=/room", "/hub"}, RedirectCase{"/register", "/hub"},
                      RedirectCase{"/register/?invite=AB", "/hub"}, RedirectCase{"/access", "/hub"},
                      RedirectCase{"/access/", "/hub"}, RedirectCase{"//evil.example/x", "/hub"},
                      RedirectCase{"/a\\b", "/hub"}, RedirectCase{"/a\nb", "/hub"}, RedirectCase{"/a\rb", "/hub"},
                      RedirectCase{"room", "/hub"}, RedirectCase{"https://evil.example/", "/hub"},
                      RedirectCase{"/articles/../login", "/hub"}, RedirectCase{"/a/./b/../c", "/a/c"},
                      RedirectCase{"/articles/9?tab=comments&x=1#c-3", "/articles/9?tab=comments&x=1#c-3"},
                      RedirectCase{"/Login", "/Login"}, RedirectCase{"/users/中", "/users/%E4%B8%AD"}));

// A refused text must give the caller's fallback and not /hub.
TEST(SanitizeAuthRedirect, UsesTheGivenFallback)
{
    EXPECT_EQ(account::sanitizeAuthRedirect(QStringLiteral("//x"), QStringLiteral("/room")), QStringLiteral("/room"));
}

} // namespace
