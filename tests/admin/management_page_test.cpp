/*
 * Checks who gets which part of the management page: the path, the signed-in account and the
 * administrator session together decide between a sign-in form, the moderator's panels and the
 * administrator's. It also follows signing in to and out of the terminal, and the guards that keep
 * actions from running or reporting at the wrong moment. The page reads its rights while opening,
 * so a test changes the scripted answers and then opens the page again to see the effect. The
 * administrator session and the site session are separate, and ending the first must leave the
 * second in place.
 */
#include "management_fixture.h"

#include "admin/mail/mail_campaign_manager.h"
#include "payments/admin/official_services_manager.h"
#include "payments/admin/payment_admin.h"

namespace admin_test {

using ManagementPageTest = ManagementFixture;

// An ordinary user gets the site's own login button on both paths, not the terminal form, and the
// page decides this without sending an administration request.
TEST_F(ManagementPageTest, AUserSeesOnlyTheSignInAndNothingIsAsked)
{
    signIn("luna", "pw8");
    for (const char *path : {"/admin", "/terminal"}) {
        SCOPED_TRACE(path);
        ManagementPage *page = open(QString::fromLatin1(path));
        ASSERT_NE(page, nullptr);
        EXPECT_NE(page->findChild<QWidget *>(QStringLiteral("management-sign-in")), nullptr);
        EXPECT_EQ(button(page, QStringLiteral("terminal-login")), nullptr);
        EXPECT_NE(button(page, QStringLiteral("management-site-login")), nullptr);
        EXPECT_TRUE(panelKeys(page).isEmpty());
    }
    EXPECT_TRUE(administrationRequests().isEmpty()) << administrationRequests().join(", ").toStdString();
}

TEST_F(ManagementPageTest, TerminalWithoutTheCookieGivesTheModeratorsPanels)
{
    signIn("mod", "pw5");
    // The settings panel asked for isn't among the moderator's, so the page falls back to
    // articles.
    ManagementPage *page = open(QStringLiteral("/terminal?panel=settings"));
    EXPECT_EQ(panelKeys(page), (QStringList{"articles", "messages", "notifications"}));
    EXPECT_EQ(page->state().panel(), u"articles");
    // Without the administrator cookie the page doesn't even ask the administrator side who is
    // signed in.
    EXPECT_TRUE(app.site.requests("/api/admin").isEmpty());
    // In the terminal the summary is not asked for.
    EXPECT_TRUE(app.site.requests("/api/moderation/summary").isEmpty());
    EXPECT_EQ(button(page, QStringLiteral("management-deletions")), nullptr);

    QAbstractButton *verify = button(page, QStringLiteral("management-verify-terminal"));
    ASSERT_NE(verify, nullptr);
    verify->click();
    // Asking to verify replaces the panels with the terminal form, though the moderator remains
    // signed in to the site.
    ASSERT_TRUE(QTest::qWaitFor([&] { return button(page, QStringLiteral("terminal-login")) != nullptr; }, 2000));
    EXPECT_TRUE(panelKeys(page).isEmpty());

    // The same account gets a different set of panels here, and this time the summary is
    // requested. An unknown panel name also ends up at articles.
    ManagementPage *admin = open(QStringLiteral("/admin?panel=unknown"));
    EXPECT_EQ(admin->state().panel(), u"articles");
    EXPECT_EQ(panelKeys(admin), (QStringList{"articles", "messages", "gallery", "attachments"}));
    EXPECT_FALSE(app.site.requests("/api/moderation/summary").isEmpty());
}

// Walks through the answers the administrator's "me" can give, opening the page again after each
// change: admin, super_admin, 403 and 500.
TEST_F(ManagementPageTest, TheAdministratorSessionDecidesThePanels)
{
    signIn("root", "pw9");
    holdAdminCookie();
    app.site.respondFor(QString(), "GET", "/api/admin/", FakeSite::ok(Json::object()));

    adminMe("admin");
    ManagementPage *page = open(QStringLiteral("/terminal?panel=settings"));
    // An admin has 9 panels and a super_admin 12. The account is root both times, so the
    // difference comes from the scripted role alone.
    EXPECT_EQ(panelKeys(page).size(), 9);
    EXPECT_EQ(page->state().panel(), u"settings");
    EXPECT_EQ(button(page, QStringLiteral("management-deletions")), nullptr);
    EXPECT_EQ(button(page, QStringLiteral("management-verify-terminal")), nullptr);

    adminMe("super_admin");
    page = open(QStringLiteral("/terminal"));
    EXPECT_EQ(panelKeys(page).size(), 12);
    EXPECT_EQ(page->state().panel(), u"dashboard");
    EXPECT_NE(button(page, QStringLiteral("management-deletions")), nullptr);
    EXPECT_NE(button(page, QStringLiteral("management-play-testing")), nullptr);
    page->findChild<QAbstractButton *>(QStringLiteral("panel-mail"))->click();
    ASSERT_TRUE(idle(page));
    EXPECT_NE(page->findChild<admin::MailCampaignManager *>(QStringLiteral("embedded-mail")), nullptr);
    page->findChild<QAbstractButton *>(QStringLiteral("panel-payments"))->click();
    ASSERT_TRUE(idle(page));
    EXPECT_NE(page->findChild<payments::PaymentAdmin *>(QStringLiteral("embedded-payments")), nullptr);
    page->findChild<QAbstractButton *>(QStringLiteral("panel-official-services"))->click();
    ASSERT_TRUE(idle(page));
    EXPECT_NE(page->findChild<payments::OfficialServicesManager *>(QStringLiteral("embedded-official-services")), nullptr);
    // Searched by type, not by name: the mail manager opened two panels earlier must be gone, so
    // an embedded panel doesn't outlive a switch.
    EXPECT_EQ(page->findChild<admin::MailCampaignManager *>(), nullptr);

    // A 403 falls back to the moderator without an error line; a 500 shows it.
    app.site.respond("GET", "/api/admin/me", FakeSite::failure(403, QStringLiteral("禁止")));
    page = open(QStringLiteral("/terminal"));
    EXPECT_EQ(errorLine(page), u"");
    EXPECT_EQ(panelKeys(page), (QStringList{"articles", "messages", "notifications"}));
    // The moderator's "me" says "admin": no workbench buttons even for a super administrator's account.
    EXPECT_EQ(button(page, QStringLiteral("management-deletions")), nullptr);

    app.site.respond("GET", "/api/admin/me", FakeSite::failure(500, QStringLiteral("坏了")));
    page = open(QStringLiteral("/terminal"));
    EXPECT_EQ(errorLine(page), u"坏了");
    // After a 500 the rights are unknown, so the page shows the sign-in instead of falling back to
    // the moderator's panels as it does after a 403.
    EXPECT_NE(page->findChild<QWidget *>(QStringLiteral("management-sign-in")), nullptr);

    // In content management the moderator's own "me" decides the workbench buttons.
    app.site.respond("GET", "/api/moderation/me", FakeSite::ok(Json{{"username", "root"}, {"role", "super_admin"}}));
    page = open(QStringLiteral("/admin"));
    EXPECT_EQ(panelKeys(page), (QStringList{"articles", "messages", "gallery", "attachments"}));
    QAbstractButton *deletions = button(page, QStringLiteral("management-deletions"));
    ASSERT_NE(deletions, nullptr);
    deletions->click();
    EXPECT_TRUE(app.waitForRoute(QStringLiteral("/admin/account-deletions")));
}

// One page goes through a failed and then a successful terminal sign-in, followed by both kinds of
// sign-out. The order matters, because each step starts from the sessions the previous one left.
TEST_F(ManagementPageTest, TerminalSignInAndSignOut)
{
    signIn("mod", "pw5");
    ManagementPage *page = open(QStringLiteral("/terminal"));
    button(page, QStringLiteral("management-verify-terminal"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return button(page, QStringLiteral("terminal-login")) != nullptr; }, 2000));
    auto *user = page->findChild<QLineEdit *>(QStringLiteral("terminal-username"));
    auto *password = page->findChild<QLineEdit *>(QStringLiteral("terminal-password"));

    app.site.respond("POST", "/api/admin/login", FakeSite::failure(401, QStringLiteral("账号或密码错误")));
    QTest::keyClicks(user, QStringLiteral(" root "));
    QTest::keyClicks(password, QStringLiteral("wrong pw"));
    button(page, QStringLiteral("terminal-login"))->click();
    ASSERT_TRUE(idle(page));
    EXPECT_EQ(errorLine(page), u"账号或密码错误");
    // The form says so itself: the error line may already have held the same words.
    const auto attemptLine = [&] {
        // The label may exist while hidden, so a hidden one counts as empty; reading its text
        // alone could pick up a message the user can't see.
        auto *line = page->findChild<QLabel *>(QStringLiteral("terminal-login-error"));
        return line && line->isVisible() ? line->text() : QString();
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return attemptLine() == u"登录管理终端失败：账号或密码错误"; }, 2000)) << attemptLine().toStdString();
    // A failed attempt keeps the password in the field and leaves the site session as account 5.
    // The second attempt below relies on this, as it presses the button without typing again.
    EXPECT_EQ(password->text(), u"wrong pw");
    ASSERT_TRUE(app.room().account().has_value());
    EXPECT_EQ(app.room().account()->id, u"5");
    // The spaces around the username are dropped, while the password goes out as typed.
    EXPECT_EQ(bodyOf(last("POST", "/api/admin/login")), (Json{{"username", "root"}, {"password", "wrong pw"}}));

    const QString session = app.site.openSession(QStringLiteral("9"));
    // A successful answer sets two cookies: a site session for account 9, which replaces the
    // moderator's, and the administrator session.
    app.site.respond("POST", "/api/admin/login",
                     FakeSite::ok(Json{{"user", {{"id", "9"}, {"username", "root"}, {"role", "super_admin"}}}})
                         .header("Set-Cookie", session.toLatin1() + "; Path=/; HttpOnly")
                         .header("Set-Cookie", "orvessa_admin_session=tok9; Path=/; HttpOnly"));
    // The role and the panel answers must be in place before the button is pressed, because
    // signing in goes straight on to loading the panels.
    adminMe("super_admin");
    app.site.respondFor(QString(), "GET", "/api/admin/", FakeSite::ok(Json::object()));
    button(page, QStringLiteral("terminal-login"))->click();
    // Having administrator rights isn't enough to go on: the load that follows the sign-in must
    // have finished too.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->state().admin() && !page->state().loading() && !page->state().busy(); }, 5000));
    EXPECT_EQ(page->state().loginError(), u"");
    EXPECT_EQ(password->text(), u"");
    // The password must be gone from the page's state as well as from the visible field.
    EXPECT_EQ(page->state().password, u"");
    EXPECT_EQ(panelKeys(page).size(), 12);

    // The administrator's sign-out goes to the terminal; the site session stays.
    app.site.respond("POST", "/api/admin/logout", FakeSite::ok().header("Set-Cookie", "orvessa_admin_session=; Path=/; Max-Age=0"));
    button(page, QStringLiteral("management-sign-out"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->findChild<QWidget *>(QStringLiteral("management-sign-in")); }, 3000));
    EXPECT_EQ(app.site.requests("/api/admin/logout").size(), 1);
    EXPECT_TRUE(app.room().account().has_value());

    // The moderator's sign-out ends the site session.
    page = open(QStringLiteral("/terminal"));
    // The administrator cookie has expired, so the page opens with the moderator's rights. The
    // same sign-out button now ends the site session.
    ASSERT_FALSE(page->state().admin());
    button(page, QStringLiteral("management-sign-out"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !app.room().account().has_value(); }, 3000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return page->findChild<QWidget *>(QStringLiteral("management-sign-in")); }, 3000));
}

// An action is still waiting for its answer when the session ends. After the next sign-in it must
// neither hold the page busy nor report a result.
TEST_F(ManagementPageTest, AnActionAcrossASignOutLeavesTheButtonsUsable)
{
    signIn("mod", "pw5");
    app.site.respondFor(QString(), "GET", "/api/moderation/articles",
                        FakeSite::ok(Json::array({Json{{"id", 12}, {"title", "Hello"}, {"status", "draft"}}})));
    // The toggle gets no answer, which keeps the page busy until the sign-out cuts in.
    app.site.respondFor(QString(), "POST", "/api/moderation/articles/12/toggle-status", ScriptedResponse::silence());
    ManagementPage *page = open(QStringLiteral("/admin"));
    button(page, QStringLiteral("action-toggle-status"), QStringLiteral("12"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->state().busy(); }, 2000));
    test_support::waitFor(app.room().logout());
    signIn("mod", "pw5");
    ASSERT_TRUE(idle(page));
    // Looks the button up again, since the rows may have been rebuilt after the new sign-in.
    QAbstractButton *toggle = button(page, QStringLiteral("action-toggle-status"), QStringLiteral("12"));
    ASSERT_NE(toggle, nullptr);
    EXPECT_TRUE(toggle->isEnabled());
    // The abandoned action must not announce success in the new session.
    EXPECT_EQ(page->state().notice(), u"");
}

} // namespace admin_test

namespace admin_test {

namespace {

// Stands in for a real action: the flag turns true only if mutate actually starts the work it was
// given.
QCoro::Task<void> markRan(bool *ran)
{
    *ran = true;
    co_return;
}

} // namespace

// Checks the guard at two levels: the row's button is disabled during a load, and the state itself
// turns the action away.
TEST_F(ManagementPageTest, APressWhileLoadingDoesNothing)
{
    signIn("mod", "pw5");
    app.site.respondFor(QString(), "GET", "/api/moderation/articles",
                        FakeSite::ok(Json::array({Json{{"id", 12}, {"title", "Hello"}, {"status", "draft"}}})));
    ManagementPage *page = open(QStringLiteral("/admin"));
    // Scripted after the first load has succeeded, so the row is on screen while the reload
    // started by goToPage stays unanswered.
    app.site.respondFor(QString(), "GET", "/api/moderation/articles", ScriptedResponse::silence());
    page->state().goToPage(1);
    ASSERT_TRUE(page->state().loading());
    EXPECT_FALSE(button(page, QStringLiteral("action-toggle-status"), QStringLiteral("12"))->isEnabled());
    bool ran = false;
    // Calls mutate directly, because a disabled button would never get that far. The task must
    // still finish, or this wait would hang; it simply ends without running the action, turning
    // busy or setting the notice.
    test_support::waitFor(page->state().mutate([&ran] { return markRan(&ran); }, QStringLiteral("done")));
    EXPECT_FALSE(ran);
    EXPECT_FALSE(page->state().busy());
    EXPECT_EQ(page->state().notice(), u"");
}

} // namespace admin_test
