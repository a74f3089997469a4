/*
 * Drives the sign-in, registration and reset page through a fake site and checks both what the
 * user sees and what is sent. A route string picks the form, the message and the invitation; typed
 * fields are validated, then posted; a successful answer signs the room in, claims a stored
 * invitation and leads to a navigation. The page tests share the fixture's app, page, clock,
 * navigation list and sign-in counter, so cases in a loop must undo what the previous one left.
 * Scripted answers are set before the click that needs them.
 */
#include "account/auth_build_settings.h"
#include "auth_page_fixture.h"
#include "core/device_room_storage.h"
#include "core/endpoints.h"
#include "room_engine/room_controller.h"
#include "shell/orvessa_app.h"

#include <gtest/gtest.h>

using account::AuthMode;
using account_test::AuthPageTest;
using core::Json;
using test_support::FakeSite;

namespace {

// Exceptions are switched off for the parse, so a body that is not JSON gives a discarded value.
// The comparison in the test then fails with a readable mismatch instead of an exception ending
// the test.
Json bodyOf(const test_support::RecordedRequest &request)
{
    return Json::parse(request.body.toStdString(), nullptr, false);
}

// Storage answers asynchronously, so this blocks until the read is done and hands back a plain
// string. A key without a draft compares equal to an empty QString, which is how the tests below
// check for removal.
QString draft(AuthPageTest &, test_support::AppHarness &app, const QString &key)
{
    return test_support::waitFor(app.room().storage().draft(key));
}

TEST(AuthRoute, ModesAndArrivalMessages)
{
    // An empty error means that the route brings no message. The rows also fix precedence:
    // mode=reset counts on /login but leaves /register a registration, and a ticket parameter,
    // even an empty one, replaces the oauth_error text. With oauth_error=qq_denied&ticket=abc the
    // ticket's message is therefore expected, not the cancelled one.
    const struct
    {
        const char *route;
        AuthMode mode;
        QString error;
    } cases[] = {
        {"/login", AuthMode::Password, ""},
        {"/login?forgot=1", AuthMode::Reset, ""},
        {"/login?mode=reset", AuthMode::Reset, ""},
        {"/register?mode=reset", AuthMode::Register, ""},
        {"/login?oauth_error=qq_denied", AuthMode::Password, "QQ 授权已取消"},
        {"/login?oauth_error=github_already_bound", AuthMode::Password, "该 GitHub 已绑定其他账号"},
        {"/login?oauth_error=other", AuthMode::Password, "QQ 登录失败，请重新授权"},
        {"/login?oauth_error=qq_denied&ticket=abc", AuthMode::Password,
         "请在此应用内重新进行 QQ 授权；外部浏览器的授权绑定不能转移到应用。"},
        {"/login?ticket=", AuthMode::Password, "请在此应用内重新进行 QQ 授权；外部浏览器的授权绑定不能转移到应用。"},
    };
    for (const auto &c : cases) {
        const account::AuthRouteState state = account::readAuthRoute(QString::fromUtf8(c.route));
        EXPECT_EQ(state.mode, c.mode) << c.route;
        EXPECT_EQ(state.error, c.error) << c.route;
    }
}

TEST_F(AuthPageTest, ShowsTheRoutesMessageAndCapturesItsInvitation)
{
    // The draft key carries the site's origin, so an invitation caught on one site is not claimed
    // on another.
    const QString key = QStringLiteral("pending-referral:") + app.site.origin();
    // The parameter decodes to " ab12cd34ef " with a space at both ends; it is trimmed and raised
    // to capitals, which gives the stored AB12CD34EF.
    open(QStringLiteral("/register?invite=%20ab12cd34ef%20&oauth_error=qq_denied"));
    EXPECT_EQ(page->mode(), AuthMode::Register);
    EXPECT_EQ(page->message(), QStringLiteral("QQ 授权已取消"));
    EXPECT_TRUE(page->messageIsError());
    // The page saves the draft without making the caller wait, so the test polls for it instead of
    // reading once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return draft(*this, app, key) == QStringLiteral("AB12CD34EF"); }, 3000));

    // Nine characters, or a letter beyond F, store nothing.
    page->setRoute(QStringLiteral("/login?invite=AB12CD34E"));
    page->setRoute(QStringLiteral("/login?invite=AB12CD34EG"));
    // Nothing signals that a save did not happen. The pause gives a wrong one time to reach
    // storage before the old value is checked.
    QTest::qWait(50);
    EXPECT_EQ(draft(*this, app, key), QStringLiteral("AB12CD34EF"));
    // The new route replaces the whole state: registration becomes password sign-in, and the
    // earlier authorisation error goes, because this route has none.
    EXPECT_EQ(page->mode(), AuthMode::Password);
    EXPECT_TRUE(page->message().isEmpty());
}

TEST_F(AuthPageTest, ValidatesEachFormBeforeSending)
{
    // The settings are shared beyond this page, so the last line of the test puts the defaults
    // back. Without that, later tests in the process would refuse oauth.example addresses too.
    account::AuthBuildSettings settings;
    settings.providerAccountEmailDomain = QStringLiteral("oauth.example");
    account::setAuthBuildSettings(settings);
    // Both strings are one past a limit: 33 characters against 32 for a name, and 129 against 128
    // for a password.
    const QString longName = QString(33, u'n');
    const QString longPassword = QString(129, u'p');
    const struct
    {
        // A row fills in just what its check needs. Errors are read per field, so the blanks left
        // elsewhere do not disturb the result, and they also keep an otherwise acceptable row from
        // being sent.
        const char *route;
        QList<QPair<QString, QString>> typed;
        QString field;
        QString error;
    } cases[] = {
        {"/login", {{"name", "  "}, {"password", "x"}}, "name", "请填写此项"},
        {"/login", {{"name", "mira"}}, "password", "请输入密码"},
        {"/register", {{"name", longName}}, "name", "用户名格式无效或超过 32 位"},
        {"/register", {{"name", "a/b"}}, "name", "用户名格式无效或超过 32 位"},
        {"/register", {{"name", "a\tb"}}, "name", "用户名格式无效或超过 32 位"},
        {"/register", {{"name", " "}}, "name", "请填写此项"},
        {"/register", {{"email", "me@oauth.example"}}, "email", "请输入真实且有效的邮箱"},
        {"/register", {{"email", "me@site"}}, "email", "请输入真实且有效的邮箱"},
        {"/register", {{"code", "12345"}}, "code", "请输入 6 位邮箱验证码"},
        {"/register", {{"code", "12a456"}}, "code", "请输入 6 位邮箱验证码"},
        {"/register", {{"password", "1234567"}}, "password", "密码至少需要 8 位"},
        {"/register", {{"password", longPassword}}, "password", ""},
        {"/register", {{"password", "12345678"}, {"confirm", "12345679"}}, "confirm", "两次输入的密码不一致"},
        {"/register", {{"password", "12345678"}}, "confirm", "两次输入的密码不一致"},
        {"/login?mode=reset", {{"password", "1234567"}}, "password", "密码至少需要 8 位"},
        {"/login?mode=reset", {{"password", longPassword}}, "password", "密码需为 8-128 位"},
    };
    for (const auto &c : cases) {
        open(QString::fromUtf8(c.route));
        for (const auto &[name, text] : c.typed)
            type(name, text);
        click(QStringLiteral("submit"));
        // The 129-character password shows a difference between the forms: registration puts no
        // error on the field, while reset answers with the 8-128 text. The 7-character one is
        // refused by both with the same words.
        EXPECT_EQ(fieldError(c.field), c.error) << c.route << " " << c.field.toStdString();
        EXPECT_FALSE(page->busy());
    }
    // A code sign-in needs an address in the name field.
    open(QStringLiteral("/login"));
    click(QStringLiteral("method-code"));
    type(QStringLiteral("name"), QStringLiteral("mira"));
    click(QStringLiteral("submit"));
    EXPECT_EQ(fieldError(QStringLiteral("name")), QStringLiteral("请输入真实且有效的邮箱"));
    EXPECT_TRUE(app.site.requests("/api/auth/").isEmpty());
    account::setAuthBuildSettings({});
}

TEST_F(AuthPageTest, SignsInWithAPasswordClaimsTheInvitationAndOpensTheRedirect)
{
    // The claim needs an answer before the page opens, because it follows a successful sign-in
    // without a further click.
    app.site.respond("POST", "/api/growth/referrals/claim", FakeSite::ok());
    open(QStringLiteral("/login?redirect=%2Fuser&invite=AB12CD34EF"));
    type(QStringLiteral("name"), QStringLiteral("  mira "));
    type(QStringLiteral("password"), QStringLiteral("wrong"));
    click(QStringLiteral("submit"));
    ASSERT_TRUE(waitIdle());
    // The site's failure is shown as it came.
    EXPECT_EQ(page->message(), QStringLiteral("用户名或密码错误"));
    EXPECT_TRUE(page->messageIsError());
    // The field keeps the spaces as typed. Trimming happens when the body is built, which is why
    // the request checked further down holds "mira".
    EXPECT_EQ(field(QStringLiteral("name"))->text(), QStringLiteral("  mira "));

    type(QStringLiteral("password"), QStringLiteral("correct-horse"));
    // Return in the password field has to submit just as the button did for the first attempt.
    QTest::keyClick(field(QStringLiteral("password")), Qt::Key_Return);
    // The checks below do not wait again, so they rely on order: by the time the page navigates,
    // the account is set, the claim has been sent and the draft is removed. Moving the navigation
    // ahead of the claim would break them.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !navigations.isEmpty(); }, 5000));
    EXPECT_EQ(navigations, QStringList{QStringLiteral("/user")});
    // The refused first attempt must not count as a sign-in, so the counter stands at one after
    // two submissions.
    EXPECT_EQ(authenticated, 1);
    ASSERT_TRUE(app.room().account());
    EXPECT_EQ(app.room().account()->id, QStringLiteral("7"));
    // Both attempts were recorded, and the last one is the successful one. Comparing the dumped
    // text rather than the values also fixes the order of the keys and rules out extra ones.
    const auto logins = app.site.requests("/api/auth/login");
    EXPECT_EQ(bodyOf(logins.last()).dump(), R"({"username":"mira","password":"correct-horse","loginMethod":"password"})");
    const auto claims = app.site.requests("/api/growth/referrals/claim");
    ASSERT_EQ(claims.size(), 1);
    EXPECT_EQ(bodyOf(claims.first()), Json({{"code", "AB12CD34EF"}}));
    EXPECT_EQ(draft(*this, app, QStringLiteral("pending-referral:") + app.site.origin()), QString());
}

TEST_F(AuthPageTest, SendsTheFourBodiesInOrder)
{
    // The session is opened on the fake site first, so that the cookie in the scripted answers
    // belongs to account 7 and the site recognises it afterwards.
    const QString session = app.site.openSession(QStringLiteral("7"));
    const auto signedIn = [&] {
        return FakeSite::ok(Json{{"user", {{"id", "7"}, {"username", "mira"}}}})
            .header("Set-Cookie", session.toLatin1() + "; Path=/");
    };
    app.site.respond("POST", "/api/auth/register", signedIn());
    app.site.respond("POST", "/api/auth/password/reset", signedIn());
    app.site.respond("POST", "/api/auth/login", signedIn());
    const QString password = QStringLiteral("pass word 1");
    const struct
    {
        // The body is the exact text expected. Names and addresses lose their outer spaces (" neo
        // " is sent as "neo"), the password keeps its inner ones, and the repeated password is
        // checked but not sent. Of these bodies, just the reset one carries the redirect.
        const char *route;
        bool codeMethod;
        QList<QPair<QString, QString>> typed;
        QByteArray path;
        const char *body;
    } cases[] = {
        {"/login", true, {{"name", " a@b.example "}, {"code", "123456"}}, "/api/auth/login",
         R"({"username":"a@b.example","emailCode":"123456","loginMethod":"code"})"},
        {"/register", false,
         {{"name", " neo "}, {"email", " n@b.example "}, {"code", "654321"}, {"password", password}, {"confirm", password}},
         "/api/auth/register",
         R"({"username":"neo","email":"n@b.example","emailCode":"654321","password":"pass word 1"})"},
        {"/login?mode=reset&redirect=%2Farticles%2F3", false,
         {{"email", "r@b.example"}, {"code", "111111"}, {"password", password}, {"confirm", password}},
         "/api/auth/password/reset",
         R"({"email":"r@b.example","emailCode":"111111","newPassword":"pass word 1","redirect":"/articles/3"})"},
    };
    for (const auto &c : cases) {
        // The case before has signed the room in, so it is signed out again before the next form
        // opens.
        test_support::waitFor(app.room().logout());
        open(QString::fromUtf8(c.route));
        if (c.codeMethod)
            click(QStringLiteral("method-code"));
        for (const auto &[name, text] : c.typed)
            type(name, text);
        click(QStringLiteral("submit"));
        ASSERT_TRUE(waitIdle());
        EXPECT_TRUE(page->message().isEmpty()) << page->message().toStdString();
        // The list is checked for emptiness first, because last() on an empty list is not allowed.
        const auto sent = app.site.requests(c.path);
        ASSERT_FALSE(sent.isEmpty()) << c.route;
        EXPECT_EQ(bodyOf(sent.last()).dump(), c.body) << c.route;
    }
    // The list grows over the whole loop. The first two routes name no redirect and fall back to
    // /hub; the third decodes %2Farticles%2F3.
    EXPECT_EQ(navigations, (QStringList{"/hub", "/hub", "/articles/3"}));
}

TEST_F(AuthPageTest, CopiesTheAddressIntoTheResetFormOnly)
{
    open(QStringLiteral("/login"));
    // The spaces around the address show that it is trimmed on the way to the reset form. The
    // password typed beside it must not travel along.
    type(QStringLiteral("name"), QStringLiteral(" me@b.example "));
    type(QStringLiteral("password"), QStringLiteral("secret"));
    click(QStringLiteral("forgot"));
    EXPECT_EQ(page->mode(), AuthMode::Reset);
    EXPECT_EQ(field(QStringLiteral("email"))->text(), QStringLiteral("me@b.example"));
    EXPECT_TRUE(field(QStringLiteral("password"))->text().isEmpty());

    click(QStringLiteral("back-regular"));
    // "plain" is not an address, so it must not be copied. The email field is emptied first, or
    // the address left from the first round could be mistaken for a copy.
    type(QStringLiteral("name"), QStringLiteral("plain"));
    type(QStringLiteral("email"), QString());
    click(QStringLiteral("forgot"));
    EXPECT_TRUE(field(QStringLiteral("email"))->text().isEmpty());
}

TEST_F(AuthPageTest, CodeCooldownBelongsToThePurposeAndAddressThatGotTheCode)
{
    app.site.respond("POST", "/api/auth/email-code", FakeSite::ok());
    open(QStringLiteral("/register"));
    // With no address typed, the page answers by itself and the site receives no request.
    click(QStringLiteral("send-code"));
    EXPECT_EQ(page->message(), QStringLiteral("发送验证码前请填写有效邮箱"));
    EXPECT_TRUE(app.site.requests("/api/auth/email-code").isEmpty());

    type(QStringLiteral("email"), QStringLiteral("Me@B.example"));
    click(QStringLiteral("send-code"));
    // The fields change while the code is on its way: only the noted address waits afterwards.
    type(QStringLiteral("email"), QStringLiteral("other@b.example"));
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(page->message(), QStringLiteral("验证码已发送，请查看邮箱"));
    EXPECT_FALSE(page->messageIsError());
    EXPECT_EQ(bodyOf(app.site.requests("/api/auth/email-code").last()).dump(),
              R"({"email":"Me@B.example","purpose":"register"})");
    EXPECT_EQ(page->cooldown(), 0);
    EXPECT_TRUE(button(QStringLiteral("send-code"))->isEnabled());

    type(QStringLiteral("email"), QStringLiteral("me@b.EXAMPLE"));
    // The full 60 remain however long the test itself took, because the countdown follows the
    // fixture's clock, which moves when the test advances it.
    EXPECT_EQ(page->cooldown(), 60);
    EXPECT_FALSE(button(QStringLiteral("send-code"))->isEnabled());
    // One second gone leaves 59. The next step adds 58 seconds, which makes 59 gone and 1 left.
    clock.advanceMilliseconds(1000);
    EXPECT_EQ(button(QStringLiteral("send-code"))->text(), QStringLiteral("59s 后重发"));
    clock.advanceMilliseconds(58000);
    EXPECT_EQ(button(QStringLiteral("send-code"))->text(), QStringLiteral("1s 后重发"));
    // Another purpose for the same address is free at once.
    page->changeMode(AuthMode::Reset);
    type(QStringLiteral("email"), QStringLiteral("me@b.example"));
    EXPECT_EQ(page->cooldown(), 0);
    page->changeMode(AuthMode::Register);
    // Back on registration the address is still waiting, so the click does nothing and the request
    // count stays at one.
    click(QStringLiteral("send-code"));
    EXPECT_EQ(app.site.requests("/api/auth/email-code").size(), 1);
    // This completes 1 + 58 + 1 = 60 seconds, the point at which the button gets back its plain
    // label.
    clock.advanceMilliseconds(1000);
    EXPECT_EQ(button(QStringLiteral("send-code"))->text(), QStringLiteral("发送验证码"));
    EXPECT_TRUE(button(QStringLiteral("send-code"))->isEnabled());
}

TEST_F(AuthPageTest, RefusesWhileTheRoomIsBusyAndDropsALateReplyAfterASiteChange)
{
    open(QStringLiteral("/login"));
    type(QStringLiteral("name"), QStringLiteral("mira"));
    type(QStringLiteral("password"), QStringLiteral("correct-horse"));
    // The answer is held back for 400 ms, which keeps the first sign-in open long enough to
    // inspect the locked form and to try a second page against the same room.
    app.site.respond("POST", "/api/auth/login", FakeSite::failure(401, QStringLiteral("稍后失败")).headDelay(400));
    click(QStringLiteral("submit"));
    EXPECT_TRUE(page->busy());
    EXPECT_FALSE(button(QStringLiteral("submit"))->isEnabled());
    EXPECT_FALSE(field(QStringLiteral("name"))->isEnabled());
    EXPECT_EQ(button(QStringLiteral("submit"))->text(), QStringLiteral("正在处理…"));

    // A second page meanwhile meets the controller's refusal.
    account::NativeAuthPageConfig config;
    account::NativeAuthPage other(app.root()->context(), app.room().session(), config);
    other.findChild<QLineEdit *>(QStringLiteral("auth-name"))->setText(QStringLiteral("mira"));
    other.findChild<QLineEdit *>(QStringLiteral("auth-password"))->setText(QStringLiteral("x"));
    other.submit();
    // The refusal also arrives asynchronously, so the second page is busy for a moment before it
    // shows the message.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !other.busy(); }, 3000));
    EXPECT_EQ(other.message(), QStringLiteral("请等待当前操作完成"));
    ASSERT_TRUE(waitIdle());
    // The first request still ends with its own answer; the refusal of the second page has not
    // touched it.
    EXPECT_EQ(page->message(), QStringLiteral("稍后失败"));

    // The site changes while a code is on its way: the late answer changes nothing.
    app.site.respond("POST", "/api/auth/email-code", FakeSite::ok().headDelay(400));
    click(QStringLiteral("method-code"));
    type(QStringLiteral("name"), QStringLiteral("me@b.example"));
    click(QStringLiteral("send-code"));
    EXPECT_TRUE(page->busy());
    // The current settings are copied and only the address is changed, so that the page reacts to
    // the new site and not to another difference.
    core::RoomSettings settings = app.room().settings();
    settings.siteUrl = QStringLiteral("http://127.0.0.1:9");
    test_support::waitFor(app.room().configure(settings));
    // No wait stands between the change and these checks: once configure has finished, the page
    // has its message, empty fields and no pending work, although the old request is still
    // unanswered.
    EXPECT_EQ(page->message(), QStringLiteral("站点已切换，请重新登录"));
    EXPECT_TRUE(field(QStringLiteral("name"))->text().isEmpty());
    EXPECT_FALSE(page->busy());
    // 700 ms is longer than the 400 ms delay, so the late answer has had its chance to start a
    // cooldown or replace the message.
    QTest::qWait(700);
    EXPECT_EQ(page->message(), QStringLiteral("站点已切换，请重新登录"));
    EXPECT_EQ(page->cooldown(), 0);
    EXPECT_TRUE(navigations.isEmpty());
}

TEST_F(AuthPageTest, AFailedClaimKeepsTheCodeUnlessTheSiteRefusedIt)
{
    const QString key = QStringLiteral("pending-referral:") + app.site.origin();
    const struct
    {
        // A 500 says nothing about the code, so it stays for another attempt. A 409 is the site's
        // refusal, and the draft is dropped because repeating it would bring the same answer.
        int status;
        QString left;
    } cases[] = {{500, "AB12CD34EF"}, {409, ""}};
    for (const auto &c : cases) {
        test_support::waitFor(app.room().logout());
        app.site.respond("POST", "/api/growth/referrals/claim", FakeSite::failure(c.status, QStringLiteral("no")));
        // The draft is written straight to storage, so the claim is tested without an invitation
        // in the route. It is saved anew for the second case as well.
        test_support::waitFor(app.room().storage().saveDraft(key, QStringLiteral("AB12CD34EF")));
        open(QStringLiteral("/login"));
        type(QStringLiteral("name"), QStringLiteral("mira"));
        type(QStringLiteral("password"), QStringLiteral("correct-horse"));
        click(QStringLiteral("submit"));
        // The sign-in must go through even though the claim fails. The counter is set back
        // afterwards, or the next case would pass this wait at once.
        ASSERT_TRUE(QTest::qWaitFor([&] { return authenticated > 0; }, 5000));
        authenticated = 0;
        EXPECT_EQ(draft(*this, app, key), c.left) << c.status;
        EXPECT_TRUE(page->message().isEmpty());
    }
    // Two cases make two claims, so a failed one is not repeated within the same sign-in.
    EXPECT_EQ(app.site.requests("/api/growth/referrals/claim").size(), 2);
}

} // namespace
