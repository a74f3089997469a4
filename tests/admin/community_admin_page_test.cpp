/*
 * Runs the community administration pages inside the whole application, with a fake site answering
 * the requests. Accounts are put on the site first, a test then signs in through the room
 * controller or the terminal, opens a page by its route and reads the workbench on it. The tests
 * follow who is given a workbench, what a change of identity does to it, and one deletion request
 * from the user's form to the administrator and back. Replies arrive through the event loop, so
 * the state has to settle before it is read. A new sign-in can destroy the workbench, and pointers
 * into it then go stale.
 */
#include "admin/community_admin_page.h"
#include "admin/community_admin_state.h"
#include "admin/community_admin_workbench.h"
#include "app_harness.h"
#include "core/app_context.h"
#include "shell/orvessa_app.h"
#include "shell/site_navigator.h"
#include "core/site/site_client.h"
#include "printers.h"
#include "room_engine/room_controller.h"
#include "site_pages/privacy_page.h"
#include "site_shell/frame/native_site_section.h"
#include "site_shell/site_label.h"
#include "site_pages/privacy_state.h"
#include "wait_for.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QApplication>
#include <QInputMethodEvent>
#include <QTest>

#include <gtest/gtest.h>

namespace admin_test {

namespace {

// Types text the way an input method commits it (QTest's key clicks know ASCII only).
void typeInto(QLineEdit *edit, const QString &text)
{
    // A fatal assertion leaves only this helper: the test is marked as failed, but the caller runs
    // on.
    ASSERT_NE(edit, nullptr);
    QInputMethodEvent commit;
    commit.setCommitString(text);
    // The event is sent, not posted, so the edit has taken the text when the call returns and the
    // event may live on the stack.
    QApplication::sendEvent(edit, &commit);
}

using admin::CommunityAdminPage;
using core::Json;
using test_support::FakeSite;

} // namespace

// The workbench through the real start-up: the moderator "mod" (5, "admin"), the super
// administrator "root" (9) and the user "luna" (8).
class CommunityAdminPageTest : public ::testing::Test
{
protected:
    test_support::AppHarness app;

    void SetUp() override
    {
        app.site.addAccount(Json{{"id", "5"}, {"username", "mod"}, {"role", "admin"}}, QStringLiteral("pw5"));
        app.site.addAccount(Json{{"id", "9"}, {"username", "root"}, {"role", "super_admin"}}, QStringLiteral("pw9"));
        app.site.addAccount(Json{{"id", "8"}, {"username", "luna"}}, QStringLiteral("pw8"));
        // Start-up loading has to end first, so that a sign-in doesn't overlap with it. If this
        // fails, gtest doesn't run the test body.
        ASSERT_TRUE(QTest::qWaitFor([this] { return !app.room().isLoading(); }, 5000));
    }
    void signIn(const char *name, const char *password)
    {
        test_support::waitFor(app.room().login(QStringLiteral("/api/auth/login"), Json{{"username", name}, {"password", password}}));
    }
    // The terminal's sign-in: the reply adds the administrator cookie beside the session.
    void terminalSignIn()
    {
        // The canned reply must be in place before the request goes out. Its cookie is what
        // hasAdminSession() reports later.
        app.site.respond("POST", "/api/admin/login",
                         FakeSite::ok().header("Set-Cookie", "orvessa_admin_session=tok9; Path=/; HttpOnly"));
        test_support::waitFor(app.room().siteClient().request(app.site.origin(), QStringLiteral("POST"),
                                                              QStringLiteral("/api/admin/login"), Json::object()));
    }
    // Returns null, with a recorded failure, when the route shows a page of another type. The
    // checks are EXPECTs because ASSERT can't be used in a function that returns a value.
    template<typename Page>
    Page *open(const QString &path)
    {
        app.navigator()->push(path);
        EXPECT_TRUE(app.waitForRoute(path));
        auto *page = qobject_cast<Page *>(app.navigator()->currentPage());
        EXPECT_NE(page, nullptr);
        QTest::qWait(20);
        return page;
    }
    // A page without a workbench doesn't count as idle, so this also waits for the workbench to
    // appear and gives false after five seconds.
    static bool idle(CommunityAdminPage *page)
    {
        return QTest::qWaitFor([page] { return page->workbench() && !page->workbench()->state().busy(); }, 5000);
    }
    static QAbstractButton *button(QWidget *root, const char *name)
    {
        return root->findChild<QAbstractButton *>(QString::fromLatin1(name));
    }
    static void click(QWidget *root, const char *name)
    {
        QAbstractButton *found = button(root, name);
        ASSERT_NE(found, nullptr) << name;
        // QAbstractButton::click() does nothing on a disabled button, so without this check a step
        // could be skipped unnoticed.
        ASSERT_TRUE(found->isEnabled()) << name;
        found->click();
    }
};

TEST_F(CommunityAdminPageTest, OnlySuperAdministratorsAndTheTerminalGetTheWorkbench)
{
    // The answer is taken before the pop, while the page is still the current one. Popping lets
    // the next call open its route from the same starting point.
    const auto workbenchShown = [this](const char *path) {
        auto *page = open<CommunityAdminPage>(QString::fromLatin1(path));
        const bool shown = page && page->workbench();
        if (page && !shown) {
            EXPECT_EQ(page->findChild<QLabel *>(QStringLiteral("admin-access"))->text(),
                      QStringLiteral("请先在数据终端登录超级管理员账号，再返回本页。"));
        }
        app.navigator()->pop();
        return shown;
    };
    EXPECT_FALSE(workbenchShown("/admin/play-testing"));
    signIn("mod", "pw5");
    EXPECT_FALSE(workbenchShown("/admin/account-deletions"));
    // The refusals so far must have been decided without asking the site. This has to be checked
    // before the terminal's sign-in, which itself posts below "/api/admin/".
    EXPECT_TRUE(app.site.requests("/api/admin/").isEmpty());
    terminalSignIn();
    EXPECT_TRUE(app.room().siteClient().hasAdminSession());
    // The room is still signed in as "mod", who was refused on this very path, so the terminal's
    // session alone makes the difference.
    EXPECT_TRUE(workbenchShown("/admin/account-deletions"));
    signIn("root", "pw9");
    EXPECT_TRUE(workbenchShown("/admin/play-testing"));
    app.room().expireSession();
    EXPECT_FALSE(workbenchShown("/admin/play-testing"));
}

TEST_F(CommunityAdminPageTest, ANewIdentityRebuildsTheWorkbench)
{
    signIn("mod", "pw5");
    auto *page = open<CommunityAdminPage>(QStringLiteral("/admin/play-testing"));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->workbench(), nullptr);
    // Signing into the terminal on another page replaces the access line by the workbench.
    terminalSignIn();
    ASSERT_TRUE(idle(page));
    // QPointer turns null when the workbench is destroyed, which is how the rebuild is noticed
    // below.
    QPointer<admin::CommunityAdminWorkbench> first = page->workbench();
    first->state().setSearch(QStringLiteral("kept"));
    // The filter is moved off its starting value, "all", so that a state carried over to the next
    // identity would show.
    test_support::waitFor(first->state().run([state = &first->state()] { return state->chooseFilter(QStringLiteral("invited")); }));
    EXPECT_EQ(first->state().filter(), QStringLiteral("invited"));
    signIn("root", "pw9");
    ASSERT_TRUE(idle(page));
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(page->workbench()->state().filter(), QStringLiteral("all"));
    EXPECT_TRUE(page->workbench()->state().loaded());
}

TEST_F(CommunityAdminPageTest, ADeletionRequestFromFilingToCompletion)
{
    signIn("luna", "pw8");
    auto *privacy = open<site_pages::PrivacyPage>(QStringLiteral("/delete-account"));
    ASSERT_NE(privacy, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !privacy->state().loading() && !privacy->state().busy(); }, 5000));
    privacy->findChild<QCheckBox *>(QStringLiteral("deletion-confirm"))->click();
    click(privacy, "deletion-submit");
    ASSERT_TRUE(QTest::qWaitFor([&] { return privacy->state().status() == u"pending"; }, 5000));
    app.navigator()->pop();

    signIn("root", "pw9");
    auto *page = open<CommunityAdminPage>(QStringLiteral("/admin/account-deletions"));
    ASSERT_TRUE(idle(page));
    EXPECT_EQ(page->findChildren<QWidget *>(QStringLiteral("admin-card")).size(), 1);
    EXPECT_EQ(page->findChild<site_shell::NativeSiteSection *>(QStringLiteral("admin-card"))->titleLabel()->text(),
              QStringLiteral("luna · 待核验"));
    click(page, "admin-start");
    ASSERT_TRUE(idle(page));
    // This reference is used up to the pop below, with no sign-in in between that could rebuild
    // the workbench.
    admin::CommunityAdminState &state = page->workbench()->state();
    // The started request is no longer pending, so the list has to be switched to "processing" to
    // show it again.
    test_support::waitFor(state.run([&state] { return state.chooseFilter(QStringLiteral("processing")); }));
    ASSERT_EQ(state.items().size(), 1u);
    // The operator removes the account before registering completion.
    app.site.communityDesk().removeAccount(QStringLiteral("8"));
    // The list is fetched again so that the card learns the account is gone; completion stays
    // barred while it exists.
    click(page, "admin-query");
    ASSERT_TRUE(idle(page));
    for (const auto &item : admin::CommunityAdminState::checklist())
        page->findChild<QCheckBox *>(QStringLiteral("admin-check-") + QString::fromLatin1(item.key))->click();
    ASSERT_NE(page->findChild<QLineEdit *>(QStringLiteral("admin-resolution")), nullptr) << state.list().dump() << state.error().toStdString();
    typeInto(page->findChild<QLineEdit *>(QStringLiteral("admin-resolution")), QStringLiteral("已删除账号及关联数据，无法定留存。"));
    click(page, "admin-complete");
    ASSERT_TRUE(idle(page));
    EXPECT_TRUE(state.error().isEmpty());
    app.navigator()->pop();

    signIn("luna", "pw8");
    // The first privacy page was popped, so the pointer is set anew before it is used.
    privacy = open<site_pages::PrivacyPage>(QStringLiteral("/delete-account"));
    ASSERT_NE(privacy, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return privacy->state().status() == u"completed"; }, 5000));
    EXPECT_EQ(privacy->findChild<QLabel *>(QStringLiteral("deletion-status"))->text(), QStringLiteral("已完成处理"));
    EXPECT_EQ(privacy->findChild<QLabel *>(QStringLiteral("deletion-resolution"))->text(),
              QStringLiteral("已删除账号及关联数据，无法定留存。"));
}

} // namespace admin_test
