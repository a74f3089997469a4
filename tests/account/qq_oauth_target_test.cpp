/*
 * Checks the two decisions around an authorisation: where it starts and which pages it may visit.
 * The first half builds a start address from the site's settings and compares either the address
 * or the failure. The second half asks a finished target whether a page is permitted, which
 * depends on the start and site origins, the provider and the provider hosts in the build settings
 * passed along. Both halves are tables of cases, so a new rule usually means a new row.
 */
#include "account/qq_oauth_target.h"
#include "failure_text.h"

#include <gtest/gtest.h>

using core::Json;

namespace {

// One row for the parameterised test. The settings stay as JSON text and are parsed inside the
// test, so a row shows them as a site would send them.
struct TargetCase
{
    const char *name;
    QString site;
    const char *settings;
    QString provider;
    bool bind;
    QString expected; // the start address, or the failure text
};

class TargetFromSettingsTest : public ::testing::TestWithParam<TargetCase>
{
};

// Success and failure both end up in one string, so a row needs a single expected value. The catch
// takes the failure of fromSettings and writes it as its type and message.
TEST_P(TargetFromSettingsTest, BuildsTheStartAddress)
{
    const TargetCase &c = GetParam();
    QString result;
    try {
        const auto target = account::QQOAuthTarget::fromSettings(c.site, Json::parse(c.settings), QStringLiteral("/room"),
                                                                 c.bind, c.provider);
        // The fully encoded form keeps escapes such as %2F in the text, so the comparison also
        // covers how the query values were encoded.
        result = target.startUri().toString(QUrl::FullyEncoded);
        EXPECT_EQ(target.provider(), c.provider);
    } catch (...) {
        result = test_support::failureText(std::current_exception());
    }
    EXPECT_EQ(result, c.expected) << c.name;
}

// An unusable entry gives this one text whatever is wrong with it: absent, plain http, another
// path, another provider's path, user information, another scheme or no host.
const QString kBadEntry = QStringLiteral("ApiFailure: OAuth 授权入口配置无效");

// In the first row "nope" is skipped, other.example is not the site's origin, and the third entry
// matches; its own ?x=1#f is replaced by the redirect. Parameters come in the order redirect, site
// for GitHub, then action=bind. A local site uses its own address and does not read the settings,
// which is why it works with {} where a public one fails. Tests are named by index, because the
// descriptions contain spaces and punctuation that a test name may not have.
INSTANTIATE_TEST_SUITE_P(
    Cases, TargetFromSettingsTest,
    ::testing::Values(
        TargetCase{"list entry on the site's origin wins", "https://s.example",
                   R"({"qqOAuthStartUrl":"https://auth.example/api/auth/oauth/qq/start","qqOAuthStartUrls":["nope","https://other.example/api/auth/oauth/qq/start","https://s.example/api/auth/oauth/qq/start?x=1#f"]})",
                   "qq", false, "https://s.example/api/auth/oauth/qq/start?redirect=%2Froom"},
        TargetCase{"no list entry on the origin: the single address, even elsewhere", "https://s.example",
                   R"({"qqOAuthStartUrl":"https://auth.example/api/auth/oauth/qq/start","qqOAuthStartUrls":["https://other.example/api/auth/oauth/qq/start"]})",
                   "qq", false, "https://auth.example/api/auth/oauth/qq/start?redirect=%2Froom"},
        TargetCase{"github carries site, bind goes last", "https://s.example:8443",
                   R"({"githubOAuthStartUrl":"https://s.example:8443/api/auth/oauth/github/start"})", "github", true,
                   "https://s.example:8443/api/auth/oauth/github/start?redirect=%2Froom&site=https%3A%2F%2Fs.example%3A8443&action=bind"},
        TargetCase{"qq binding", "https://s.example", R"({"qqOAuthStartUrl":"https://s.example/api/auth/oauth/qq/start"})",
                   "qq", true, "https://s.example/api/auth/oauth/qq/start?redirect=%2Froom&action=bind"},
        TargetCase{"local site ignores the settings", "http://localhost:8080",
                   R"({"qqOAuthStartUrl":"https://auth.example/api/auth/oauth/qq/start"})", "qq", false,
                   "http://localhost:8080/api/auth/oauth/qq/start?redirect=%2Froom"},
        TargetCase{"local github", "http://127.0.0.1:9", R"({})", "github", false,
                   "http://127.0.0.1:9/api/auth/oauth/github/start?redirect=%2Froom&site=http%3A%2F%2F127.0.0.1%3A9"},
        TargetCase{"plain http elsewhere", "https://s.example",
                   R"({"qqOAuthStartUrl":"http://s.example/api/auth/oauth/qq/start"})", "qq", false, kBadEntry},
        TargetCase{"missing", "https://s.example", R"({})", "qq", false, kBadEntry},
        TargetCase{"wrong path", "https://s.example", R"({"qqOAuthStartUrl":"https://s.example/api/auth/oauth/qq/start/"})",
                   "qq", false, kBadEntry},
        TargetCase{"the other provider's path", "https://s.example",
                   R"({"githubOAuthStartUrl":"https://s.example/api/auth/oauth/qq/start"})", "github", false, kBadEntry},
        TargetCase{"user information", "https://s.example",
                   R"({"qqOAuthStartUrl":"https://u:p@s.example/api/auth/oauth/qq/start"})", "qq", false, kBadEntry},
        TargetCase{"another scheme", "https://s.example", R"({"qqOAuthStartUrl":"ftp://s.example/api/auth/oauth/qq/start"})",
                   "qq", false, kBadEntry},
        TargetCase{"no authority", "https://s.example", R"({"qqOAuthStartUrl":"/api/auth/oauth/qq/start"})", "qq", false,
                   kBadEntry},
        TargetCase{"unknown provider", "https://s.example", R"({})", "google", false,
                   QStringLiteral("ApiFailure: 授权服务无效")},
        TargetCase{"bad site address", "ftp://s.example", R"({})", "qq", false,
                   QStringLiteral("FormatError: 请输入完整的 HTTPS 地址")}),
    [](const auto &info) { return std::to_string(info.index); });

TEST(QQOAuthTarget, GoogleStartsAtTheSitesOwnPath)
{
    // Just the origin of the site address is used: /base is dropped and the fixed path follows it.
    // No redirect is added here, unlike the addresses built from settings.
    const auto target = account::QQOAuthTarget::google(QStringLiteral("https://s.example/base"));
    EXPECT_EQ(target.startUri().toString(), QStringLiteral("https://s.example/api/auth/oauth/google/start"));
    EXPECT_EQ(target.origin(), QStringLiteral("https://s.example"));
}

TEST(QQOAuthTarget, PermitsOnlyTheProvidersPagesAndTheTwoOrigins)
{
    account::AuthBuildSettings settings;
    settings.qqWebDomain = QStringLiteral("qq.com");
    settings.githubWebHost = QStringLiteral("github.com");
    // Start and site lie on different hosts here, so the table can show that both origins are
    // permitted.
    const account::QQOAuthTarget qq(QStringLiteral("qq"), QUrl("https://auth.example/api/auth/oauth/qq/start"),
                                    QUrl("https://s.example"));
    const account::QQOAuthTarget github(QStringLiteral("github"),
                                        QUrl("https://s.example/api/auth/oauth/github/start"), QUrl("https://s.example"));
    // A local target runs over plain http. Its own pages pass because they match its origin
    // exactly, not because http is allowed in general.
    const account::QQOAuthTarget local(QStringLiteral("qq"), QUrl("http://127.0.0.1:9/api/auth/oauth/qq/start"),
                                       QUrl("http://127.0.0.1:9"));
    const struct
    {
        const account::QQOAuthTarget *target;
        const char *page;
        bool permitted;
    } cases[] = {
        {&qq, "https://auth.example/x", true},
        {&qq, "https://s.example/hub", true},
        {&qq, "https://graph.qq.com/oauth2.0/authorize", true},
        {&qq, "https://qq.com/", true},
        {&qq, "https://evilqq.com/", false},
        {&qq, "https://qq.com.evil.example/", false},
        {&qq, "https://github.com/login", false},
        {&qq, "http://graph.qq.com/", false},
        {&qq, "http://auth.example/x", false},
        {&qq, "https://u@graph.qq.com/", false},
        {&qq, "about:blank", false},
        {&qq, "data:text/html,x", false},
        {&github, "https://github.com/login/oauth/authorize", true},
        {&github, "https://api.github.com/", false},
        {&github, "https://graph.qq.com/", false},
        {&local, "http://127.0.0.1:9/api/auth/oauth/qq/callback", true},
        {&local, "http://127.0.0.1:10/", false},
        {&local, "https://graph.qq.com/", true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.target->permits(QUrl(c.page), settings), c.permitted) << c.page;
}

// The tests' own relaxation: provider pages over plain http, and only from a loopback host.
TEST(TargetPermitsTest, PlainHttpProviderPagesOnlyOnLoopbackAndOnlyWhenTheTestsAskForIt)
{
    // Naming localhost as the QQ domain makes a loopback page count as a provider page, so that
    // the scheme is the one thing left to decide.
    account::AuthBuildSettings settings;
    settings.qqWebDomain = QStringLiteral("localhost");
    const account::QQOAuthTarget qq(QStringLiteral("qq"), QUrl("https://auth.example/api/auth/oauth/qq/start"),
                                    QUrl("https://s.example"));
    // With the switch at its default, the right host over plain http is still refused; the same
    // address passes once the switch is on.
    EXPECT_FALSE(qq.permits(QUrl("http://localhost:5/authorize"), settings));
    settings.loopbackProviderHttp = true;
    EXPECT_TRUE(qq.permits(QUrl("http://localhost:5/authorize"), settings));
    EXPECT_FALSE(qq.permits(QUrl("http://127.0.0.1:5/authorize"), settings)); // loopback, but not QQ's host
    // The switch is still on and the host now belongs to QQ, but it is not a loopback host, so
    // plain http stays refused. Host and loopback must both hold.
    settings.qqWebDomain = QStringLiteral("qq.com");
    EXPECT_FALSE(qq.permits(QUrl("http://graph.qq.com/"), settings));
}

} // namespace
