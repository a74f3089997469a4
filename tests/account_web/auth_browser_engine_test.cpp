/*
 * Runs the QQ and GitHub sign-ins through a real web view, from the site's start address to the
 * provider's page and back to the callback. Two loopback servers play the site and the provider,
 * and chain() scripts the redirects between them, while each test adds its own callback answer.
 * One test lets the page adopt a session cookie, one collects a ticket with its cookies, and one
 * checks that a foreign address is not loaded and that closing the window cancels.
 */
#include "account/native_auth_page.h"
#include "account/qq_browser.h"
#include "account/web_authorization.h"
#include "core/site/site_client.h"
#include "loopback_http_server.h"
#include "services/lazy_web_views.h"
#include "services/web_view.h"
#include "shell/site_navigator.h"
#include "web_auth_fixture.h"

#include <QDir>
#include <QToolButton>

namespace account_web_test {

namespace {

using test_support::FakeSite;
using test_support::ScriptedResponse;

const QByteArray kTicket = "0123456789abcdef0123456789abcdef0123456789abcdef";

// The in-app browser over the real web engine. The providers' sign-in pages are a loopback
// server reached as "localhost"; the site is the fake site on 127.0.0.1.
class AuthBrowserEngineTest : public WebAuthTest
{
protected:
    test_support::LoopbackHttpServer provider;

    void SetUp() override
    {
        // The base fixture goes first, since the lines below change the context and settings it
        // works with.
        WebAuthTest::SetUp();
        context().services.webViews = std::make_shared<platform::LazyWebViews>();
        // Works on a copy of the saved settings, so only the three values below differ and saved
        // itself stays unchanged.
        account::AuthBuildSettings settings = saved;
        settings.qqWebDomain = QStringLiteral("localhost");
        settings.githubWebHost = QStringLiteral("localhost");
        settings.loopbackProviderHttp = true;
        account::setAuthBuildSettings(settings);
    }

    QString providerUrl(const QString &pathAndQuery) const
    {
        // The port is known only once the server runs, so the address is put together on demand.
        return QStringLiteral("http://localhost:%1%2").arg(provider.port()).arg(pathAndQuery);
    }

    // The site's start sends the browser to the provider, whose page sends it back to the site's
    // callback a moment later, as a user's consent would.
    void chain(const QString &name)
    {
        // Register this before the sign-in starts. The callback itself gets no answer here: a
        // session cookie for QQ or a ticket for GitHub is up to the test.
        app.site.respond("GET", ("/api/auth/oauth/" + name + "/start").toLatin1(),
                         ScriptedResponse(302).header("Location", providerUrl("/authorize?state=s1").toLatin1()));
        const QString callback = site() + "/api/auth/oauth/" + name + "/callback?code=c1&state=s1";
        // The script leaves after 100 ms, so the provider's page really loads before the browser
        // moves on, and state s1 comes back unchanged with code c1.
        provider.respond("GET", "/authorize",
                         ScriptedResponse::text(200,
                                                "<html><body><p>Authorise?</p><script>setTimeout(function () {"
                                                " location.href = '"
                                                    + callback.toLatin1() + "'; }, 100);</script></body></html>",
                                                "text/html"));
    }

    // The engine also asks for a favicon: count page loads by path.
    static int requestsTo(const test_support::LoopbackHttpServer &server, const QByteArray &path)
    {
        return int(std::count_if(server.requests().begin(), server.requests().end(),
                                 [&path](const test_support::RecordedRequest &request) { return request.path() == path; }));
    }

    // Null before the browser opens and after it has gone, so check it before use; the waits and
    // failure messages here do.
    account::QQBrowser *browser() const { return app.window->findChild<account::QQBrowser *>(); }
};

TEST_F(AuthBrowserEngineTest, QQSignInFromTheSignInPageAdoptsTheSessionTheSiteSet)
{
    // The session already exists on the site for account 7. The callback hands out its cookie, and
    // the test later expects the application's own client to hold exactly this value.
    const QString session = app.site.openSession(QStringLiteral("7"));
    chain(QStringLiteral("qq"));
    app.site.respond("GET", "/api/auth/oauth/qq/callback",
                     ScriptedResponse(302).header("Location", "/hub").header("Set-Cookie",
                                                                             session.toLatin1() + "; Path=/; HttpOnly"));
    app.site.respond("GET", "/hub", ScriptedResponse::text(200, "<html><body>hub</body></html>", "text/html"));

    app.navigator()->push(QStringLiteral("/login"));
    ASSERT_TRUE(app.waitForRoute(QStringLiteral("/login")));
    auto *page = qobject_cast<account::NativeAuthPage *>(app.navigator()->currentPage());
    ASSERT_NE(page, nullptr);
    page->startProvider(QStringLiteral("qq"));

    // The message is built only on failure and takes the browser's error if it is still open,
    // otherwise the page's, as the browser may have closed by then.
    ASSERT_TRUE(QTest::qWaitFor([this] { return app.room().account().has_value(); }, 30000))
        << (browser() ? browser()->state().errorText().toStdString() : page->message().toStdString());
    EXPECT_EQ(app.room().account()->id, QStringLiteral("7"));
    EXPECT_EQ(app.room().siteClient().cookie(), session);
    // The browser went the whole way: the start, the provider's page, the callback, the return path.
    EXPECT_EQ(app.site.requests("/api/auth/oauth/qq/start").size(), 1);
    EXPECT_EQ(requestsTo(provider, "/authorize"), 1);
    EXPECT_EQ(app.site.requests("/api/auth/oauth/qq/callback").size(), 1);
    // The account can be there before the browser has closed, so its disappearance is waited for
    // separately.
    EXPECT_TRUE(QTest::qWaitFor([this] { return browser() == nullptr; }, 5000));
}

TEST_F(AuthBrowserEngineTest, GitHubTicketComesBackWithTheBrowserBinding)
{
    chain(QStringLiteral("github"));
    // Sets two cookies so the test can tell them apart: the authorisation cookie must reach the
    // grant, and tracking must stay behind in the browser.
    app.site.respond("GET", "/api/auth/oauth/github/callback",
                     ScriptedResponse(302)
                         .header("Location", "/login?oauth=github&ticket=" + kTicket)
                         .header("Set-Cookie", "orvessa_qq_oauth=bind-7; Path=/; HttpOnly")
                         .header("Set-Cookie", "tracking=elsewhere; Path=/"));
    app.site.respond("GET", "/login", ScriptedResponse::text(200, "<html><body>login</body></html>", "text/html"));

    // The authorisation runs as a coroutine while the test keeps handling events; outcome collects
    // its end as done, with either a grant or a failure text.
    const auto outcome = runInBackground(account::showGitHubAuthorization(screen(), app.room().session(), QStringLiteral("/user")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcome->done; }, 30000))
        << (browser() ? browser()->state().errorText().toStdString() : std::string());
    ASSERT_TRUE(outcome->grant.has_value()) << outcome->failure.toStdString();
    const account::QQAuthGrant &grant = *outcome->grant;
    EXPECT_EQ(grant.ticket, QString::fromLatin1(kTicket));
    // This is the return path passed to showGitHubAuthorization(), not the /login address the
    // browser ended on.
    EXPECT_EQ(grant.redirect, QStringLiteral("/user"));
    EXPECT_EQ(grant.http->provider(), QStringLiteral("github"));
    EXPECT_EQ(grant.http->origin(), site());
    // Only the authorisation cookies of the site come across.
    EXPECT_EQ(grant.http->cookies(),
              (account::QQOAuthHttp::Cookies{{QStringLiteral("orvessa_qq_oauth"), QStringLiteral("bind-7")}}));
    // GitHub's start carries the site.
    EXPECT_TRUE(app.site.requests("/api/auth/oauth/github/start").first().target.contains("site=http%3A%2F%2F127.0.0.1"));
    // No page takes this grant over, so the test ends its HTTP side itself.
    grant.http->dispose();
}

TEST_F(AuthBrowserEngineTest, AForeignHostIsRefusedAndClosingCancels)
{
    app.site.respond("GET", "/api/auth/oauth/qq/start",
                     ScriptedResponse(302).header("Location", providerUrl("/authorize").toLatin1()));
    test_support::LoopbackHttpServer foreign;
    // The same loopback server under a host no rule permits.
    const QByteArray away = QStringLiteral("http://127.0.0.1:%1/away").arg(foreign.port()).toLatin1();
    provider.respond("GET", "/authorize",
                     ScriptedResponse::text(200,
                                            "<html><body><script>setTimeout(function () { location.href = '" + away
                                                + "'; }, 50);</script></body></html>",
                                            "text/html"));

    const auto outcome = runInBackground(account::showQQAuthorization(screen(), app.room().session()));
    // The browser appears before its view does, so both are waited for before the view pointer is
    // taken.
    ASSERT_TRUE(QTest::qWaitFor([this] { return browser() && browser()->state().mainView(); }, 20000));
    platform::WebView *view = browser()->state().mainView();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->url().host() == u"localhost"; }, 20000));
    // The blocked move leaves no event to wait for. 1500 ms is far more than the script's 50 ms,
    // so a request to the foreign server would have arrived by then.
    QTest::qWait(1500);
    EXPECT_EQ(requestsTo(foreign, "/away"), 0);
    // The refusal is quiet: the provider's page stays, no error is shown and the sign-in goes on
    // waiting for the user.
    EXPECT_EQ(view->url().path(), QStringLiteral("/authorize"));
    EXPECT_EQ(browser()->state().errorText(), QString());
    EXPECT_FALSE(outcome->done);
    // With ORVESSA_SCREENSHOT_DIR set, the window is saved there for a look.
    if (const QString dir = qEnvironmentVariable("ORVESSA_SCREENSHOT_DIR"); !dir.isEmpty())
        app.window->grab().save(QDir(dir).filePath(QStringLiteral("auth-browser.png")));

    QTest::mouseClick(browser()->closeButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcome->done; }, 5000));
    // Cancelling ends with neither a grant nor a failure text, which lets a caller tell it from a
    // sign-in that went wrong.
    EXPECT_FALSE(outcome->grant.has_value());
    EXPECT_TRUE(outcome->failure.isEmpty()) << outcome->failure.toStdString();
}

} // namespace

} // namespace account_web_test
