/*
 * Drives the security tab through its editors and buttons and compares three things: what the page
 * shows, what its state reports and which requests reached the fake site. Answers are set before
 * the action that needs them, and request counts are taken beforehand where a test must prove that
 * a reload did or did not happen. Confirmations are answered from a queued timer, while the Google
 * flow is replaced by the googleBinder coroutine that a test assigns.
 */
#include "user_center_fixture.h"

#include "account/native_auth_page.h"
#include "account/user_center_rules.h"
#include "core/app_context.h"
#include "core/failures.h"
#include "shell/orvessa_app.h"

#include <QDialog>

namespace account_test {

namespace {

// Answers the next confirmation dialog with yes or no as soon as it shows.
void answerConfirmation(QWidget *page, bool yes)
{
    // Call this before the click that opens the dialog: the work is only queued here and runs once
    // events are handled. With page as the context, Qt drops the call if the page is destroyed
    // first.
    QTimer::singleShot(0, page, [page, yes] {
        static_cast<void>(QTest::qWaitFor([page] { return page->findChild<QDialog *>(QStringLiteral("site-confirm")); }, 2000));
        auto *dialog = page->findChild<QDialog *>(QStringLiteral("site-confirm"));
        // When no dialog came within the two seconds nothing is clicked, and the caller's own
        // checks have to notice it.
        if (!dialog)
            return;
        dialog->findChild<QAbstractButton *>(yes ? QStringLiteral("site-confirm-ok")
                                                 : QStringLiteral("site-confirm-cancel"))->click();
    });
}

} // namespace

class UserCenterSecurityTest : public UserCenterTest
{
protected:
    // Callers set the profile they need before this, since open() is where the page comes up and
    // reads it.
    void openSecurity()
    {
        open();
        state().selectTab(QStringLiteral("security"));
        ASSERT_TRUE(waitIdle());
    }
};

TEST_F(UserCenterSecurityTest, PasswordRulesComeInOrderAndNothingIsSentUntilTheyPass)
{
    openSecurity();
    struct Case
    {
        const char *current, *next, *confirmation, *error;
    };
    // The first row breaks two rules at once: 1234567 has 7 characters and the confirmation
    // differs. The length message must win, so length is checked before equality. With 8
    // characters the second row gets past the length and stops at the mismatch; the third stops
    // only at the empty current password.
    const Case cases[] = {
        {"old-password", "1234567", "different", "新密码至少 8 位"},
        {"old-password", "12345678", "different", "两次新密码不一致"},
        {"", "12345678", "12345678", "请输入当前密码"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.error);
        replaceText(QStringLiteral("account-currentPassword"), QString::fromUtf8(c.current));
        replaceText(QStringLiteral("account-newPassword"), QString::fromUtf8(c.next));
        replaceText(QStringLiteral("account-confirmPassword"), QString::fromUtf8(c.confirmation));
        click(QStringLiteral("account-update-password"));
        EXPECT_EQ(state().error(), QString::fromUtf8(c.error));
        // A rejected attempt leaves the editor as typed, so the user can correct it.
        EXPECT_EQ(shown<QLineEdit>(QStringLiteral("account-newPassword"))->text(), QString::fromUtf8(c.next));
    }
    EXPECT_TRUE(sent("/api/user/password").isEmpty());

    // Blanks around the passwords go as typed; the editors empty after the change.
    serve("PUT", "/api/user/password", Json::object());
    replaceText(QStringLiteral("account-currentPassword"), QStringLiteral(" old pass "));
    replaceText(QStringLiteral("account-newPassword"), QStringLiteral(" new pass 1 "));
    replaceText(QStringLiteral("account-confirmPassword"), QStringLiteral(" new pass 1 "));
    // Taken before the change and compared after it: a new password must not make the page read
    // the profile again.
    const qsizetype profileLoads = sent("/api/user/profile").size();
    click(QStringLiteral("account-update-password"));
    ASSERT_TRUE(waitIdle());
    ASSERT_EQ(sent("/api/user/password").size(), 1);
    // The confirmation is only compared locally and is not part of the body.
    EXPECT_EQ(bodyOf(sent("/api/user/password")[0]), (Json{{"currentPassword", " old pass "}, {"newPassword", " new pass 1 "}}));
    EXPECT_EQ(state().notice(), QStringLiteral("密码已更新"));
    for (const char *name : {"account-currentPassword", "account-newPassword", "account-confirmPassword"})
        EXPECT_EQ(shown<QLineEdit>(QString::fromLatin1(name))->text(), QString()) << name;
    EXPECT_EQ(sent("/api/user/profile").size(), profileLoads);

    // A refused change keeps what was typed.
    app.site.respondFor("7", "PUT", "/api/user/password", test_support::FakeSite::failure(400, QStringLiteral("当前密码错误")));
    replaceText(QStringLiteral("account-currentPassword"), QStringLiteral("wrong-one"));
    replaceText(QStringLiteral("account-newPassword"), QStringLiteral("another-1"));
    replaceText(QStringLiteral("account-confirmPassword"), QStringLiteral("another-1"));
    click(QStringLiteral("account-update-password"));
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(state().error(), QStringLiteral("当前密码错误"));
    EXPECT_EQ(shown<QLineEdit>(QStringLiteral("account-currentPassword"))->text(), QStringLiteral("wrong-one"));
}

TEST(UserCenterRulesTest, RealEmailIsTrueOrOneOnly)
{
    // The number 1 counts in either form, integer or 1.0, but the string "1" does not, so text is
    // not converted.
    const std::pair<Json, bool> cases[] = {{Json(true), true}, {Json(1), true},      {Json(false), false},
                                           {Json(0), false},   {Json("1"), false},   {Json(1.0), true}};
    for (const auto &[value, expected] : cases)
        EXPECT_EQ(account::hasRealEmail(Json{{"has_real_email", value}}), expected) << value.dump();
    // A profile without the key counts as having no real address.
    EXPECT_FALSE(account::hasRealEmail(Json::object()));
}

TEST_F(UserCenterSecurityTest, EmailRecoveryFollowsTheProfileAndBoundAccountsListPerProvider)
{
    profile["has_real_email"] = 0;
    // Of these four entries two may show. The second has a null nickname and falls back to the
    // provider's generic name; weibo and the bare string must be left out without disturbing the
    // others.
    profile["oauth_accounts"] = Json::array({Json{{"provider", "qq"}, {"nickname", "Q one"}, {"created_at", "2024-01-02"}},
                                             Json{{"provider", "qq"}, {"nickname", nullptr}},
                                             Json{{"provider", "weibo"}, {"nickname", "Nowhere"}}, "not an object"});
    serveProfile();
    openSecurity();
    EXPECT_EQ(shown(QStringLiteral("account-forgot-password")), nullptr);
    QCoreApplication::processEvents();
    QStringList names;
    for (QLabel *label : page->findChildren<QLabel *>(QStringLiteral("account-bound-name")))
        names << label->text();
    EXPECT_EQ(names, (QStringList{QStringLiteral("已绑定：Q one"), QStringLiteral("已绑定：QQ 用户")}));
    // Two QQ bindings give two unbind buttons and no bind button, while Google and GitHub, which
    // have no entry, still offer theirs.
    EXPECT_EQ(page->findChildren<QAbstractButton *>(QStringLiteral("account-unbind-qq")).size(), 2);
    EXPECT_EQ(page->findChildren<QAbstractButton *>(QStringLiteral("account-bind-qq")).size(), 0);
    EXPECT_NE(shown(QStringLiteral("account-bind-google")), nullptr);
    EXPECT_NE(shown(QStringLiteral("account-bind-github")), nullptr);

    profile["has_real_email"] = 1;
    serveProfile();
    // The page is already open, so it has to load again before the changed has_real_email can
    // bring the recovery button back.
    test_support::waitFor(state().load());
    EXPECT_NE(shown(QStringLiteral("account-forgot-password")), nullptr);
    click(QStringLiteral("account-forgot-password"));
    // The return path travels as a query value, so its slash is encoded: /user-center becomes
    // %2Fuser-center.
    EXPECT_EQ(navigations.constLast(), QStringLiteral("/login?forgot=1&redirect=%2Fuser-center"));
    // The overview counts the QQ binding and the address.
    EXPECT_EQ(banner(QStringLiteral("account-binding-qq")), QStringLiteral("QQ 登录|已绑定"));
    EXPECT_EQ(banner(QStringLiteral("account-binding-email")), QStringLiteral("邮箱|已绑定"));
}

TEST_F(UserCenterSecurityTest, UnbindingSendsTheCurrentPasswordEvenEmptyAndReloads)
{
    profile["oauth_accounts"] = Json::array({Json{{"provider", "google"}, {"nickname", "G"}}});
    serveProfile();
    serve("POST", "/api/auth/oauth/google/unlink", Json::object());
    openSecurity();
    const qsizetype loads = sent("/api/user/profile").size();

    answerConfirmation(page.get(), false);
    click(QStringLiteral("account-unbind-google"));
    // A request that must not happen gives nothing to wait for, so a fixed pause lets the cancel
    // be handled and a wrong request show up.
    QTest::qWait(100);
    EXPECT_TRUE(sent("/api/auth/oauth/google/unlink").isEmpty());

    answerConfirmation(page.get(), true);
    click(QStringLiteral("account-unbind-google"));
    // Wait for the request first: the confirmation is answered from the event loop, so right after
    // the click the page may still look idle.
    ASSERT_TRUE(QTest::qWaitFor([this] { return sent("/api/auth/oauth/google/unlink").size() == 1; }, 3000));
    ASSERT_TRUE(waitIdle());
    // The password editor was never filled; the key is still sent, with an empty string, rather
    // than left out.
    EXPECT_EQ(bodyOf(sent("/api/auth/oauth/google/unlink")[0]), (Json{{"currentPassword", ""}}));
    EXPECT_EQ(state().notice(), QStringLiteral("Google 已解绑"));
    EXPECT_EQ(sent("/api/user/profile").size(), loads + 1);
}

TEST_F(UserCenterSecurityTest, WithoutAWebEngineQQAndGitHubRefuseAndGoogleBindsThroughItsEntry)
{
    const QString refusal =
        QStringLiteral("当前平台没有支持 OAuth 浏览器绑定 Cookie 的授权容器，请使用密码或邮箱验证码登录");
    openSecurity();
    // The page stands alone here; in the application it lies inside the window's context.
    core::AppContext::install(page.get(), &app.root()->context());
    // The refusals below depend on there being no web engine, so the test stops here if one is
    // present.
    ASSERT_EQ(app.root()->context().services.webViews, nullptr);
    // Compared after both refusals, to show that neither QQ nor GitHub got as far as reading the
    // settings.
    const qsizetype settingsReads = app.site.requests("/api/settings").size();

    // QQ binds inside a sign-in dialog, which starts the QQ sign-in at once and shows the refusal.
    click(QStringLiteral("account-bind-qq"));
    QDialog *binding = nullptr;
    // The lambda stores the dialog it finds in binding, so the pointer is set once the wait
    // succeeds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (binding = page->findChild<QDialog *>(QStringLiteral("qq-binding-dialog"))); },
                                3000));
    auto *embedded = binding->findChild<account::NativeAuthPage *>();
    ASSERT_TRUE(QTest::qWaitFor([&] { return embedded->message() == refusal; }, 3000));
    EXPECT_EQ(embedded->route(), QStringLiteral("/login?redirect=%2Fuser-center"));
    // Closing the dialog counts as giving up: the refusal shown inside it must not turn into an
    // error on the page behind.
    QTest::mouseClick(binding->findChild<QAbstractButton *>(QStringLiteral("qq-binding-close")), Qt::LeftButton);
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(state().error(), QString());

    click(QStringLiteral("account-bind-github"));
    ASSERT_TRUE(waitIdle());
    // GitHub has no dialog of its own here, so the same refusal appears as the page's error.
    EXPECT_EQ(state().error(), refusal);
    EXPECT_EQ(app.site.requests("/api/settings").size(), settingsReads);

    // Google binds: the account reloads with the new binding.
    googleBinder = [this]() -> QCoro::Task<bool> {
        // The page must already be busy while the flow runs. The new binding is served before true
        // is returned, because the reload that follows has to find it.
        EXPECT_TRUE(state().busy());
        profile["oauth_accounts"] = Json::array({Json{{"provider", "google"}, {"nickname", "Mira G"}}});
        serveProfile();
        co_return true;
    };
    click(QStringLiteral("account-bind-google"));
    // Being idle is not enough on its own, as it may also hold before the flow has started; the
    // call count rules that out.
    ASSERT_TRUE(QTest::qWaitFor([this] { return googleBinds == 1 && idle(); }, 3000));
    EXPECT_EQ(state().error(), QString());
    EXPECT_NE(shown(QStringLiteral("account-unbind-google")), nullptr);

    // A flow that breaks off without a site answer.
    profile["oauth_accounts"] = Json::array();
    // While Google is bound the page offers unbinding, so the binding is removed and the profile
    // loaded again to get the bind button back.
    serveProfile();
    test_support::waitFor(state().load());
    googleBinder = []() -> QCoro::Task<bool> {
        throw std::runtime_error("window went away");
        // Never reached, but the co_return makes this lambda a coroutine. The exception therefore
        // travels through the Task to whoever awaits it, instead of leaving the call itself.
        co_return false;
    };
    click(QStringLiteral("account-bind-google"));
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(state().error(), QStringLiteral("授权未完成，请重试"));
}

} // namespace account_test
