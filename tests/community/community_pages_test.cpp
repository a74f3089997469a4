/*
 * Drives the community pages through the application harness: data is put on the fake site, a
 * route is pushed, and the test waits until the current page has loaded before it looks at widgets
 * or grabs the window. The shared fixture fills the plaza and signs in before each test, while the
 * signed-out test builds a bare harness of its own. Data for a route has to be set before that
 * route is pushed. The screenshot tests save their pictures to a directory and skip themselves on
 * platforms other than xcb.
 */
#include "app_harness.h"
#include "community/site/plaza/plaza_view.h"
#include "community/site/site_page.h"
#include "core/app_context.h"
#include "shell/orvessa_app.h"
#include "shell/site_navigator.h"
#include "site_shell/native_site_shell.h"
#include "printers.h"
#include "room_engine/room_controller.h"
#include "wait_for.h"
#include "image_colours.h"

#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace community_test {
namespace {

using core::Json;

// Builds one plaza row or article comment. A null parent makes it a top-level message, an id makes
// it a reply. Id 7 gives Mira as the author and every other user id gives luna, so callers should
// pass 7 or 8 to stay in step with the accounts. The day is padded to two digits: 4 becomes
// "2025-03-04 09:30:00".
Json message(int id, int day, const char *content, const Json &parent = nullptr, int userId = 8)
{
    return Json{{"id", id},
                {"parent_id", parent},
                {"content", content},
                {"created_at", QStringLiteral("2025-03-%1 09:30:00").arg(day, 2, 10, QLatin1Char('0')).toStdString()},
                {"like_count", id % 4},
                {"user_id", userId},
                {"author", userId == 7 ? "mira" : "luna"},
                {"author_nickname", userId == 7 ? "Mira" : "露娜"}};
}

// The real start-up with the plaza's data on the fake site, signed in as "mira".
class CommunityPagesTest : public ::testing::Test
{
protected:
    // The order matters: the accounts exist before the login that uses them, and the messages,
    // topics and stats are in place before a test can open the plaza. An ASSERT that fails here
    // makes gtest skip the test body.
    void SetUp() override
    {
        app.site.addAccount(Json{{"id", "7"}, {"username", "mira"}, {"nickname", "Mira"}}, "correct-horse");
        app.site.addAccount(Json{{"id", "8"}, {"username", "luna"}, {"nickname", "露娜"}}, "moon-pass");
        ASSERT_TRUE(QTest::qWaitFor([this] { return !app.room().isLoading(); }, 5000));
        Json rows = Json::array();
        const char *texts[] = {"早安，今天的 #汐珀茶会# 有新点心吗？", "@mira 谢谢你昨天的分享！", "新版本的广场好看多了。",
                               "有人一起画像素画吗 #像素#", "反馈：手机上按钮有点小。", "晚安，明天见。",
                               "第一次来，大家好～", "#汐珀茶会# 我带了绿茶。", "今天写了一篇新文章。"};
        // Ids and days both run from 1 to 9. Indexes 0, 3 and 6 belong to user 7, so messages 1, 4
        // and 7 are the signed-in user's own and the other six are luna's.
        for (int i = 0; i < 9; ++i)
            rows.push_back(message(i + 1, i + 1, texts[i], nullptr, i % 3 == 0 ? 7 : 8));
        // Both replies hang under message 1. With them the site holds 11 rows but still 9 threads,
        // which is the number the plaza's counter is checked against.
        rows.push_back(message(20, 12, "当然有，还有桂花糕。", 1, 8));
        rows.push_back(message(21, 13, "我也想要！", 1, 7));
        app.site.community().setMessages(rows);
        app.site.community().setTopics(
            Json::array({Json{{"topic", "汐珀茶会"}, {"count", 2}}, Json{{"topic", "像素"}, {"count", 1}}}));
        app.site.community().setStats(Json{{"articles", 12}, {"users", 348}, {"messages", 11}, {"uptime", 864000}});
        test_support::waitFor(app.room().login(QStringLiteral("/api/auth/login"),
                                               Json{{"username", "mira"}, {"password", "correct-horse"}}));
        // Waits a second time, now after the login, so that a test body starts with a room that is
        // not loading.
        ASSERT_TRUE(QTest::qWaitFor([this] { return !app.room().isLoading(); }, 5000));
    }

    // Returns null when the current page is not a SitePage, so callers assert the result before
    // using it. The checks inside are EXPECTs because gtest's ASSERT macros need a function that
    // returns void.
    community::SitePage *openPlaza()
    {
        app.navigator()->push(QStringLiteral("/plaza"));
        EXPECT_TRUE(app.waitForRoute(QStringLiteral("/plaza")));
        auto *page = qobject_cast<community::SitePage *>(app.navigator()->currentPage());
        if (page) {
            // Waits for the plaza widget as well as for the end of loading, since callers go
            // straight on to plaza().
            EXPECT_TRUE(QTest::qWaitFor([&] { return page->plaza() && !page->state().fields().loading; }, 5000));
        }
        return page;
    }

    // gtest builds a new fixture object for each test, so window, site data and sign-in are not
    // carried from one test to the next.
    test_support::AppHarness app;
};

// Signed out, a page of one's own offers signing in first, under the page's name; the button
// opens the application's sign-in dialog.
TEST(CommunityPrivatePages, SignedOutTheSignInLeadsTheCard)
{
    // A harness of its own, because the shared fixture would already have signed mira in.
    test_support::AppHarness app;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !app.room().isLoading(); }, 5000));
    const std::pair<const char *, const char *> pages[] = {
        {"/notifications", "站内信"}, {"/growth", "zu成长"}, {"/conversations", "会话与记忆"}};
    for (const auto &[route, title] : pages) {
        SCOPED_TRACE(route);
        app.navigator()->push(QString::fromLatin1(route));
        ASSERT_TRUE(app.waitForRoute(QString::fromLatin1(route)));
        auto *page = qobject_cast<community::SitePage *>(app.navigator()->currentPage());
        ASSERT_NE(page, nullptr);
        auto *text = page->findChild<QLabel *>(QStringLiteral("site-page-error-text"));
        // The prompt is waited for, not read at once. When it shows, the title beside it is
        // expected to be visible too, so the title needs no wait of its own.
        ASSERT_TRUE(QTest::qWaitFor([&] { return text->isVisible() && text->text() == QStringLiteral("请先登录"); }, 5000));
        auto *heading = page->findChild<QLabel *>(QStringLiteral("site-page-error-title"));
        ASSERT_NE(heading, nullptr);
        EXPECT_TRUE(heading->isVisible());
        EXPECT_EQ(heading->text(), QString::fromUtf8(title));
        auto *login = page->findChild<QPushButton *>(QStringLiteral("site-page-error-login"));
        auto *retry = page->findChild<QPushButton *>(QStringLiteral("site-page-error-retry"));
        ASSERT_TRUE(login && retry);
        // Gives the event loop time to lay the buttons out before their x positions are compared.
        QTest::qWait(50);
        EXPECT_LT(login->x(), retry->x()) << "signing in comes first";
        // The filled button is the main one: white text on the primary colour.
        EXPECT_TRUE(login->styleSheet().contains(QStringLiteral("color: white"))) << login->styleSheet().toStdString();
        EXPECT_FALSE(retry->styleSheet().contains(QStringLiteral("color: white")));
        // The string_view makes this a comparison of characters and not of pointers. The first two
        // pages are popped again; the last one stays open so that its sign-in button can be
        // clicked below.
        if (route != std::string_view("/conversations")) {
            app.navigator()->pop();
            continue;
        }
        // The dialog is looked up under the whole window and not under the page, because the
        // application owns the sign-in, and with a wait because it need not exist when the click
        // returns.
        QTest::mouseClick(login, Qt::LeftButton);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return app.window->findChild<QWidget *>(QStringLiteral("site-login-dialog")) != nullptr; }, 3000));
    }
}

// Two different routes, the plaza and the growth page, must both produce a SitePage. The cast is
// the check: it gives null for a page of another class.
TEST_F(CommunityPagesTest, TheRouteTableOpensTheCommunityPageForItsPaths)
{
    community::SitePage *page = openPlaza();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->state().title(), u"汐珀广场");
    // Counts threads, not rows: of the 11 messages set up, 2 are replies, which leaves 9.
    EXPECT_EQ(page->plaza()->findChild<QLabel *>("plaza-thread-count")->text(), u"9");
    app.navigator()->push(QStringLiteral("/growth"));
    ASSERT_TRUE(app.waitForRoute(QStringLiteral("/growth")));
    EXPECT_NE(qobject_cast<community::SitePage *>(app.navigator()->currentPage()), nullptr);
}

// Adds nothing to the fixture except a suite name of its own, by which a gtest filter can run the
// screenshots apart from the other tests.
class PlazaScreenshots : public CommunityPagesTest
{
};

// Takes two pictures for each width and theme, the top of the plaza and a scrolled view, so a full
// run writes eight files. It also checks the column count at each width.
TEST_F(PlazaScreenshots, WideAndNarrowInBothThemes)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "runs in the community_screenshots entry, under xvfb-run";
    community::SitePage *page = openPlaza();
    ASSERT_NE(page, nullptr);
    // The widths lie on either side of the plaza's column switch: 1280 must give two columns and
    // 800 one.
    const struct
    {
        int width;
        bool twoColumns;
    } shots[] = {{1280, true}, {800, false}};
    // The name goes into the file names and does not set the theme. The theme changes through the
    // toggle at the end of each pass, so the labels hold as long as the run starts in the light
    // theme.
    for (const char *theme : {"light", "dark"}) {
        for (const auto &shot : shots) {
            app.window->resize(shot.width, 820);
            QTest::qWait(600);
            // Looked up again after the resize and the wait, so that the checks use the page that
            // is current now.
            page = qobject_cast<community::SitePage *>(app.navigator()->currentPage());
            ASSERT_NE(page, nullptr);
            EXPECT_EQ(page->plaza()->twoColumns(), shot.twoColumns) << shot.width;
            const QString file = QStringLiteral(COMMUNITY_SCREENSHOT_DIR "/plaza-%1-%2.png").arg(shot.width).arg(QString::fromLatin1(theme));
            const QImage image = app.window->grab().toImage();
            // A window that painted nothing but its background would still save without error;
            // needing more than 100 other pixels catches that.
            EXPECT_GT(test_support::pixelsOffBackground(image), 100);
            EXPECT_TRUE(image.save(file)) << file.toStdString();
            // Further down: the message cards and their replies.
            QScrollArea *scroll = page->shell()->scrollArea();
            // The narrow layout gets the larger offset. A scroll bar clamps the value to its
            // range, so a shorter page just ends up at its bottom.
            scroll->verticalScrollBar()->setValue(shot.twoColumns ? 420 : 900);
            QTest::qWait(400);
            EXPECT_TRUE(app.window->grab().toImage().save(QString(file).replace(QStringLiteral(".png"), QStringLiteral("-cards.png"))));
            // Back to the top, or the next width's first picture would start scrolled down.
            scroll->verticalScrollBar()->setValue(0);
        }
        // The wide size is restored before the theme changes. As the loop runs twice, the second
        // toggle also brings back the theme the test began with.
        app.window->resize(1280, 820);
        app.root()->context().toggleTheme();
        QTest::qWait(900);
    }
}

// Like the plaza's screenshot suite, this exists for its separate name; the fixture itself is
// unchanged.
class CommunityViewScreenshots : public CommunityPagesTest
{
};

// The stage, an article with comments, growth and notifications, wide and narrow.
TEST_F(CommunityViewScreenshots, WideAndNarrow)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "runs in the community_screenshots entry, under xvfb-run";
    Json rows = Json::array();
    const char *titles[] = {"月光下的茶会", "像素画入门：从 16 色开始", "写给第一次来汐珀空间的你", "一次长途旅行的笔记"};
    // The values vary by index so that the cards differ: the categories alternate, likes run 0, 3,
    // 6, 9, views run 40 to 43, and the dates go from the 1st to the 4th of March.
    for (int i = 0; i < 4; ++i) {
        rows.push_back(Json{{"id", i + 1}, {"title", titles[i]}, {"category", i % 2 ? "创作" : "生活"},
                            {"excerpt", "<p>这是一段摘要，讲述了一些故事和一些细节。</p>"}, {"read_time", "5 min"},
                            {"published_at", "2025-03-0" + std::to_string(i + 1) + "T08:00:00Z"}, {"author_username", "luna"},
                            {"author_nickname", "露娜"}, {"author_id", "8"}, {"like_count", 3 * i}, {"view_count", 40 + i}});
        // Pins just the first article, so that the stage shows one pinned card next to unpinned
        // ones.
        if (i == 0)
            rows.back()["pinned_at"] = "2025-03-01";
    }
    app.site.community().setArticlePage(1, rows);
    app.site.community().setArticleTotals(4, 1);
    // The full article behind /articles/1, with a Markdown body holding a heading, bold text and a
    // list. Comment 91 names 90 as its parent, so the page has a reply to draw as well as a plain
    // comment.
    app.site.community().addArticle(
        Json{{"id", 1}, {"title", "月光下的茶会"}, {"category", "生活"}, {"excerpt", "一场安静的夜晚聚会。"},
             {"content", "## 开始\n\n那天晚上，**月亮**很亮。\n\n- 绿茶\n- 桂花糕"}, {"content_format", "markdown"},
             {"views", 42}, {"read_time", "5"}, {"author_username", "luna"}, {"author_nickname", "露娜"}},
        QString(), Json::array({message(90, 3, "写得真好！", nullptr, 8), message(91, 4, "谢谢～", 90, 7)}));
    // Stored under "7", the id of the account the fixture signs in. The tasks cover three shapes:
    // one completed, one open without a path, and one open with a path. Levels 1 to 3 are reached
    // and 4 is not, in step with the current level of 3.
    app.site.community().setGrowth(
        "7", Json{{"level", Json{{"level", 3}, {"progressPercent", 40}, {"progressXp", 40}, {"requiredXp", 100}, {"nextLevel", 4}}},
                  {"streak", Json{{"current", 4}, {"longest", 9}}},
                  {"today", Json{{"completed", 1},
                                 {"tasks", Json::array({Json{{"key", "checkin"}, {"xp", 10}, {"completed", true}},
                                                        Json{{"key", "daily_share"}, {"xp", 15}},
                                                        Json{{"key", "daily_plaza_engage"}, {"xp", 10}, {"path", "/plaza"}}})}}},
                  {"articles", Json{{"totalXp", 36}, {"viewXp", 20}, {"likeXp", 6}, {"bookmarkXp", 10}}},
                  {"referral", Json{{"inviteCode", "ABCDEF0123"}, {"pendingCount", 1}}},
                  {"recentEvents", Json::array({Json{{"key", "checkin"}, {"xp", 10}, {"date", "2025-03-04"}}})},
                  {"levels", Json::array({Json{{"level", 1}, {"reached", true}, {"minXp", 0}},
                                          Json{{"level", 2}, {"reached", true}, {"minXp", 50}},
                                          Json{{"level", 3}, {"reached", true}, {"minXp", 150}},
                                          Json{{"level", 4}, {"minXp", 300}}})}});
    // One entry is unread, with a null read_at and a link; the other has a read time and an empty
    // link. Both kinds therefore appear in the picture.
    app.site.community().setNotifications(
        "7", Json::array({Json{{"id", 1}, {"title", "新回复"}, {"content", "露娜回复了你的留言"}, {"link", "/plaza#msg-1"},
                               {"created_at", "2025-03-04T08:00:00Z"}, {"read_at", nullptr}},
                          Json{{"id", 2}, {"title", "新点赞"}, {"content", "有人点赞了你的文章"}, {"link", ""},
                               {"created_at", "2025-03-03T08:00:00Z"}, {"read_at", "2025-03-03T09:00:00Z"}}}));
    const struct
    {
        const char *path;
        const char *name;
    } pages[] = {{"/stage", "stage"}, {"/articles/1", "article"}, {"/growth", "growth"}, {"/notifications", "notifications"}};
    for (const auto &shown : pages) {
        app.navigator()->push(QString::fromUtf8(shown.path));
        ASSERT_TRUE(app.waitForRoute(QString::fromUtf8(shown.path)));
        auto *page = qobject_cast<community::SitePage *>(app.navigator()->currentPage());
        ASSERT_NE(page, nullptr);
        // Needs both the end of loading and data on the page, so a load that brought nothing fails
        // here and does not end as a picture of an empty page.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !page->state().fields().loading && !page->state().fields().pageData.empty(); }, 5000));
        EXPECT_TRUE(page->state().fields().errorText.isEmpty()) << shown.path;
        // The page is opened once and then resized, so the 700 picture shows an already loaded
        // page laid out again.
        for (const int width : {1280, 700}) {
            app.window->resize(width, 820);
            QTest::qWait(600);
            const QString file = QStringLiteral(COMMUNITY_SCREENSHOT_DIR "/%1-%2.png").arg(QString::fromLatin1(shown.name)).arg(width);
            const QImage image = app.window->grab().toImage();
            EXPECT_GT(test_support::pixelsOffBackground(image), 100) << file.toStdString();
            EXPECT_TRUE(image.save(file)) << file.toStdString();
        }
        // The next route is then opened at the wide size and not at the 700 left by the last
        // picture.
        app.window->resize(1280, 820);
    }
}

} // namespace
} // namespace community_test
