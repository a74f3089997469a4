/*
 * Runs the browser sign-in dialog against a fake site, a fake clock and a launcher that records
 * addresses. The dialog posts a start request, shows the code it gets back, opens the browser and
 * polls every two seconds until the site reports completion with a session cookie. The fixture
 * runs the authoriser as a detached coroutine and stores its outcome in members the tests wait on.
 * A start answer has to be scripted before the dialog opens, and polls come due only when a test
 * advances the clock.
 */
#include "account/google_sign_in.h"
#include "app_harness.h"
#include "core/site/site_client.h"
#include "failure_text.h"
#include "fake_clock.h"
#include "recording_url_launcher.h"
#include "room_engine/room_controller.h"
#include "shell/orvessa_app.h"
#include "wait_for.h"

#include <QAbstractButton>
#include <QTest>

#include <gtest/gtest.h>

using core::Json;
using test_support::FakeSite;

namespace {

// The attempt's id, handed out by the start answer and sent back with the secret in the polls.
const char *kId = "0123456789abcdef0123456789abcdef0123456789abcdef";

class GoogleSignInTest : public ::testing::Test
{
protected:
    test_support::AppHarness app;
    test_support::FakeClock clock;
    std::shared_ptr<test_support::RecordingUrlLauncher> launcher = std::make_shared<test_support::RecordingUrlLauncher>();
    // Outcome of the latest run: closing the dialog leaves this empty without a failure text.
    // run() does not reset finished, so a test that opens a second dialog clears it first.
    std::optional<account::QQAuthGrant> grant;
    QString failure;
    bool finished = false;

    void SetUp() override
    {
        app.site.addAccount(Json{{"id", "7"}, {"username", "mira"}}, "pw");
        // A second account, so that a completed attempt can belong to the wrong one.
        app.site.addAccount(Json{{"id", "8"}, {"username", "neo"}}, "pw");
        ASSERT_TRUE(QTest::qWaitFor([this] { return !app.room().isLoading(); }, 5000));
    }

    account::GoogleSignInSettings settings(std::chrono::milliseconds lifetime = std::chrono::seconds(300))
    {
        account::GoogleSignInSettings result;
        result.launcher = launcher;
        // The settings hold a pointer to the fixture's clock, so advancing that clock moves the
        // dialog's timers.
        result.clock = &clock;
        result.lifetime = lifetime;
        result.idleLimit = std::chrono::milliseconds(3000);
        return result;
    }

    // The defaults form a start the dialog accepts; a test overrides one of them to have it
    // refused.
    void startAnswer(const char *authorizePath = "/api/auth/oauth/google/start?attempt=1", const char *code = "123456")
    {
        app.site.respond("POST", "/api/auth/native/start",
                         FakeSite::ok(Json{{"authorizePath", authorizePath}, {"id", kId}, {"code", code}}));
    }

    // The settings are taken by value because the coroutine goes on after open() has returned.
    QCoro::Task<void> run(bool bind, account::GoogleSignInSettings given)
    {
        try {
            grant = co_await account::showGoogleAuthorization(app.root(), app.room().session(), QStringLiteral("/room"), bind,
                                                              std::move(given));
        } catch (...) {
            failure = test_support::failureText(std::current_exception());
        }
        // Reached after a grant, a closed dialog and an exception alike, so waiting on it works
        // for any outcome.
        finished = true;
    }

    account::GoogleLoginDialog *open(bool bind = false, account::GoogleSignInSettings given = {})
    {
        // Settings without a clock mean the caller passed none, and the fixture's defaults are
        // used.
        if (!given.clock)
            given = settings();
        core::runDetached(run(bind, std::move(given)), [](std::exception_ptr) {});
        // The dialog is created before the coroutine first suspends, so it can be found right
        // away. findChild gives the first match, so the tests let one dialog finish before opening
        // the next.
        return app.window->findChild<account::GoogleLoginDialog *>();
    }

    QList<test_support::RecordedRequest> polls() const { return app.site.requests("/api/auth/native/poll"); }
    static Json body(const test_support::RecordedRequest &request) { return Json::parse(request.body.toStdString()); }

    // One tick of the 2 s timer, then until the answers in flight arrived.
    void tick(int answers = -1)
    {
        // Read before the clock moves, since advancing it may send a poll at once.
        const int before = int(polls().size());
        clock.advanceMilliseconds(2000);
        // The default of -1 skips this wait, for ticks that should send nothing. A timeout is not
        // reported here; the checks after the tick have to catch it.
        if (answers >= 0)
            static_cast<void>(QTest::qWaitFor([&] { return polls().size() >= before + answers; }, 3000));
        // A request is counted when the site receives it, so the reply gets a little more time to
        // reach the dialog.
        QTest::qWait(30);
    }
};

TEST_F(GoogleSignInTest, ShowsTheCodeOpensTheBrowserAndPollsUntilTheSiteSignsIn)
{
    startAnswer();
    const QString session = app.site.openSession(QStringLiteral("7"));
    account::GoogleLoginDialog *dialog = open();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->code().isEmpty(); }, 3000));
    EXPECT_EQ(dialog->code(), QStringLiteral("123456"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return launcher->opened.size() == 1; }, 3000));
    EXPECT_EQ(launcher->opened.first(), QUrl(app.site.origin() + "/api/auth/oauth/google/start?attempt=1"));

    const auto start = app.site.requests("/api/auth/native/start");
    ASSERT_EQ(start.size(), 1);
    const Json sent = body(start.first());
    EXPECT_EQ(sent["provider"], "google");
    EXPECT_EQ(sent["action"], "login");
    // The app makes the secret itself, 64 hex digits or 32 bytes, and the first poll must repeat
    // it beside the id.
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{64}$").match(QString::fromStdString(sent["secret"])).hasMatch());
    // A plain login sends no cookie with the start; the binding test below expects the current
    // session there.
    EXPECT_TRUE(start.first().header("Cookie").isNull());
    EXPECT_EQ(start.first().header("Origin"), app.site.origin().toUtf8());

    app.site.respond("POST", "/api/auth/native/poll", FakeSite::ok(Json{{"status", "pending"}}));
    tick(1);
    // Replaces the pending answer, so the second poll is the one that completes and brings the
    // session.
    app.site.respond("POST", "/api/auth/native/poll",
                     FakeSite::ok(Json{{"status", "complete"}}).header("Set-Cookie", session.toLatin1() + "; Path=/"));
    tick(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, 3000));
    EXPECT_EQ(failure, QString());
    ASSERT_TRUE(grant);
    // The session is already in the grant's client, so there is no ticket left to redeem.
    EXPECT_EQ(grant->ticket, QString());
    // run() asked for /room, yet the grant of this flow carries /hub.
    EXPECT_EQ(grant->redirect, QStringLiteral("/hub"));
    EXPECT_EQ(grant->target.provider(), QStringLiteral("google"));
    EXPECT_EQ(grant->http->origin(), app.site.origin());
    EXPECT_EQ(grant->http->sessionCookie(), session);
    EXPECT_EQ(body(polls().first()), (Json{{"id", kId}, {"secret", sent["secret"]}}));
    // A cancel would go to the poll address as well, so a late one would show up as a third
    // request.
    QTest::qWait(100);
    EXPECT_EQ(polls().size(), 2); // no cancel after completion
    // The granted client is still open and now belongs to the caller, who has to dispose of it.
    grant->http->dispose();
}

TEST_F(GoogleSignInTest, RefusesABadStartBeforeAnyBrowserOpens)
{
    // The first three starts answer 200 but fail the dialog's own checks: a wrong path, another
    // host, and five digits where six are needed. The last two are HTTP failures, where 404 has
    // its own message and 500 gets the general one.
    const struct
    {
        const char *path;
        const char *code;
        int status;
        QString error;
    } cases[] = {
        {"/api/auth/oauth/google/other", "123456", 200, "登录入口校验失败"},
        {"https://elsewhere.example/api/auth/oauth/google/start", "123456", 200, "登录入口校验失败"},
        {"/api/auth/oauth/google/start", "12345", 200, "登录入口校验失败"},
        {"/api/auth/oauth/google/start", "123456", 404, "当前站点尚未更新 App 浏览器登录接口，请使用密码或邮箱登录"},
        {"/api/auth/oauth/google/start", "123456", 500, "登录请求失败"},
    };
    for (const auto &c : cases) {
        if (c.status == 200)
            startAnswer(c.path, c.code);
        else
            app.site.respond("POST", "/api/auth/native/start", test_support::ScriptedResponse::json(c.status, R"({"success":false})"));
        finished = false;
        account::GoogleLoginDialog *dialog = open();
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->errorText().isEmpty(); }, 3000));
        EXPECT_EQ(dialog->errorText(), c.error) << c.path << " " << c.code;
        // Gives a wrongly started poll timer the chance to fire before the dialog is closed.
        tick();
        dialog->reject();
        ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, 3000));
        EXPECT_FALSE(grant);
    }
    EXPECT_TRUE(launcher->opened.isEmpty());
    // Neither polls nor a cancel follow a start that gave no attempt.
    EXPECT_TRUE(polls().isEmpty());
}

TEST_F(GoogleSignInTest, KeepsPollingWhenTheBrowserFailsAndNeverOverlapsPolls)
{
    startAnswer();
    launcher->accepts = false;
    account::GoogleLoginDialog *dialog = open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->errorText().isEmpty(); }, 3000));
    EXPECT_EQ(dialog->errorText(), QStringLiteral("无法打开系统浏览器，请点击重试"));

    // The reply is held back for 500 ms of real time, while the fake clock can pass several ticks
    // at once.
    app.site.respond("POST", "/api/auth/native/poll", FakeSite::ok(Json{{"status", "pending"}}).headDelay(500));
    clock.advanceMilliseconds(2000);
    ASSERT_TRUE(QTest::qWaitFor([&] { return polls().size() == 1; }, 3000));
    clock.advanceMilliseconds(2000); // the first poll is still out
    clock.advanceMilliseconds(2000);
    // Longer than the 500 ms delay, so the reply is in; the two ticks that passed meanwhile are
    // dropped and not made up for.
    QTest::qWait(700);
    EXPECT_EQ(polls().size(), 1);
    tick(1);
    EXPECT_EQ(polls().size(), 2);

    // A browser opened later still completes the attempt.
    launcher->accepts = true;
    QTest::mouseClick(dialog->findChild<QAbstractButton *>(QStringLiteral("google-open")), Qt::LeftButton);
    // Two, because the launcher also recorded the first attempt, which it refused.
    ASSERT_TRUE(QTest::qWaitFor([&] { return launcher->opened.size() == 2; }, 3000));
    dialog->reject();
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, 3000));
}

// With a lifetime of 4500 ms, polls go out at 2000 and 4000; by the tick at 6000 the attempt has
// expired and nothing more is sent.
TEST_F(GoogleSignInTest, ExpiresWithoutAnotherRequest)
{
    startAnswer();
    // A status other than "pending" also counts as not finished, as long as it is not "complete".
    app.site.respond("POST", "/api/auth/native/poll", FakeSite::ok(Json{{"status", "waiting"}}));
    account::GoogleLoginDialog *dialog = open(false, settings(std::chrono::milliseconds(4500)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->code().isEmpty(); }, 3000));
    tick(1);
    tick(1);
    tick();
    EXPECT_EQ(dialog->errorText(), QStringLiteral("登录已过期，请关闭后重新开始"));
    EXPECT_EQ(polls().size(), 2);
    tick();
    EXPECT_EQ(polls().size(), 2);
    // Closing cancels the attempt once.
    dialog->reject();
    ASSERT_TRUE(QTest::qWaitFor([&] { return polls().size() == 3; }, 3000));
    // The cancel uses the poll address with an extra flag, which is why it raises the poll count
    // to three.
    EXPECT_EQ(body(polls().last())["cancel"], true);
    QTest::qWait(100);
    EXPECT_EQ(polls().size(), 3);
    EXPECT_FALSE(grant);
}

TEST_F(GoogleSignInTest, RequiresTheWholeSessionCookie)
{
    // A cookie of another name, a value with a quote in it, and an empty value: a complete status
    // without a usable session must not give a grant.
    const char *cookies[] = {"other=1; Path=/", "orvessa_session=abc\"def; Path=/", "orvessa_session=; Path=/"};
    for (const char *cookie : cookies) {
        startAnswer();
        finished = false;
        account::GoogleLoginDialog *dialog = open();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->code().isEmpty(); }, 3000));
        app.site.respond("POST", "/api/auth/native/poll", FakeSite::ok(Json{{"status", "complete"}}).header("Set-Cookie", cookie));
        tick(1);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->errorText().isEmpty(); }, 3000));
        EXPECT_EQ(dialog->errorText(), QStringLiteral("站点没有返回登录会话")) << cookie;
        // The error leaves the dialog open, so it must be closed before the coroutine can finish.
        dialog->reject();
        ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, 3000));
        EXPECT_FALSE(grant);
    }
}

// The account is compared first with the user id in the poll answer, then with the account the new
// session really belongs to. Three attempts fail the first check, fail the second and pass both.
TEST_F(GoogleSignInTest, BindingChecksTheAccountTwice)
{
    test_support::waitFor(app.room().login(QStringLiteral("/api/auth/login"), Json{{"username", "mira"}, {"password", "pw"}}));
    // Kept to show that a failed binding leaves the room's own session as it was.
    const QString before = app.room().siteClient().cookie().value_or(QString());
    ASSERT_FALSE(before.isEmpty());

    // The attempt completed for another account: the dialog refuses it.
    startAnswer();
    account::GoogleLoginDialog *dialog = open(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->code().isEmpty(); }, 3000));
    EXPECT_EQ(app.site.requests("/api/auth/native/start").last().header("Cookie"), before.toUtf8());
    EXPECT_EQ(body(app.site.requests("/api/auth/native/start").last())["action"], "bind");
    app.site.respond("POST", "/api/auth/native/poll",
                     FakeSite::ok(Json{{"status", "complete"}, {"user", {{"id", "8"}}}})
                         .header("Set-Cookie", app.site.openSession("8").toLatin1()));
    tick(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->errorText().isEmpty(); }, 3000));
    EXPECT_EQ(dialog->errorText(), QStringLiteral("绑定账号不匹配"));
    dialog->reject();
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, 3000));

    // The site says "7" but the session is another account's: the separate client finds out.
    startAnswer();
    app.site.respond("POST", "/api/auth/native/poll",
                     FakeSite::ok(Json{{"status", "complete"}, {"user", {{"id", "7"}}}})
                         .header("Set-Cookie", app.site.openSession("8").toLatin1()));
    bool bound = false;
    QString bindFailure;
    // A named local on purpose: the coroutine uses its captures after suspending, so the lambda
    // object has to live until finished is set.
    const auto bind = [&]() -> QCoro::Task<void> {
        try {
            bound = co_await account::showNativeGoogleBinding(app.root(), app.room().session(), settings());
        } catch (...) {
            bindFailure = test_support::failureText(std::current_exception());
        }
        finished = true;
    };
    finished = false;
    core::runDetached(bind(), [](std::exception_ptr) {});
    // The launcher's list grows across the attempts, so the second one is recognised by two opened
    // addresses and the third by three.
    ASSERT_TRUE(QTest::qWaitFor([&] { return launcher->opened.size() == 2; }, 3000));
    tick(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, 5000));
    EXPECT_EQ(bindFailure, QStringLiteral("ApiFailure: 绑定账号不匹配"));
    EXPECT_FALSE(bound);
    EXPECT_EQ(app.room().siteClient().cookie(), before);

    // The right account: its session is adopted.
    startAnswer();
    const QString fresh = app.site.openSession("7");
    app.site.respond("POST", "/api/auth/native/poll",
                     FakeSite::ok(Json{{"status", "complete"}, {"user", {{"id", "7"}}}}).header("Set-Cookie", fresh.toLatin1()));
    finished = false;
    core::runDetached(bind(), [](std::exception_ptr) {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return launcher->opened.size() == 3; }, 3000));
    tick(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, 5000));
    EXPECT_TRUE(bound) << bindFailure.toStdString();
    EXPECT_EQ(app.room().siteClient().cookie(), fresh);
}

// The account signs out while the code is on show. The authoriser must fail instead of returning
// an empty grant, and the site must still be told to drop the attempt.
TEST_F(GoogleSignInTest, ASignOutMeanwhileClosesTheDialogAndFailsTheAuthoriser)
{
    test_support::waitFor(app.room().login(QStringLiteral("/api/auth/login"), Json{{"username", "mira"}, {"password", "pw"}}));
    startAnswer();
    account::GoogleLoginDialog *dialog = open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->code().isEmpty(); }, 3000));
    test_support::waitFor(app.room().logout());
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, 3000));
    EXPECT_EQ(failure, QStringLiteral("ApiFailure: 账号已切换，请重新登录"));
    // The cancel may reach the site after the coroutine has ended, so it is awaited separately.
    // The clock was never advanced, so this one request cannot be an ordinary poll.
    ASSERT_TRUE(QTest::qWaitFor([&] { return polls().size() == 1; }, 3000));
    EXPECT_EQ(body(polls().first())["cancel"], true);
}

} // namespace
