/*
 * Opens the public profile page for one user and checks what it shows, what it asks the site for
 * and where its buttons lead. The fixture holds the profile as JSON: a test edits luna, calls
 * serveLuna() to publish the edit, then opens or reloads the page. Sign-ins go through the room
 * controller whose session the page was given, so switching or expiring the account reaches an
 * open page. Navigations and sign-in dialogs are recorded instead of carried out.
 */
#include "account/user_profile_page.h"
#include "account/user_profile_state.h"
#include "app_harness.h"
#include "core/app_context.h"
#include "core/json.h"
#include "printers.h"
#include "room_engine/room_controller.h"
#include "shell/orvessa_app.h"
#include "wait_for.h"

#include <QAbstractButton>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace account_test {

using core::Json;
using test_support::FakeSite;

// The public profile of "luna" (id 8) over the real start-up and the loopback fake site; the
// sign-in dialog is replaced by a recorder.
class UserProfileTest : public ::testing::Test
{
protected:
    test_support::AppHarness app;
    QStringList navigations;
    int signInDialogs = 0;
    std::unique_ptr<account::UserProfilePage> page;
    // The blank nickname forces the fallback to the username, only the first article has a slug,
    // and notes occurs twice, so that the category chips have a duplicate to merge.
    Json luna = Json{{"user", Json{{"id", 8}, {"username", "luna"}, {"nickname", " "}, {"role", "admin"}, {"created_at", "2024-03-07"}}},
                     {"stats", Json{{"articles", 2}, {"totalViews", 40}, {"followers", 3}, {"following", 1}}},
                     {"viewer", Json{{"isFollowing", false}, {"isSelf", false}}},
                     {"articles", Json::array({Json{{"id", 1}, {"slug", "first post"}, {"title", "First"}, {"category", "notes"}},
                                               Json{{"id", 2}, {"title", "Second"}, {"category", "art"}},
                                               Json{{"id", 3}, {"title", "Third"}, {"category", "notes"}}})}};

    void SetUp() override
    {
        app.site.addAccount(Json{{"id", "7"}, {"username", "mira"}}, "correct-horse");
        app.site.addAccount(Json{{"id", "8"}, {"username", "luna"}}, "moon-pass");
        // The start-up has to finish first, so that its own loading does not mix with the sign-ins
        // and requests of a test.
        ASSERT_TRUE(QTest::qWaitFor([this] { return !app.room().isLoading(); }, 5000));
        // The recorder returns without signing anyone in, so after it the user is still a guest or
        // still expired.
        app.root()->context().showSiteLogin = [this](QWidget *) -> QCoro::Task<void> {
            ++signInDialogs;
            co_return;
        };
        serveLuna();
        // Id and level are strings here, while the profile has the id as the number 8; the page
        // has to cope with both forms.
        app.site.respond("GET", "/api/growth/public", FakeSite::ok(Json::array({Json{{"userId", "8"}, {"level", "5"}}})));
    }

    // The page works with the context and session of app, so it goes first, while the harness is
    // still whole.
    void TearDown() override { page.reset(); }

    void serveLuna() { app.site.http().respondOnly("GET", "/api/user/public/luna", FakeSite::ok(luna)); }
    void signIn(const char *name, const char *password)
    {
        test_support::waitFor(app.room().login(QStringLiteral("/api/auth/login"), Json{{"username", name}, {"password", password}}));
    }
    // May be called again within a test; the new page then takes the place of the previous one.
    // Sign in before it when the first load should already belong to an account.
    void open(const QString &route = QStringLiteral("/users/luna"))
    {
        page = std::make_unique<account::UserProfilePage>(
            app.root()->context(), app.room().session(), route, [this](const QString &path) { navigations << path; });
        page->resize(1280, 820);
        page->show();
        ASSERT_TRUE(waitLoaded());
    }
    bool waitLoaded()
    {
        // Lets queued work start first; otherwise the check below could pass before a load or a
        // follow request has begun.
        QTest::qWait(10);
        return QTest::qWaitFor([this] { return !page->state().loading() && !page->state().busy(); }, 5000);
    }
    account::UserProfilePageState &state() const { return page->state(); }
    QAbstractButton *button(const QString &name) const
    {
        // Lets pending updates run before the lookup. The result is null when the page has no such
        // button, which tests use to prove its absence.
        QCoreApplication::processEvents();
        return page->findChild<QAbstractButton *>(name);
    }
    QString text(const QString &name) const
    {
        QCoreApplication::processEvents();
        auto *label = page->findChild<QLabel *>(name);
        // A missing label reads as an empty string, so a lookup that finds nothing fails a
        // comparison instead of crashing.
        return label ? label->text() : QString();
    }
};

TEST_F(UserProfileTest, ShowsTheUserAndFiltersArticlesByCategory)
{
    open();
    EXPECT_EQ(page->title(), QStringLiteral("luna 的公开主页"));
    // The nickname is a single blank, which counts as none, so the username stands in.
    EXPECT_EQ(text(QStringLiteral("profile-name")), QStringLiteral("luna"));
    EXPECT_EQ(text(QStringLiteral("profile-bio")), QStringLiteral("这位创作者还没有写下个人简介。"));
    EXPECT_EQ(text(QStringLiteral("profile-role")), QStringLiteral("管理员"));
    EXPECT_EQ(text(QStringLiteral("profile-joined")), QStringLiteral("加入于 2024/03/07"));
    // The growth row comes after the profile shows.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !state().growthRow().empty(); }, 3000));
    // The site sent the string "5"; the state gives it as a number.
    EXPECT_EQ(state().level(), 5);
    EXPECT_NE(page->findChild<QWidget *>(QStringLiteral("profile-level")), nullptr);
    EXPECT_EQ(page->findChildren<QWidget *>(QStringLiteral("profile-article")).size(), 3);

    QStringList chips;
    for (QAbstractButton *chip : page->findChildren<QAbstractButton *>(QStringLiteral("profile-category")))
        chips << chip->text();
    // Each category appears once, in the order of first use after the chip for everything: notes,
    // art, notes gives notes, art.
    EXPECT_EQ(chips, (QStringList{QStringLiteral("全部"), QStringLiteral("notes"), QStringLiteral("art")}));
    state().setCategory(QStringLiteral("notes"));
    QCoreApplication::processEvents();
    // Articles 1 and 3 are in notes, so two of the three remain.
    EXPECT_EQ(page->findChildren<QWidget *>(QStringLiteral("profile-article")).size(), 2);

    button(QStringLiteral("profile-latest"))->click();
    // The path is built from the id and the slug, with the slug encoded: "first post" becomes
    // first%20post.
    EXPECT_EQ(navigations, QStringList{QStringLiteral("/articles/1/first%20post")});

    // Another route for the same page: the filter starts over.
    page->setRoute(QStringLiteral("/users/luna"));
    ASSERT_TRUE(waitLoaded());
    EXPECT_EQ(state().category(), QString());
}

TEST_F(UserProfileTest, ABlankIdAsksNothingAndAProfileWithoutArticlesShowsNoChips)
{
    // %20 decodes to a blank, which is no user name; the page reports an unknown user without
    // asking the site.
    open(QStringLiteral("/users/%20"));
    EXPECT_EQ(state().error(), QStringLiteral("用户不存在"));
    EXPECT_TRUE(app.site.requests("/api/user/public").isEmpty());

    // An empty list removes the whole latest section as well as the chips, and the placeholder for
    // no articles appears instead.
    luna["articles"] = Json::array();
    serveLuna();
    open();
    EXPECT_TRUE(page->findChildren<QAbstractButton *>(QStringLiteral("profile-category")).isEmpty());
    EXPECT_EQ(page->findChild<QWidget *>(QStringLiteral("profile-latest-section")), nullptr);
    EXPECT_NE(page->findChild<QWidget *>(QStringLiteral("profile-no-articles")), nullptr);
}

TEST_F(UserProfileTest, FollowAndUnfollowTakeTheCountersTheSiteSends)
{
    signIn("mira", "correct-horse");
    open();
    // The answer has no following count. The follower count moves from 3 to 4 and the missing one
    // must stay at 1 rather than be cleared.
    app.site.respond("POST", "/api/user/follow/8", FakeSite::ok(Json{{"isFollowing", true}, {"followers", 4}}));
    ASSERT_EQ(button(QStringLiteral("profile-follow"))->text(), QStringLiteral("关注作者"));
    button(QStringLiteral("profile-follow"))->click();
    ASSERT_TRUE(waitLoaded());
    EXPECT_TRUE(state().isFollowing());
    EXPECT_EQ(state().stats()["followers"], Json(4));
    EXPECT_EQ(state().stats()["following"], Json(1));
    EXPECT_EQ(button(QStringLiteral("profile-follow"))->text(), QStringLiteral("取消关注"));

    // Here following is present but null, which is treated like a missing value: 1 stays.
    app.site.respond("DELETE", "/api/user/follow/8",
                     FakeSite::ok(Json{{"isFollowing", false}, {"followers", 3}, {"following", nullptr}}));
    button(QStringLiteral("profile-follow"))->click();
    ASSERT_TRUE(waitLoaded());
    EXPECT_FALSE(state().isFollowing());
    EXPECT_EQ(state().stats()["followers"], Json(3));
    EXPECT_EQ(state().stats()["following"], Json(1));
    EXPECT_EQ(text(QStringLiteral("profile-counter-followers")), QStringLiteral("3"));
    ASSERT_EQ(app.site.requests("/api/user/follow/").size(), 2);
    // The same button sends POST or DELETE depending on the current state, so the second click has
    // to be the DELETE.
    EXPECT_EQ(app.site.requests("/api/user/follow/")[1].method, QByteArray("DELETE"));

    // A refused follow keeps the state and shows the site's words.
    app.site.http().respondOnly("POST", "/api/user/follow/8", FakeSite::failure(429, QStringLiteral("操作太频繁")));
    // After the unfollow the button follows again, so this click meets the refused POST.
    button(QStringLiteral("profile-follow"))->click();
    ASSERT_TRUE(waitLoaded());
    EXPECT_EQ(state().error(), QStringLiteral("操作太频繁"));
    EXPECT_FALSE(state().isFollowing());
}

TEST_F(UserProfileTest, GuestsAndExpiredSessionsAreAskedToSignInAndSendNothing)
{
    // No one has signed in, so the click must lead to the dialog instead of a request.
    open();
    button(QStringLiteral("profile-follow"))->click();
    QTest::qWait(20);
    EXPECT_EQ(signInDialogs, 1);

    // The account is the shown user, which would normally bring the edit button; expiring the
    // session has to take that away.
    signIn("luna", "moon-pass");
    app.room().expireSession();
    ASSERT_TRUE(waitLoaded());
    // Expired: never the own profile, always the follow button.
    ASSERT_NE(button(QStringLiteral("profile-follow")), nullptr);
    EXPECT_EQ(button(QStringLiteral("profile-edit")), nullptr);
    button(QStringLiteral("profile-follow"))->click();
    QTest::qWait(20);
    EXPECT_EQ(signInDialogs, 2);
    EXPECT_TRUE(app.site.requests("/api/user/follow/").isEmpty());
}

TEST_F(UserProfileTest, AnAccountSwitchReloadsAndTheShownUserGetsTheEditButton)
{
    signIn("mira", "correct-horse");
    open();
    // The later wait needs this count: just after the switch the page may still look loaded, and
    // only a further read proves that the reload began.
    const qsizetype reads = app.site.requests("/api/user/public/luna").size();
    ASSERT_NE(button(QStringLiteral("profile-follow")), nullptr);
    test_support::waitFor(app.room().logout());
    signIn("luna", "moon-pass");
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.site.requests("/api/user/public/luna").size() > reads; }, 5000));
    ASSERT_TRUE(waitLoaded());
    ASSERT_NE(button(QStringLiteral("profile-edit")), nullptr);
    EXPECT_EQ(button(QStringLiteral("profile-follow")), nullptr);
    button(QStringLiteral("profile-edit"))->click();
    EXPECT_EQ(navigations.constLast(), QStringLiteral("/user-center"));
}

TEST_F(UserProfileTest, GrowthIsReadOnlyForPlainIdsOfAtMost64)
{
    // The first two ids sit on either side of the limit, 64 and 65 characters. A dot rules an id
    // out, while digits, underscore and hyphen are accepted.
    const std::pair<std::string, bool> cases[] = {
        {std::string(64, 'a'), true}, {std::string(65, 'a'), false}, {"a.b", false}, {"user_9-x", true}};
    for (const auto &[id, read] : cases) {
        luna["user"]["id"] = id;
        serveLuna();
        // Requests add up over the loop, so each round compares with its own starting count.
        const qsizetype before = app.site.requests("/api/growth/public").size();
        open();
        // A wanted request ends the wait as soon as it arrives. An unwanted one can only be ruled
        // out by letting the time run out, so that wait is kept to 300 ms.
        const bool asked =
            QTest::qWaitFor([&] { return app.site.requests("/api/growth/public").size() > before; }, read ? 3000 : 300);
        EXPECT_EQ(asked, read) << id;
    }
}

TEST_F(UserProfileTest, AStoredCopyStandsInWhenTheSiteFails)
{
    // This successful load is what leaves the copy behind; without it the failing load below would
    // have nothing to show.
    open();
    app.site.http().respondOnly("GET", "/api/user/public/luna", FakeSite::failure(503, QStringLiteral("维护中")));
    test_support::waitFor(state().load());
    EXPECT_EQ(state().notice(), QStringLiteral("网络暂不可用，当前显示离线缓存"));
    // With a copy at hand the failure is only a notice, and the site's 503 text does not appear as
    // an error.
    EXPECT_EQ(state().error(), QString());
    EXPECT_EQ(text(QStringLiteral("profile-name")), QStringLiteral("luna"));
}

} // namespace account_test
