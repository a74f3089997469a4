/*
 * Plays web engine events on fake views and checks how account::QQBrowserState answers them. A
 * test opens a state over the fake services, waits until it is ready, then sets cookies, loads
 * pages, opens pop-ups or asks for navigations on its views. The answers are read back as the
 * completion count, the error text, the list of pop-ups, the launcher's record or a grant taken
 * with takeResult(). Cookies written before the state starts are subject to its clean-up, so a
 * test that needs a session or binding cookie sets it after opening. The client link rules are
 * also tested as a plain function, and the dialog is tested around a state of its own.
 */
#include "account/qq_browser.h"
#include "account/qq_browser_state.h"
#include "account/qq_client_login.h"
#include "fake_media_services.h"
#include "printers.h"
#include "recording_url_launcher.h"
#include "wait_for.h"

#include <QAbstractButton>
#include <QLabel>
#include <QNetworkCookie>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

using platform_fakes::FakeWebView;

// 48 lowercase hexadecimal characters. Case matters: the upper-case form of this same value is
// refused as malformed further down.
const QString kTicket = QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef");
const QString kSite = QStringLiteral("https://site.example");
// A second origin, for authorisations that start somewhere other than the site they are for.
const QString kAuth = QStringLiteral("https://auth.example");

QNetworkCookie cookie(const QByteArray &name, const QByteArray &value)
{
    QNetworkCookie made(name, value);
    // With the path "/" the cookie applies to the whole origin passed to setCookie(), not just to
    // one directory of it.
    made.setPath(QStringLiteral("/"));
    return made;
}

// Gives "name=value" strings in the order of the list, so comparisons with the result check values
// and order too.
QStringList namesOf(const QList<QNetworkCookie> &cookies)
{
    QStringList names;
    for (const QNetworkCookie &each : cookies)
        names.append(QString::fromLatin1(each.name() + '=' + each.value()));
    return names;
}

// The browser's state over fake web views: what the engine would report is played on them.
class QQBrowserStateTest : public ::testing::Test
{
protected:
    std::shared_ptr<platform_fakes::FakeWebViews> views = std::make_shared<platform_fakes::FakeWebViews>();
    std::shared_ptr<test_support::RecordingUrlLauncher> launcher = std::make_shared<test_support::RecordingUrlLauncher>();
    std::unique_ptr<account::QQBrowserState> state;
    // Counted by the handler connected in open(). It is not reset there, so a test that opens
    // several states must set it back to 0 itself.
    int completions = 0;
    // Taken when the fixture is built, so TearDown compares against the clients already open
    // before this test instead of against zero.
    int openClients = account::QQOAuthHttp::openCount();

    void TearDown() override
    {
        // The state goes first, so that a client it still held would be counted as open if
        // destroying it did not release it. Grants a test has taken must be disposed of by then as
        // well.
        state.reset();
        EXPECT_EQ(account::QQOAuthHttp::openCount(), openClients);
    }

    // startOrigin: where the site's authorisation starts (the site itself unless given).
    void open(const QString &provider = QStringLiteral("qq"), const QString &startOrigin = kSite,
              std::optional<QString> seed = std::nullopt, std::unique_ptr<FakeWebView> made = nullptr)
    {
        const QUrl start(startOrigin + "/api/auth/oauth/" + provider + "/start?redirect=%2Fhub");
        // The new state is built before the assignment destroys the previous one, so in a loop of
        // cases two states exist for a moment.
        state = std::make_unique<account::QQBrowserState>(
            account::QQOAuthTarget(provider, start, QUrl(kSite)), QStringLiteral("/hub"), std::move(seed),
            account::QQBrowserServices{views, launcher}, std::move(made));
        // Connected before start(), so a completion cannot be emitted unheard.
        QObject::connect(state.get(), &account::QQBrowserState::completed, [this] { ++completions; });
        state->start();
        // Becoming ready takes turns of the event loop. On a timeout the assertion leaves only
        // open(), and the calling test goes on.
        ASSERT_TRUE(QTest::qWaitFor([this] { return state->ready(); }, 2000));
    }

    // The cast is unchecked. It holds because the views come from the fake factory or are handed
    // in as a FakeWebView.
    FakeWebView *main() const { return static_cast<FakeWebView *>(state->mainView()); }

    // Plays the engine opening a window. The opener owns the pop-up as its parent, but the state
    // may refuse it and have it deleted on a later turn of the event loop, so a caller that
    // expects a refusal holds the result in a QPointer.
    FakeWebView *popupOf(FakeWebView *opener)
    {
        auto *popup = new FakeWebView;
        popup->setParent(opener);
        emit opener->popupOpened(popup);
        return popup;
    }

    // Yields the state's verdict on the navigation: true if the view may go to url.
    bool asks(platform::WebView *view, const QString &url) const
    {
        return static_cast<FakeWebView *>(view)->askNavigation({QUrl(url), true, false});
    }
};

// The store is filled before open(), as if an earlier authorisation had left its cookies there.
// The four authorisation cookies must go and the unrelated theme must stay. A session is seeded
// only if the seed has one and the authorisation starts on the site itself: "visitor=1;
// orvessa_session=tok-9" leaves just orvessa_session=tok-9 on kSite, while the same session is
// withheld when the start is on kAuth.
TEST_F(QQBrowserStateTest, PreparationClearsLeftoverAuthorisationCookiesAndSeedsTheSessionOnlyToBind)
{
    const struct
    {
        const char *name;
        QString startOrigin;
        // Written like a Cookie header, with pairs separated by "; ". No value at all means a
        // sign-in, not a binding.
        std::optional<QString> seed;
        QStringList after;
    } cases[] = {
        {"sign-in", kSite, std::nullopt, {"theme=dark"}},
        {"binding", kSite, "visitor=1; orvessa_session=tok-9", {"theme=dark", "orvessa_session=tok-9"}},
        {"binding through another origin", kAuth, "orvessa_session=tok-9", {"theme=dark"}},
        {"binding without a session", kSite, "visitor=1", {"theme=dark"}},
    };
    for (const auto &c : cases) {
        auto made = std::make_unique<FakeWebView>();
        const QUrl store(c.startOrigin + "/");
        for (const char *name : {"orvessa_session", "orvessa_qq_oauth", "__Host-orvessa_qq_oauth",
                                 "orvessa_admin_session", "theme"})
            made->setCookie(cookie(name, name == QByteArray("theme") ? "dark" : "old"), store);
        open(QStringLiteral("qq"), c.startOrigin, c.seed, std::move(made));
        // Read only after open() has waited for ready(), when clearing and seeding are over.
        const QList<QNetworkCookie> left = test_support::waitFor(main()->cookies(store));
        EXPECT_EQ(namesOf(left), c.after) << c.name;
        for (const QNetworkCookie &each : left) {
            // Only the "binding" case gets here, because the comparison above allows a session
            // cookie in no other.
            if (each.name() == "orvessa_session") {
                EXPECT_TRUE(each.isHttpOnly());
                EXPECT_TRUE(each.isSecure());
                EXPECT_EQ(each.sameSitePolicy(), QNetworkCookie::SameSite::Lax);
            }
        }
        // Comparing the whole list also proves that the start page was loaded exactly once.
        EXPECT_EQ(main()->loads, QList<QUrl>{QUrl(c.startOrigin + "/api/auth/oauth/qq/start?redirect=%2Fhub")});
    }
}

// Reaching the return path is not enough by itself. Without a session cookie the first load
// neither completes nor counts as an error, and the same path completes once the cookie is in the
// store.
TEST_F(QQBrowserStateTest, TheReturnPathCompletesOnceTheSessionCookieIsThere)
{
    open();
    main()->load(QUrl(kSite + "/hub"));
    EXPECT_EQ(completions, 0);
    EXPECT_EQ(state->errorText(), QString());

    main()->setCookie(cookie("orvessa_session", "s-1"), QUrl(kSite + "/"));
    // An unrelated cookie, there to show below that the grant's client takes the session and
    // nothing else.
    main()->setCookie(cookie("visitor", "v"), QUrl(kSite + "/"));
    // The fake reports the address twice, as the engine does: one grant.
    main()->load(QUrl(kSite + "/hub?from=qq"));
    // The page was /hub?from=qq and the return path is /hub, so the query plays no part in the
    // match.
    EXPECT_EQ(completions, 1);
    std::optional<account::QQAuthGrant> grant = state->takeResult();
    ASSERT_TRUE(grant.has_value());
    // A grant reached through the return path rests on the session cookie, so its ticket is empty.
    EXPECT_EQ(grant->ticket, QString());
    // The redirect is the path the state was given, without the query of the page that was loaded.
    EXPECT_EQ(grant->redirect, QStringLiteral("/hub"));
    EXPECT_EQ(grant->http->origin(), kSite);
    EXPECT_EQ(grant->http->cookies(), (account::QQOAuthHttp::Cookies{{"orvessa_session", "s-1"}}));
    // Whoever takes the grant has to release its client, or the count in TearDown would not match.
    grant->http->dispose();
}

// A ticket counts only on the origin where the authorisation started, in the right format and with
// the binding cookie present. Started on kAuth, a ticket on kAuth/login gives a grant, but the
// same ticket on kSite/login gives the mismatch error. A page that names another provider is
// passed over without grant or error. Known error codes have their own message, and an unknown one
// such as "teapot" falls back to the general failure text with the provider's name.
TEST_F(QQBrowserStateTest, WhatTheSiteShowsAtTheEndOfTheWay)
{
    const struct
    {
        const char *name;
        QString provider;
        QString startOrigin;
        QString page;
        // Whether the store holds the binding cookie when the last page arrives.
        bool binding;
        QString error; // "" with a grant expected when ticket is set
        QString ticket;
    } cases[] = {
        {"ticket", "qq", kAuth, kAuth + "/login?oauth=qq&ticket=" + kTicket, true, "", kTicket},
        {"binding lost", "qq", kAuth, kAuth + "/login?oauth=qq&ticket=" + kTicket, false, "授权浏览器绑定已丢失，请重新授权", ""},
        {"ticket on the site", "github", kAuth, kSite + "/login?oauth=github&ticket=" + kTicket, true,
         "GitHub 授权站点或票据不匹配，请重新授权", ""},
        {"malformed ticket", "qq", kSite, kSite + "/login?oauth=qq&ticket=" + kTicket.toUpper(), true,
         "QQ 授权站点或票据不匹配，请重新授权", ""},
        {"other provider", "qq", kSite, kSite + "/login?oauth=github&ticket=" + kTicket, true, "", ""},
        {"known error", "qq", kSite, kSite + "/login?oauth_error=qq_denied", true, "QQ 授权已取消", ""},
        {"error on the user centre", "github", kSite, kSite + "/user-center?oauth_error=github_already_bound", true,
         "该 GitHub 已绑定其他账号", ""},
        {"unknown error", "github", kSite, kSite + "/login?oauth_error=teapot", true, "GitHub 登录失败，请重试", ""},
    };
    for (const auto &c : cases) {
        completions = 0;
        open(c.provider, c.startOrigin);
        // Set after open(), since preparation removes a cookie of this name, and on the start
        // origin, where the ticket is expected.
        if (c.binding)
            main()->setCookie(cookie("orvessa_qq_oauth", "b-1"), QUrl(c.startOrigin + "/"));
        main()->load(QUrl(c.page));
        EXPECT_EQ(state->errorText(), c.error) << c.name;
        EXPECT_EQ(completions, c.ticket.isEmpty() ? 0 : 1) << c.name;
        if (std::optional<account::QQAuthGrant> grant = state->takeResult()) {
            EXPECT_EQ(grant->ticket, c.ticket) << c.name;
            // The binding cookie has to travel with the ticket: the "binding lost" case shows that
            // a ticket without it is refused.
            EXPECT_TRUE(grant->http->hasBinding()) << c.name;
            grant->http->dispose();
        }
    }
}

// Starting on kAuth makes the site and the start origin differ, so both are shown to be permitted.
// GitHub's host is refused because the provider here is qq, and a QQ host is refused over plain
// http.
TEST_F(QQBrowserStateTest, NavigationStaysOnTheSiteAndTheProvidersSignInHosts)
{
    open(QStringLiteral("qq"), kAuth);
    EXPECT_TRUE(asks(main(), kAuth + "/api/auth/oauth/qq/callback"));
    EXPECT_TRUE(asks(main(), kSite + "/hub"));
    EXPECT_TRUE(asks(main(), "https://graph.qq.com/oauth2.0/authorize"));
    EXPECT_FALSE(asks(main(), "https://github.com/login"));
    EXPECT_FALSE(asks(main(), "http://graph.qq.com/"));
    // Refused in the main view, though a pop-up may show the same blank page.
    EXPECT_FALSE(asks(main(), "about:blank"));
    EXPECT_FALSE(asks(main(), "file:///etc/passwd"));
    // Devices and notifications are never granted.
    EXPECT_FALSE(main()->askPermission(platform::WebPermission::Camera, QUrl(kAuth)));
    // Nothing refused here is a failed page.
    EXPECT_EQ(state->errorText(), QString());
}

TEST_F(QQBrowserStateTest, AtMostThreePopupsFromPermittedPages)
{
    open();
    FakeWebView *first = popupOf(main());
    FakeWebView *second = popupOf(main());
    FakeWebView *third = popupOf(main());
    EXPECT_EQ(state->popups(), (QList<platform::WebView *>{first, second, third}));
    // A pop-up starts blank and may stay so; it leaves for permitted pages only.
    EXPECT_TRUE(asks(third, "about:blank"));
    EXPECT_TRUE(asks(third, "https://graph.qq.com/"));

    // Refused for being the fourth. The QPointer turns null when the view is deleted, where a
    // plain pointer would dangle.
    QPointer<FakeWebView> fourth = popupOf(main());
    EXPECT_EQ(state->popups().size(), 3);
    // The refused view is deleted later, not at once, so the event loop has to run before the
    // check.
    QTest::qWait(0);
    EXPECT_TRUE(fourth.isNull());

    // Closing the second frees one place and keeps the order of the others, so the next pop-up is
    // accepted.
    emit second->closeRequested();
    EXPECT_EQ(state->popups(), (QList<platform::WebView *>{first, third}));
    FakeWebView *next = popupOf(main());
    EXPECT_EQ(state->popups().size(), 3);

    // A pop-up whose first page is refused is closed.
    QPointer<FakeWebView> elsewhere(next);
    // Unlike the third pop-up, this one has been on no permitted page yet, so the refusal leaves
    // it nothing to show.
    EXPECT_FALSE(asks(next, "https://elsewhere.example/"));
    QTest::qWait(0);
    EXPECT_TRUE(elsewhere.isNull());
    EXPECT_EQ(state->popups().size(), 2);

    // "重新授权" forgets the pop-ups and starts over.
    state->retry();
    EXPECT_TRUE(state->popups().isEmpty());
    // One load from open() and one from the retry, both on the same main view.
    EXPECT_EQ(main()->loads.size(), 2);
    EXPECT_EQ(main()->loads.last(), state->target().startUri());
}

// Every answer to the link is false, because the view itself must never follow it. What differs is
// the launcher: it is called only when the page in the view belongs to QQ.
TEST_F(QQBrowserStateTest, TheQQDesktopHandOffOpensOnlyFromQQsOwnPages)
{
    const QString link = QStringLiteral("wtloginmqq://ptlogin/qlogin?p=1");
    open();
    // From the site's page the link is neither handed off nor followed.
    EXPECT_FALSE(asks(main(), link));
    EXPECT_TRUE(launcher->opened.isEmpty());

    // The page loaded here is what the next request is judged by; the link itself stays the same.
    main()->load(QUrl("https://xui.ptlogin2.qq.com/cgi-bin/xlogin"));
    EXPECT_FALSE(asks(main(), link));
    // The hand-off happens after the navigation has been answered, so the test waits for it.
    ASSERT_TRUE(QTest::qWaitFor([this] { return launcher->opened.size() == 1; }, 1000));
    EXPECT_EQ(launcher->opened.first(), QUrl(link));
    EXPECT_EQ(state->errorText(), QString());

    // The system now declines the link, and the user gets a hint to sign in on the page instead.
    launcher->accepts = false;
    EXPECT_FALSE(asks(main(), link));
    ASSERT_TRUE(QTest::qWaitFor([this] { return !state->errorText().isEmpty(); }, 1000));
    EXPECT_EQ(state->errorText(),
              QStringLiteral("无法打开 QQ，请确认已安装 QQ 并允许应用跳转，或在授权页使用账号密码登录。"));
}

// Each refused case differs from an accepted one in a single part of the target, page or link. The
// page's host must be qq.com or lie below it, so evilqq.com fails although it ends in the same
// letters. The link needs a non-empty query and may carry no user, port, fragment or further path.
TEST(QQClientLoginUriTest, OnlyTheClientLoginLinkFromAnHttpsQQPage)
{
    // The cases point at these two targets, so they must outlive the table.
    const account::QQOAuthTarget qq(QStringLiteral("qq"), QUrl(kSite + "/api/auth/oauth/qq/start"), QUrl(kSite));
    const account::QQOAuthTarget github(QStringLiteral("github"), QUrl(kSite + "/api/auth/oauth/github/start"),
                                        QUrl(kSite));
    const QUrl qqPage("https://xui.ptlogin2.qq.com/cgi-bin/xlogin");
    const struct
    {
        const account::QQOAuthTarget *target;
        // No value stands for a view that has no page to judge by.
        std::optional<QUrl> page;
        const char *link;
        bool handed;
    } cases[] = {
        {&qq, qqPage, "wtloginmqq://ptlogin/qlogin?p=1", true},
        {&qq, QUrl("https://qq.com/"), "wtloginmqq3://ptlogin/qlogin?p=1", true},
        {&github, qqPage, "wtloginmqq://ptlogin/qlogin?p=1", false},
        {&qq, std::nullopt, "wtloginmqq://ptlogin/qlogin?p=1", false},
        {&qq, QUrl("http://xui.ptlogin2.qq.com/"), "wtloginmqq://ptlogin/qlogin?p=1", false},
        {&qq, QUrl("https://u@xui.ptlogin2.qq.com/"), "wtloginmqq://ptlogin/qlogin?p=1", false},
        {&qq, QUrl("https://evilqq.com/"), "wtloginmqq://ptlogin/qlogin?p=1", false},
        {&qq, qqPage, "wtloginmqq4://ptlogin/qlogin?p=1", false},
        {&qq, qqPage, "wtloginmqq://ptlogin:80/qlogin?p=1", false},
        {&qq, qqPage, "wtloginmqq://u@ptlogin/qlogin?p=1", false},
        {&qq, qqPage, "wtloginmqq://ptlogin2/qlogin?p=1", false},
        {&qq, qqPage, "wtloginmqq://ptlogin/qlogin/x?p=1", false},
        {&qq, qqPage, "wtloginmqq://ptlogin/qlogin?p=1#f", false},
        {&qq, qqPage, "wtloginmqq://ptlogin/qlogin", false},
        {&qq, qqPage, "wtloginmqq://ptlogin/qlogin?", false},
    };
    for (const auto &c : cases) {
        const std::optional<QUrl> handed = account::qqClientLoginUri(*c.target, c.page, QUrl(c.link));
        EXPECT_EQ(handed.has_value(), c.handed) << c.link << " from " << (c.page ? c.page->toString().toStdString() : "none");
    }
}

// The session cookie is set while the state is open, so the load would complete if close() had not
// come first. Releasing then removes the session but keeps the unrelated theme, as preparation
// does.
TEST_F(QQBrowserStateTest, AfterClosingNoPageCompletesAndReleaseClearsTheStore)
{
    open();
    main()->setCookie(cookie("orvessa_session", "s-1"), QUrl(kSite + "/"));
    main()->setCookie(cookie("theme", "dark"), QUrl(kSite + "/"));
    state->close();
    main()->load(QUrl(kSite + "/hub"));
    EXPECT_EQ(completions, 0);
    // The clearing is asynchronous. Reading the store before it has finished could still find the
    // session.
    test_support::waitFor(state->releaseBrowser());
    EXPECT_EQ(namesOf(test_support::waitFor(main()->cookies(QUrl(kSite + "/")))), QStringList{"theme=dark"});
}

// The dialog builds its own state, so open() is not used and the fixture's state stays empty.
TEST_F(QQBrowserStateTest, TheDialogShowsTheViewInFrontAndTheErrorWithItsRetry)
{
    const QUrl start(kSite + "/api/auth/oauth/github/start?redirect=%2Fhub");
    account::QQBrowser dialog(account::QQOAuthTarget(QStringLiteral("github"), start, QUrl(kSite)),
                              QStringLiteral("/hub"), std::nullopt, account::QQBrowserServices{views, launcher});
    dialog.resize(960, 700);
    dialog.show();
    // Belongs to the dialog and is valid only as long as the dialog is.
    account::QQBrowserState &browser = dialog.state();
    ASSERT_TRUE(QTest::qWaitFor([&] { return browser.ready(); }, 2000));
    auto *view = static_cast<FakeWebView *>(browser.mainView());
    EXPECT_EQ(dialog.findChild<QLabel *>(QStringLiteral("qq-browser-title"))->text(),
              QStringLiteral("GitHub 授权 · 完成后返回原生应用"));
    EXPECT_EQ(dialog.closeButton()->toolTip(), QStringLiteral("取消授权"));
    EXPECT_EQ(dialog.shownView(), view);
    EXPECT_TRUE(view->widget()->isVisible());

    FakeWebView *popup = popupOf(view);
    EXPECT_EQ(dialog.shownView(), popup);
    EXPECT_TRUE(popup->widget()->isVisible());
    EXPECT_FALSE(view->widget()->isVisible());

    // The error comes from the main view while the pop-up covers it, and must show all the same.
    view->load(QUrl(kSite + "/login?oauth_error=github_denied"));
    auto *error = dialog.findChild<QLabel *>(QStringLiteral("qq-browser-error"));
    EXPECT_TRUE(error->isVisible());
    EXPECT_EQ(error->text(), QStringLiteral("GitHub 授权已取消"));
    // Retrying drops the pop-up, so the main view comes back to the front and loads the start
    // address again. The popup pointer must not be used after this.
    QTest::mouseClick(dialog.findChild<QAbstractButton *>(QStringLiteral("qq-browser-retry")), Qt::LeftButton);
    EXPECT_FALSE(error->isVisible());
    EXPECT_EQ(view->loads.last(), start);
    EXPECT_TRUE(view->widget()->isVisible());

    QSignalSpy rejected(&dialog, &QDialog::rejected);
    QTest::mouseClick(dialog.closeButton(), Qt::LeftButton);
    // The close button rejects the dialog, and a cancelled authorisation leaves no grant to take.
    EXPECT_EQ(rejected.size(), 1);
    EXPECT_FALSE(browser.takeResult().has_value());
}

} // namespace
