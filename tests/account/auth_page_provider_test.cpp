/*
 * Drives the login page through its QQ, GitHub and Google buttons with queued grants and scripted
 * site answers. A test queues a grant, scripts what the site says about its ticket, opens the page
 * and clicks a provider; the page then moves to a binding step, signs in at once or refuses the
 * grant. The session cookie in the final answer is what signs the account in. Three of the tests
 * also compare the number of open provider clients with the count taken in SetUp, which shows
 * whether the page closes the clients it was given.
 */
#include "account/qq_oauth_http.h"
#include "auth_page_fixture.h"
#include "core/device_room_storage.h"

#include <gtest/gtest.h>

using account_test::AuthPageTest;
using core::Json;
using test_support::FakeSite;

namespace {

// 48 hex digits, expected unchanged in the pending query and in the final request body.
const QString kTicket = QStringLiteral("abcdef0123456789abcdef0123456789abcdef0123456789");

class AuthPageProviderTest : public AuthPageTest
{
protected:
    // The tests compare with this baseline and not with zero, so clients that were open beforehand
    // do not disturb them.
    int openClients = 0;

    void SetUp() override
    {
        AuthPageTest::SetUp();
        openClients = account::QQOAuthHttp::openCount();
    }

    // A grant whose client talks to the fake site, holding the browser binding it would have.
    account::QQAuthGrant grantFor(const QString &provider, const QString &ticket, const QString &siteOrigin = {})
    {
        // Another siteOrigin changes the target's site alone; the start address and the client
        // stay on the fake site, so such a grant is wrong in that one respect.
        const QString site = siteOrigin.isEmpty() ? app.site.origin() : siteOrigin;
        const QUrl start(app.site.origin() + "/api/auth/oauth/" + provider + "/start");
        auto http = std::make_shared<account::QQOAuthHttp>(app.site.origin(), provider);
        http->importCookies({{QStringLiteral("orvessa_qq_oauth"), QStringLiteral("bind-1")}});
        return {account::QQOAuthTarget(provider, start, QUrl(site)), http, ticket, QStringLiteral("/user")};
    }

    void pending(const QString &provider, const Json &data)
    {
        app.site.respond("GET", ("/api/auth/oauth/" + provider + "/pending").toLatin1(), FakeSite::ok(data));
    }

    // The answer that signs the account in: the site's session cookie for it.
    void finishes(const QString &provider, const QString &step, const QString &accountId, const Json &data = nullptr)
    {
        // openSession gives a whole name=value pair, so the cookie attributes can be appended to
        // it directly.
        const QString cookie = app.site.openSession(accountId);
        app.site.respond("POST", ("/api/auth/oauth/" + provider + "/" + step).toLatin1(),
                         FakeSite::ok(data).header("Set-Cookie", cookie.toLatin1() + "; Path=/; HttpOnly"));
    }

    static Json bodyOf(const test_support::RecordedRequest &request) { return Json::parse(request.body.toStdString()); }
};

// One grant is carried through a switch to creating an account, a switch back, a refused password
// and a successful second try.
TEST_F(AuthPageProviderTest, QQBindsAnExistingAccountOrCreatesOne)
{
    // The grant and the pending answer have to be in place before the click, which uses both.
    qq.grants = {grantFor("qq", kTicket)};
    pending("qq", Json{{"requiresEmailBinding", false}, {"hasEmailMatch", true}, {"email", "m@b.example"},
                       {"suggestedUsername", "qq_mira"}, {"nickname", "Mira QQ"}});
    open(QStringLiteral("/login?redirect=%2Froom"));
    click(QStringLiteral("qq"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->step() == QStringLiteral("bind"); }, 3000));
    EXPECT_EQ(qq.lastRedirect, QStringLiteral("/room"));
    EXPECT_FALSE(qq.lastBind);
    EXPECT_EQ(app.site.requests("/api/auth/oauth/qq/pending").first().target,
              "/api/auth/oauth/qq/pending?ticket=" + kTicket.toLatin1());
    EXPECT_EQ(app.site.requests("/api/auth/oauth/qq/pending").first().header("Cookie"), "orvessa_qq_oauth=bind-1");
    // The matched address from the pending answer fills the name field, while suggestedUsername is
    // kept for the create step.
    EXPECT_EQ(field(QStringLiteral("name"))->text(), QStringLiteral("m@b.example"));
    EXPECT_EQ(page->title(), QStringLiteral("QQ 登录确认"));
    EXPECT_FALSE(button(QStringLiteral("qq"))->isVisibleTo(page.get()));

    // Switching to create shows only the site user name.
    click(QStringLiteral("step-create"));
    EXPECT_TRUE(field(QStringLiteral("qq-name"))->isVisibleTo(page.get()));
    EXPECT_FALSE(field(QStringLiteral("name"))->isVisibleTo(page.get()));
    EXPECT_EQ(field(QStringLiteral("qq-name"))->text(), QStringLiteral("qq_mira"));
    EXPECT_EQ(field(QStringLiteral("qq-name"))->maxLength(), 24);

    click(QStringLiteral("step-bind"));
    type(QStringLiteral("password"), QStringLiteral("correct-horse"));
    app.site.respond("POST", "/api/auth/oauth/qq/bind", FakeSite::failure(400, QStringLiteral("密码错误")));
    click(QStringLiteral("submit"));
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(page->message(), QStringLiteral("密码错误"));
    EXPECT_TRUE(page->hasGrant()); // kept for another try

    // Scripts the same address again, so the next submit gets a success in place of the 400.
    finishes("qq", "bind", "7", Json{{"redirect", "/articles/2"}});
    type(QStringLiteral("password"), QStringLiteral("correct-horse"));
    click(QStringLiteral("submit"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !navigations.isEmpty(); }, 5000));
    // The redirect in the site's answer wins over the /room the page was opened with.
    EXPECT_EQ(navigations, QStringList{QStringLiteral("/articles/2")});
    // Comparing the dumped text pins the order of the fields as well as their values; emailCode is
    // sent empty when a password is used.
    EXPECT_EQ(bodyOf(app.site.requests("/api/auth/oauth/qq/bind").last()).dump(),
              R"({"ticket":")" + kTicket.toStdString()
                  + R"(","username":"m@b.example","password":"correct-horse","emailCode":"","loginMethod":"password"})");
    ASSERT_TRUE(app.room().account());
    EXPECT_EQ(app.room().account()->id, QStringLiteral("7"));
    // The page goes first, so the count shows whether it left the grant's client open.
    page.reset();
    EXPECT_EQ(account::QQOAuthHttp::openCount(), openClients);
}

// Whether a password is asked for depends on the typed address: a new one needs a password and its
// confirmation, the matched one keeps the password it has.
TEST_F(AuthPageProviderTest, GitHubAlwaysAsksForTheAddressAndKeepsAnExistingPassword)
{
    github.grants = {grantFor("github", kTicket)};
    pending("github", Json{{"hasEmailMatch", true}, {"email", "m@b.example"}, {"nickname", "octo"}});
    open(QStringLiteral("/login"));
    click(QStringLiteral("github"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->step() == QStringLiteral("email"); }, 3000));
    EXPECT_EQ(page->title(), QStringLiteral("绑定邮箱"));
    EXPECT_FALSE(button(QStringLiteral("step-create"))->isVisibleTo(page.get()));
    EXPECT_FALSE(field(QStringLiteral("password"))->isVisibleTo(page.get()));
    type(QStringLiteral("email"), QStringLiteral("new@b.example"));
    EXPECT_TRUE(field(QStringLiteral("password"))->isVisibleTo(page.get()));
    EXPECT_TRUE(field(QStringLiteral("confirm"))->isVisibleTo(page.get()));
    type(QStringLiteral("email"), QStringLiteral("M@B.example"));
    EXPECT_FALSE(field(QStringLiteral("password"))->isVisibleTo(page.get()));

    // The code goes through the grant's client with the binding purpose.
    app.site.respond("POST", "/api/auth/email-code", FakeSite::ok());
    click(QStringLiteral("send-code"));
    ASSERT_TRUE(waitIdle());
    const auto code = app.site.requests("/api/auth/email-code").last();
    EXPECT_EQ(code.header("Cookie"), "orvessa_qq_oauth=bind-1");
    EXPECT_EQ(bodyOf(code).dump(), R"({"email":"M@B.example","purpose":"oauth_bind"})");

    // No redirect is given in this answer, and the page ends on /user, the path the grant carries.
    finishes("github", "email", "7");
    type(QStringLiteral("code"), QStringLiteral("123456"));
    click(QStringLiteral("submit"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !navigations.isEmpty(); }, 5000));
    // The nickname octo from the pending answer serves as the user name, and no password field is
    // sent for a matched address.
    EXPECT_EQ(bodyOf(app.site.requests("/api/auth/oauth/github/email").last()).dump(),
              R"({"ticket":")" + kTicket.toStdString() + R"(","email":"M@B.example","emailCode":"123456","username":"octo"})");
    EXPECT_EQ(navigations, QStringList{QStringLiteral("/user")});
}

TEST_F(AuthPageProviderTest, AGrantWithoutATicketSignsInAtOnce)
{
    // An empty ticket means there is nothing to bind: the client already holds a session, so no
    // pending answer is scripted.
    account::QQAuthGrant grant = grantFor("google", QString());
    // The name and its equals sign, "orvessa_session=", take 16 characters, so mid(16) leaves the
    // bare value that importCookies wants beside the name.
    grant.http->importCookies({{QStringLiteral("orvessa_session"), app.site.openSession("7").mid(16)}});
    google.grants = {grant};
    // The invite in the address below must lead to exactly one claim after the sign-in.
    app.site.respond("POST", "/api/growth/referrals/claim", FakeSite::ok());
    open(QStringLiteral("/login?invite=AB12CD34EF"));
    click(QStringLiteral("google"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !navigations.isEmpty(); }, 5000));
    EXPECT_EQ(navigations, QStringList{QStringLiteral("/user")});
    EXPECT_EQ(authenticated, 1);
    EXPECT_EQ(app.room().account()->id, QStringLiteral("7"));
    EXPECT_EQ(app.site.requests("/api/growth/referrals/claim").size(), 1);
    // The held grant shows the progress until the user goes back.
    EXPECT_TRUE(button(QStringLiteral("submit"))->isVisibleTo(page.get()));
    EXPECT_FALSE(button(QStringLiteral("submit"))->isEnabled());
    click(QStringLiteral("back-regular"));
    EXPECT_FALSE(page->hasGrant());
    // The local grant still refers to the client here, so the count falls because the page closes
    // it, not because the last reference is gone.
    EXPECT_EQ(account::QQOAuthHttp::openCount(), openClients);
}

// Three attempts on one page: the account changes during the first, the second grant names another
// site, and the third is cancelled.
TEST_F(AuthPageProviderTest, RefusesGrantsThatNoLongerFit)
{
    // Signed in elsewhere while the browser was open.
    qq.grants = {grantFor("qq", kTicket)};
    // Runs while the authoriser is at work, so the account the page started with is no longer the
    // current one when the grant arrives.
    qq.meanwhile = [this]() -> QCoro::Task<void> {
        Json body = {{"username", "mira"}, {"password", "correct-horse"}};
        co_await app.room().login(QStringLiteral("/api/auth/login"), std::move(body));
    };
    open(QStringLiteral("/login"));
    click(QStringLiteral("qq"));
    // The page is also idle before an attempt begins, so the call count is awaited together with
    // the busy flag.
    ASSERT_TRUE(QTest::qWaitFor([&] { return qq.calls == 1 && !page->busy(); }, 5000));
    EXPECT_EQ(page->message(), QStringLiteral("账号已切换，请重新授权"));
    EXPECT_FALSE(page->hasGrant());
    // Cleared so that the next attempts do not sign in again and are judged on their own grants.
    qq.meanwhile = {};

    // A grant for another site.
    qq.grants = {grantFor("qq", kTicket, QStringLiteral("https://other.example"))};
    click(QStringLiteral("qq"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return qq.calls == 2 && !page->busy(); }, 5000));
    EXPECT_EQ(page->message(), QStringLiteral("QQ 授权站点不匹配"));
    EXPECT_TRUE(qq.lastBind); // signed in now, so the authoriser was asked to bind

    // Cancelled: nothing but the busy flag changes.
    qq.grants = {std::nullopt};
    click(QStringLiteral("qq"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return qq.calls == 3 && !page->busy(); }, 5000));
    EXPECT_TRUE(page->message().isEmpty());
    // The request log covers the whole test, so this speaks for the two refused grants as well as
    // the cancelled attempt.
    EXPECT_TRUE(app.site.requests("/api/auth/oauth/").isEmpty());
    EXPECT_EQ(account::QQOAuthHttp::openCount(), openClients);
}

} // namespace
