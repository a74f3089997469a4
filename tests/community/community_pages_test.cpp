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

#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace community_test {
namespace {

using core::Json;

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
    void SetUp() override
    {
        app.site.addAccount(Json{{"id", "7"}, {"username", "mira"}, {"nickname", "Mira"}}, "correct-horse");
        app.site.addAccount(Json{{"id", "8"}, {"username", "luna"}, {"nickname", "露娜"}}, "moon-pass");
        ASSERT_TRUE(QTest::qWaitFor([this] { return !app.room().isLoading(); }, 5000));
        Json rows = Json::array();
        const char *texts[] = {"早安，今天的 #汐珀茶会# 有新点心吗？", "@mira 谢谢你昨天的分享！", "新版本的广场好看多了。",
                               "有人一起画像素画吗 #像素#", "反馈：手机上按钮有点小。", "晚安，明天见。",
                               "第一次来，大家好～", "#汐珀茶会# 我带了绿茶。", "今天写了一篇新文章。"};
        for (int i = 0; i < 9; ++i)
            rows.push_back(message(i + 1, i + 1, texts[i], nullptr, i % 3 == 0 ? 7 : 8));
        rows.push_back(message(20, 12, "当然有，还有桂花糕。", 1, 8));
        rows.push_back(message(21, 13, "我也想要！", 1, 7));
        app.site.community().setMessages(rows);
        app.site.community().setTopics(
            Json::array({Json{{"topic", "汐珀茶会"}, {"count", 2}}, Json{{"topic", "像素"}, {"count", 1}}}));
        app.site.community().setStats(Json{{"articles", 12}, {"users", 348}, {"messages", 11}, {"uptime", 864000}});
        test_support::waitFor(app.room().login(QStringLiteral("/api/auth/login"),
                                               Json{{"username", "mira"}, {"password", "correct-horse"}}));
        ASSERT_TRUE(QTest::qWaitFor([this] { return !app.room().isLoading(); }, 5000));
    }

    community::SitePage *openPlaza()
    {
        app.navigator()->push(QStringLiteral("/plaza"));
        EXPECT_TRUE(app.waitForRoute(QStringLiteral("/plaza")));
        auto *page = qobject_cast<community::SitePage *>(app.navigator()->currentPage());
        if (page) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return page->plaza() && !page->state().fields().loading; }, 5000));
        }
        return page;
    }

    test_support::AppHarness app;
};

TEST_F(CommunityPagesTest, TheRouteTableOpensTheCommunityPageForItsPaths)
{
    community::SitePage *page = openPlaza();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->state().title(), u"汐珀广场");
    EXPECT_EQ(page->plaza()->findChild<QLabel *>("plaza-thread-count")->text(), u"9");
    app.navigator()->push(QStringLiteral("/growth"));
    ASSERT_TRUE(app.waitForRoute(QStringLiteral("/growth")));
    EXPECT_NE(qobject_cast<community::SitePage *>(app.navigator()->currentPage()), nullptr);
}

class PlazaScreenshots : public CommunityPagesTest
{
};

// How many sampled pixels differ from the top-left one: an unpainted window has none.
int pixelsOffBackground(const QImage &shot)
{
    const QRgb background = shot.pixel(0, 0);
    int count = 0;
    for (int y = 0; y < shot.height(); y += 4) {
        for (int x = 0; x < shot.width(); x += 4)
            count += shot.pixel(x, y) != background;
    }
    return count;
}

TEST_F(PlazaScreenshots, WideAndNarrowInBothThemes)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "runs in the community_screenshots entry, under xvfb-run";
    community::SitePage *page = openPlaza();
    ASSERT_NE(page, nullptr);
    const struct
    {
        int width;
        bool twoColumns;
    } shots[] = {{1280, true}, {800, false}};
    for (const char *theme : {"light", "dark"}) {
        for (const auto &shot : shots) {
            app.window->resize(shot.width, 820);
            QTest::qWait(600);
            page = qobject_cast<community::SitePage *>(app.navigator()->currentPage());
            ASSERT_NE(page, nullptr);
            EXPECT_EQ(page->plaza()->twoColumns(), shot.twoColumns) << shot.width;
            const QString file = QStringLiteral(COMMUNITY_SCREENSHOT_DIR "/plaza-%1-%2.png").arg(shot.width).arg(QString::fromLatin1(theme));
            const QImage image = app.window->grab().toImage();
            EXPECT_GT(pixelsOffBackground(image), 100);
            EXPECT_TRUE(image.save(file)) << file.toStdString();
            // Further down: the message cards and their replies.
            QScrollArea *scroll = page->shell()->scrollArea();
            scroll->verticalScrollBar()->setValue(shot.twoColumns ? 420 : 900);
            QTest::qWait(400);
            EXPECT_TRUE(app.window->grab().toImage().save(QString(file).replace(QStringLiteral(".png"), QStringLiteral("-cards.png"))));
            scroll->verticalScrollBar()->setValue(0);
        }
        app.window->resize(1280, 820);
        app.root()->context().toggleTheme();
        QTest::qWait(900);
    }
}

} // namespace
} // namespace community_test
