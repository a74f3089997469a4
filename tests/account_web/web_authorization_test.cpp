/*
 * Runs the authorisers and binding dialogs inside the started application, with fake web views in
 * place of the engine. Each test starts a coroutine detached, finds the browser or dialog it
 * opened among the window's children, plays the site's last page or a click, and waits for the
 * coroutine to finish. The results are then compared with the application's session cookie, which
 * may change only when a binding succeeds. Sessions opened directly on the fake site stand for
 * those the site would hand to the browser.
 */
#include "account/native_auth_page.h"
#include "account/qq_browser.h"
#include "account/web_authorization.h"
#include "core/site/site_client.h"
#include "fake_media_services.h"
#include "platform_error.h"
#include "services/web_view.h"
#include "wait_for.h"
#include "web_auth_fixture.h"

#include <QAbstractButton>
#include <QNetworkCookie>

namespace account_web_test {

namespace {

using platform_fakes::FakeWebView;

// The same message is expected whether there is no engine at all or one that fails to load.
const QString kRefusal =
    QStringLiteral("当前平台没有支持 OAuth 浏览器绑定 Cookie 的授权容器，请使用密码或邮箱验证码登录");

// A build or machine where the web engine does not load.
class BrokenWebViews final : public platform::WebViews
{
public:
    std::unique_ptr<platform::WebView> create(platform::WebViewSettings) override
    {
        // Fails by throwing, so the authoriser has to turn an engine error into the refusal above
        // or check isLoaded() first.
        throw platform::PlatformError(QStringLiteral("cannot load liborvessa_platform_webview.so"));
    }
    bool isLoaded() const override { return false; }
};

// The authorisers and bindings over fake web views: the test plays the site's last page.
class WebAuthorizationTest : public WebAuthTest
{
protected:
    // Compared again in TearDown: every client a test or the application opened must have been
    // closed by then.
    int openClients = account::QQOAuthHttp::openCount();

    void SetUp() override
    {
        WebAuthTest::SetUp();
        // Replaced after the base class has finished starting the application, and before any test
        // opens a browser.
        context().services.webViews = std::make_shared<platform_fakes::FakeWebViews>();
    }
    void TearDown() override
    {
        EXPECT_EQ(account::QQOAuthHttp::openCount(), openClients);
        WebAuthTest::TearDown();
    }

    void signIn()
    {
        // Signs in with the password of the account the base fixture added, which gives the
        // application a session of its own.
        test_support::waitFor(app.room().login(
            QStringLiteral("/api/auth/login"), core::Json{{"username", "mira"}, {"password", "correct-horse"}}));
        ASSERT_TRUE(app.room().account().has_value());
    }

    // The main view of the browser once it started.
    FakeWebView *browserView() const
    {
        // The browser is opened by a coroutine, so it is polled for while events run. After three
        // seconds without one the result is null, which callers must check before using the view.
        FakeWebView *view = nullptr;
        (void)QTest::qWaitFor(
            [&] {
                auto *browser = app.window->findChild<account::QQBrowser *>();
                view = browser ? static_cast<FakeWebView *>(browser->state().mainView()) : nullptr;
                return view != nullptr;
            },
            3000);
        return view;
    }

    // The site's last page of the authorisation, after it set cookie (name=value).
    void arrive(FakeWebView *view, const QString &cookie, const QString &pathAndQuery) const
    {
        // "orvessa_qq_oauth=b-1" becomes the name orvessa_qq_oauth and the value b-1. Only the
        // first two parts are used, so a value must not contain "=" itself.
        const QStringList parts = cookie.split(u'=');
        QNetworkCookie made(parts[0].toLatin1(), parts[1].toLatin1());
        made.setPath(QStringLiteral("/"));
        // The cookie has to be in the store before the page loads, because the arrival of the page
        // is what makes the browser look for it.
        view->setCookie(made, QUrl(site() + "/"));
        view->load(QUrl(site() + pathAndQuery));
    }
};

TEST_F(WebAuthorizationTest, WithoutAWorkingWebEngineNothingIsSent)
{
    const std::shared_ptr<platform::WebViews> engines[] = {nullptr, std::make_shared<BrokenWebViews>()};
    for (const auto &engine : engines) {
        context().services.webViews = engine;
        // Counted after start-up, so only requests caused by the authorisation could change the
        // number.
        const qsizetype before = app.site.requests().size();
        const auto outcome = runInBackground(account::showQQAuthorization(screen(), app.room().session()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return outcome->done; }, 3000));
        EXPECT_EQ(outcome->failure, kRefusal);
        EXPECT_EQ(app.site.requests().size(), before);
        EXPECT_EQ(app.window->findChild<account::QQBrowser *>(), nullptr);
    }
}

// The application is signed out when the browser opens and signs in before the page arrives. The
// grant is dropped even though both sessions belong to account 7: what counts is that the
// application's state changed in between.
TEST_F(WebAuthorizationTest, AnAccountSwitchWhileTheBrowserIsOpenDropsTheGrant)
{
    const QString session = app.site.openSession(QStringLiteral("7"));
    const auto outcome = runInBackground(account::showQQAuthorization(screen(), app.room().session(), QStringLiteral("/room")));
    FakeWebView *view = browserView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->loads.first(), QUrl(site() + "/api/auth/oauth/qq/start?redirect=%2Froom"));
    // Signing in was no binding: the browser's store got no session from the application.
    EXPECT_TRUE(test_support::waitFor(view->cookies(QUrl(site() + "/"))).isEmpty());

    signIn();
    arrive(view, session, QStringLiteral("/room"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcome->done; }, 3000));
    EXPECT_FALSE(outcome->grant.has_value());
    EXPECT_EQ(outcome->failure, QStringLiteral("账号或站点已切换，请重新授权"));
}

// Two bindings run in turn. The first ends with a session on the return path, and the application
// adopts it. The second ends with a ticket, which is refused, so the session from the first must
// still be in place afterwards.
TEST_F(WebAuthorizationTest, GitHubBindingAdoptsTheSessionOrRefusesATicket)
{
    signIn();
    const QString before = app.room().siteClient().cookie().value_or(QString());
    const QString bound = app.site.openSession(QStringLiteral("7"));
    {
        // Empty until the coroutine ends, which keeps "not finished" apart from a result of false.
        const auto done = std::make_shared<std::optional<bool>>();
        // The coroutine gets everything as parameters, because those are copied into its frame.
        // The lambda object is gone after this statement, so captures would dangle at the first
        // resumption.
        core::runDetached(
            [](QWidget *screen, core::Session &room,
               std::shared_ptr<std::optional<bool>> done) -> QCoro::Task<void> {
                const bool result = co_await account::showNativeGitHubBinding(screen, room);
                *done = result;
            }(screen(), app.room().session(), done),
            [](std::exception_ptr) {});
        FakeWebView *view = browserView();
        ASSERT_NE(view, nullptr);
        // Compared in encoded form, since the site's address is itself a parameter: its "://" must
        // appear as "%3A%2F%2F".
        EXPECT_EQ(view->loads.first().query(QUrl::FullyEncoded),
                  "redirect=%2Fuser-center&site=" + QString::fromLatin1(QUrl::toPercentEncoding(site())) + "&action=bind");
        // The browser starts out signed in as the user it binds to.
        const QList<QNetworkCookie> seeded = test_support::waitFor(view->cookies(QUrl(site() + "/")));
        ASSERT_EQ(seeded.size(), 1);
        EXPECT_EQ(QString::fromLatin1(seeded.first().name() + '=' + seeded.first().value()), before);

        arrive(view, bound, QStringLiteral("/user-center"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return done->has_value(); }, 3000));
        EXPECT_TRUE(**done);
        // The cookie is now the one the browser came back with, no longer the one from signIn().
        EXPECT_EQ(app.room().siteClient().cookie(), bound);
    }

    const auto failure = std::make_shared<QString>();
    core::runDetached(
        [](QWidget *screen, core::Session &room, std::shared_ptr<QString> failure) -> QCoro::Task<void> {
            try {
                co_await account::showNativeGitHubBinding(screen, room);
            } catch (const platform::Failure &caught) {
                *failure = caught.message();
            }
        }(screen(), app.room().session(), failure),
        [](std::exception_ptr) {});
    FakeWebView *view = browserView();
    ASSERT_NE(view, nullptr);
    // Brings a well-formed ticket with its binding cookie, so the refusal is due to the ticket
    // itself and not to a missing binding.
    arrive(view, QStringLiteral("orvessa_qq_oauth=b-1"),
           QStringLiteral("/login?oauth=github&ticket=0123456789abcdef0123456789abcdef0123456789abcdef"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !failure->isEmpty(); }, 3000));
    EXPECT_EQ(*failure, QStringLiteral("GitHub 绑定未完成，请重新授权"));
    EXPECT_EQ(app.room().siteClient().cookie(), bound);
}

TEST_F(WebAuthorizationTest, TheQQBindingDialogYieldsWhetherASignInCompletedInside)
{
    signIn();
    core::AppContext::install(screen(), &context());
    const QString session = app.site.openSession(QStringLiteral("7"));
    // The cancelled round comes first, so the session checked at the end can only come from the
    // completed one.
    for (const bool complete : {false, true}) {
        int calls = 0;
        QString redirect;
        bool bind = false;
        account::Authorisers authorisers;
        // Takes the place of the real QQ authoriser, recording what it was asked for. It refers to
        // locals of this round, so the round must not end before the coroutine has.
        authorisers.qq = [&, complete](QWidget *, core::Session &, QString asked,
                                       bool binding) -> QCoro::Task<std::optional<account::QQAuthGrant>> {
            ++calls;
            redirect = asked;
            bind = binding;
            if (!complete)
                co_return std::nullopt;
            auto http = std::make_shared<account::QQOAuthHttp>(site());
            // openSession() gives "name=value", and the client wants the bare value: section()
            // returns everything after the first "=".
            http->importCookies({{QStringLiteral("orvessa_session"), session.section(u'=', 1)}});
            // The ticket is empty because the client already holds a session, as when the browser
            // reaches the return path.
            co_return account::QQAuthGrant{
                account::QQOAuthTarget(QStringLiteral("qq"), QUrl(site() + "/api/auth/oauth/qq/start"), QUrl(site())),
                http, QString(), QStringLiteral("/user-center")};
        };
        const auto done = std::make_shared<std::optional<bool>>();
        core::runDetached(
            [](QWidget *screen, core::Session &room, account::Authorisers authorisers,
               std::shared_ptr<std::optional<bool>> done) -> QCoro::Task<void> {
                const bool result = co_await account::showNativeQQBinding(screen, room, authorisers);
                *done = result;
            }(screen(), app.room().session(), authorisers, done),
            [](std::exception_ptr) {});
        // The embedded page starts the QQ binding by itself.
        ASSERT_TRUE(QTest::qWaitFor([&] { return calls == 1 || done->has_value(); }, 3000));
        EXPECT_EQ(redirect, QStringLiteral("/user-center"));
        EXPECT_TRUE(bind);
        // After an authorisation without a grant the dialog stays open and has to be closed by
        // hand. After a completed one it closes by itself.
        if (!complete) {
            auto *dialog = app.window->findChild<QDialog *>(QStringLiteral("qq-binding-dialog"));
            ASSERT_NE(dialog, nullptr);
            auto *close = dialog->findChild<QAbstractButton *>(QStringLiteral("qq-binding-close"));
            EXPECT_EQ(close->toolTip(), QStringLiteral("关闭绑定"));
            QTest::mouseClick(close, Qt::LeftButton);
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return done->has_value(); }, 3000)) << complete;
        EXPECT_EQ(**done, complete);
        // The old dialog must be gone before the next round, or the search by name could find it
        // instead of the new one.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !app.window->findChild<QDialog *>(QStringLiteral("qq-binding-dialog")); },
                                    3000));
    }
    EXPECT_EQ(app.room().siteClient().cookie(), session);
}

} // namespace

} // namespace account_web_test
