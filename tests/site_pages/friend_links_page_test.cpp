/*
 * Drives the friend links pages as real widgets, found by object name under the navigator's
 * current page. A test scripts the fake site's answers, signs in if it needs the application form,
 * and then opens a route; the page loads as it opens, so an answer set afterwards shows only after
 * another load. Results are read from the widgets, from the page's state, or from the requests the
 * site has recorded.
 */
#include "app_harness.h"
#include "core/app_context.h"
#include "shell/orvessa_app.h"
#include "shell/site_navigator.h"
#include "printers.h"
#include "room_engine/room_controller.h"
#include "site_pages/friend_links_page.h"
#include "site_pages/friend_links_state.h"
#include "wait_for.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace site_pages_test {

using core::Json;
using test_support::FakeSite;

// "/friend-links" and "/friend-links/apply" through the real start-up; the sign-in dialog is a
// recorder.
class FriendLinksPageTest : public ::testing::Test
{
protected:
    test_support::AppHarness app;
    int signInDialogs = 0;

    // The account must exist before signIn can use it, and the room's start-up load must be over
    // before a test goes on. A failed ASSERT here makes gtest skip the test body.
    void SetUp() override
    {
        app.site.addAccount(Json{{"id", "7"}, {"username", "mira"}}, QStringLiteral("pw7"));
        ASSERT_TRUE(QTest::qWaitFor([this] { return !app.room().isLoading(); }, 5000));
        // The coroutine waits for nothing and opens no window, so the count is already raised when
        // the call returns.
        app.root()->context().showSiteLogin = [this](QWidget *) -> QCoro::Task<void> {
            ++signInDialogs;
            co_return;
        };
    }
    // Hands back the page once its load has ended, or null if the current page is of another type.
    // The checks are EXPECTs because ASSERT cannot be used in a function that returns a value, so
    // callers test the pointer themselves.
    site_pages::FriendLinksPage *open(const QString &path)
    {
        app.navigator()->push(path);
        EXPECT_TRUE(app.waitForRoute(path));
        auto *page = qobject_cast<site_pages::FriendLinksPage *>(app.navigator()->currentPage());
        EXPECT_NE(page, nullptr);
        if (page) {
            EXPECT_TRUE(QTest::qWaitFor([page] { return !page->state().loading(); }, 5000));
        }
        // Another 50 ms of event loop lets queued work run before a caller looks for widgets.
        QTest::qWait(50);
        return page;
    }
    void signIn()
    {
        test_support::waitFor(app.room().login(QStringLiteral("/api/auth/login"), Json{{"username", "mira"}, {"password", "pw7"}}));
    }
    static QStringList labels(const QWidget *root, const QString &name)
    {
        QStringList found;
        for (const QLabel *label : root->findChildren<QLabel *>(name))
            found << label->text();
        return found;
    }
};

TEST_F(FriendLinksPageTest, DirectoryCardsAndTheEmptySection)
{
    // Moon is filled in and Sun tests the gaps: no monitor_status reads as waiting for a check,
    // the text "true" does not count as a backlink while the number 1 does, and "::" yields no
    // host, so its button gets a general label where Moon's shows "moon.example".
    app.site.respond("GET", "/api/friend-links",
                     FakeSite::ok(Json::array({Json{{"name", "Moon"}, {"url", "https://moon.example/"}, {"monitor_status", "online"},
                                                    {"response_time_ms", 88}, {"has_backlink", 1}},
                                               Json{{"name", "Sun"}, {"url", "::"}, {"has_backlink", "true"}}})));
    site_pages::FriendLinksPage *page = open(QStringLiteral("/friend-links"));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->findChildren<QWidget *>(QStringLiteral("friend-card")).size(), 2);
    EXPECT_EQ(labels(page, QStringLiteral("friend-monitor")), (QStringList{QStringLiteral("在线 · 88ms"), QStringLiteral("等待检测")}));
    const QStringList backlinks = labels(page, QStringLiteral("friend-backlink"));
    ASSERT_EQ(backlinks.size(), 2);
    EXPECT_TRUE(backlinks[0].startsWith(QStringLiteral("已发现回链")));
    EXPECT_TRUE(backlinks[1].startsWith(QStringLiteral("未发现回链")));
    QStringList visits;
    for (const QAbstractButton *button : page->findChildren<QAbstractButton *>(QStringLiteral("friend-visit")))
        visits << button->text();
    EXPECT_EQ(visits, (QStringList{QStringLiteral("moon.example"), QStringLiteral("访问站点")}));
    EXPECT_EQ(page->columns(), 3);
    EXPECT_EQ(page->findChild<QWidget *>(QStringLiteral("friend-empty")), nullptr);

    // An empty directory after a failure shows only the error line.
    app.site.http().respondOnly("GET", "/api/friend-links", FakeSite::failure(404, QStringLiteral("没有这个接口")));
    // The pop takes the first page off, so page is assigned anew before its next use; the query
    // makes this route differ from the first.
    app.navigator()->pop();
    page = open(QStringLiteral("/friend-links?again=1"));
    ASSERT_NE(page, nullptr);
    EXPECT_NE(page->findChild<QWidget *>(QStringLiteral("friend-error")), nullptr);
    EXPECT_EQ(page->findChild<QWidget *>(QStringLiteral("friend-empty")), nullptr);
    app.site.http().respondOnly("GET", "/api/friend-links", FakeSite::ok(Json::array()));
    test_support::waitFor(page->state().load());
    QCoreApplication::processEvents();
    EXPECT_NE(page->findChild<QWidget *>(QStringLiteral("friend-empty")), nullptr);
}

TEST_F(FriendLinksPageTest, GuestsGetTheSignInPanel)
{
    site_pages::FriendLinksPage *page = open(QStringLiteral("/friend-links/apply"));
    ASSERT_NE(page, nullptr);
    EXPECT_NE(page->findChild<QWidget *>(QStringLiteral("friend-sign-in-panel")), nullptr);
    EXPECT_EQ(page->findChild<QWidget *>(QStringLiteral("friend-submit")), nullptr);
    EXPECT_NE(page->findChild<QWidget *>(QStringLiteral("friend-requirements")), nullptr);
    page->findChild<QAbstractButton *>(QStringLiteral("friend-sign-in"))->click();
    EXPECT_EQ(signInDialogs, 1);
    EXPECT_TRUE(app.site.requests("/api/friend-links/mine").isEmpty());
}

TEST_F(FriendLinksPageTest, TheFormShowsItsMessagesAndTheApplicationsTheirStates)
{
    // The first three states have their own wording; "paused" has none and is shown as it came.
    app.site.respond("GET", "/api/friend-links/mine",
                     FakeSite::ok(Json::array({Json{{"name", "A"}, {"status", "pending"}}, Json{{"name", "B"}, {"status", "active"}},
                                               Json{{"name", "C"}, {"status", "rejected"}, {"review_note", "no"}},
                                               Json{{"name", "D"}, {"status", "paused"}}})));
    signIn();
    site_pages::FriendLinksPage *page = open(QStringLiteral("/friend-links/apply"));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(labels(page, QStringLiteral("friend-application-status")),
              (QStringList{QStringLiteral("审核中"), QStringLiteral("已收录"), QStringLiteral("未通过"), QStringLiteral("paused")}));
    for (const char *field : {"name", "url", "description", "avatar_url", "backlink_url", "note"})
        EXPECT_NE(page->findChild<QWidget *>(QStringLiteral("friend-") + QLatin1String(field)), nullptr) << field;

    auto *name = page->findChild<QLineEdit *>(QStringLiteral("friend-name"));
    // keyClicks sends key events, so the text takes the path of a user's typing and must reach the
    // state from there.
    QTest::keyClicks(name, QStringLiteral("M"));
    auto *avatar = page->findChild<QLineEdit *>(QStringLiteral("friend-avatar_url"));
    QTest::keyClicks(avatar, QStringLiteral("http://moon.example/a.png"));
    EXPECT_EQ(page->state().field(QStringLiteral("name")), QStringLiteral("M"));
    EXPECT_EQ(page->findChild<QLabel *>(QStringLiteral("friend-counter-name"))->text(), QStringLiteral("1/40"));
    // The preview shows for an http address even though submitting refuses it below. isVisible
    // also needs the parents to be shown.
    EXPECT_TRUE(page->findChild<QWidget *>(QStringLiteral("friend-avatar-preview"))->isVisible());
    page->findChild<QAbstractButton *>(QStringLiteral("friend-submit"))->click();
    QTest::qWait(50);
    EXPECT_EQ(page->findChild<QLabel *>(QStringLiteral("friend-error-name"))->text(), QStringLiteral("站点名称需为 2-40 个字符"));
    EXPECT_EQ(page->findChild<QLabel *>(QStringLiteral("friend-error-avatar_url"))->text(),
              QStringLiteral("头像链接必须是有效的 HTTPS 地址"));
    EXPECT_EQ(page->findChild<QLabel *>(QStringLiteral("friend-error-note"))->text(), QString());
    // Typing survives the page's refreshes.
    EXPECT_EQ(name->text(), QStringLiteral("M"));
    auto *note = page->findChild<QPlainTextEdit *>(QStringLiteral("friend-note"));
    // The 400 characters arrive in one change, not key by key, and the size is read with no wait,
    // so the cut to 300 must happen while that change is handled.
    note->setPlainText(QString(400, u'n'));
    EXPECT_EQ(note->toPlainText().size(), 300);
}

} // namespace site_pages_test
