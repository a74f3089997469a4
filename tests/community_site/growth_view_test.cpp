/*
 * Checks the growth page of a signed-in account: how its level card, task list and invitation turn
 * a JSON record into text, and what checking in and sharing send and say. open() stores the record
 * in the fake site before the page loads it, so a test changes what is shown by opening again.
 * Actions are started on the view's actions object or by clicking a task; the outcome is read from
 * the snacks, the recorded requests and the widgets.
 */
#include "community/site/growth/growth_view.h"
#include "community/site/growth_actions.h"
#include "community/site/site_page.h"
#include "fake_desktop_services.h"
#include "site_page_fixture.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace community_site_test {
namespace {

using community::GrowthView;
using community::SitePage;

// A null xp leaves the key out of the row altogether, which is how a test gives a task without
// points. The label is made from the key, so a title taken from it is easy to recognise.
Json task(const char *key, bool completed, const Json &xp = 10, const char *path = "")
{
    Json row{{"key", key}, {"label", std::string("label of ") + key}, {"completed", completed}, {"path", path}};
    if (!xp.is_null())
        row["xp"] = xp;
    return row;
}

// "/growth" signed in as 42, in a window.
class GrowthViewTest : public SitePageWindowTest
{
protected:
    void SetUp() override
    {
        SitePageWindowTest::SetUp();
        signIn(42);
    }
    SitePage &open(const Json &record, int width = 1280)
    {
        // The record has to be stored under 42, the id SetUp signs in with, and before the page
        // loads.
        site.community().setGrowth("42", record);
        return SitePageWindowTest::open(QStringLiteral("/growth"), width);
    }
    GrowthView &view() const { return *page->findChild<GrowthView *>(); }
    qsizetype growthReads() const { return sitePaths().count(QStringLiteral("/api/growth/me")); }
};

TEST_F(GrowthViewTest, TheLevelCardReadsMissingAndOutOfRangeValues)
{
    struct Case
    {
        const char *name;
        Json level;
        QString number;
        QString levelName;
        int progress;
        QString xpLine;
    };
    // The bar runs in thousandths: 50 percent gives 500, 150 is held at 1000 and -5 at 0. A
    // missing level counts as 1, while a given 0 stays 0. The line shows progress and need when
    // there is a next level, as in 40 / 90; otherwise it shows the total.
    const Case cases[] = {
        {"nothing", Json::object(), QStringLiteral("Lv.1"), QStringLiteral("初次连接"), 0, QStringLiteral("0 经验")},
        {"level 0, a full bar", Json{{"level", 0}, {"progressPercent", 150}, {"totalXp", 5}}, QStringLiteral("Lv.0"),
         QStringLiteral("初次连接"), 1000, QStringLiteral("5 经验")},
        {"level 12, a negative bar, a next level", Json{{"level", 12}, {"progressPercent", -5}, {"progressXp", 40},
                                                        {"requiredXp", 90}, {"nextLevel", 13}, {"totalXp", 999}},
         QStringLiteral("Lv.12"), QStringLiteral("绮沙罗之约"), 0, QStringLiteral("40 / 90 经验")},
        {"half way, next level null", Json{{"level", 3}, {"progressPercent", 50}, {"nextLevel", nullptr}, {"totalXp", 120}},
         QStringLiteral("Lv.3"), QStringLiteral("月下同行"), 500, QStringLiteral("120 经验")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        open(Json{{"level", c.level}});
        EXPECT_EQ(text(QStringLiteral("growth-level")), c.number);
        EXPECT_EQ(text(QStringLiteral("growth-level-name")), c.levelName);
        EXPECT_EQ(named<QProgressBar>(QStringLiteral("growth-progress"))->value(), c.progress);
        EXPECT_EQ(text(QStringLiteral("growth-xp-line")), c.xpLine);
    }

    // One row from 780 points, stacked below.
    QTest::qWait(20);
    EXPECT_TRUE(view().levelInOneRow()) << view().width();
    // Both the page and its window are narrowed, and the wait lets resize and layout events run
    // before the view is asked.
    page->resize(700, 820);
    window.resize(700, 820);
    QTest::qWait(20);
    EXPECT_FALSE(view().levelInOneRow());
}

TEST_F(GrowthViewTest, CheckingInTellsWhatItEarnedAndReloads)
{
    struct Case
    {
        const char *name;
        Json award;
        QString told;
    };
    // awarded decides first: when it is false, the 10 points given are ignored and only the plain
    // message is told. A bonus of 0 adds nothing to the text, and a missing xp reads as +0.
    const Case cases[] = {
        {"experience", Json{{"awarded", true}, {"xp", 10}, {"bonusXp", 0}}, QStringLiteral("+10 经验")},
        {"a week's bonus", Json{{"awarded", true}, {"xp", 10}, {"bonusXp", 20}}, QStringLiteral("+10 经验，连续七日 +20")},
        {"no xp given", Json{{"awarded", true}}, QStringLiteral("+0 经验")},
        {"nothing awarded", Json{{"awarded", false}, {"xp", 10}}, QStringLiteral("签到成功")},
    };
    open(Json{{"today", Json{{"tasks", Json::array({task("checkin", false)})}}}});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        site.community().setCheckInAward(c.award);
        snacks.shown.clear();
        const qsizetype reads = growthReads();
        // The button is looked up anew in each round, as a reload came in between. The record
        // still lists the task as undone, so the button has to be enabled again.
        QPushButton *button = named<QPushButton>(QStringLiteral("growth-check-in"));
        ASSERT_TRUE(button->isEnabled());
        test_support::waitFor(view().actions().checkGrowthIn());
        EXPECT_EQ(snacks.shown, QStringList{c.told});
        EXPECT_GT(growthReads(), reads);
    }

    // A refused check-in is told and reloads nothing.
    site.community().respond("POST", "/api/growth/check-in", FakeSite::failure(429, QStringLiteral("今天已经签到过了")));
    snacks.shown.clear();
    const qsizetype reads = growthReads();
    test_support::waitFor(view().actions().checkGrowthIn());
    EXPECT_EQ(snacks.shown, QStringList{QStringLiteral("今天已经签到过了")});
    EXPECT_EQ(growthReads(), reads);

    // Done for today: the button says so and stays off.
    open(Json{{"today", Json{{"tasks", Json::array({task("checkin", true)})}}}});
    QPushButton *button = named<QPushButton>(QStringLiteral("growth-check-in"));
    EXPECT_EQ(button->text(), QStringLiteral("已领取"));
    EXPECT_FALSE(button->isEnabled());
}

TEST_F(GrowthViewTest, TasksCountShowTheirPointsAndLeadToTheirWork)
{
    open(Json::object());
    EXPECT_EQ(text(QStringLiteral("growth-tasks-count")), QStringLiteral("0 / 0"));

    // With this fake sheet answering Success, the share task below ends in one call to the sheet
    // and a request to the site.
    auto sheet = std::make_shared<platform_fakes::FakeShareService>();
    sheet->result = {platform::ShareStatus::Success, false};
    context.services.share = sheet;
    open(Json{{"today", Json{{"completed", 1},
                             {"tasks", Json::array({task("checkin", false), task("daily_share", false),
                                                    task("daily_plaza_engage", false, nullptr, "/plaza"),
                                                    task("mystery", true, 3)})}}},
              {"referral", Json{{"inviteCode", "ABCDEF0123"}}}});
    EXPECT_EQ(text(QStringLiteral("growth-tasks-count")), QStringLiteral("1 / 4"));
    EXPECT_EQ(text(QStringLiteral("growth-task-xp-daily_plaza_engage")), QStringLiteral("+0 经验"));
    // A known key has a title of its own that wins over the label; mystery has none, so its label
    // is shown instead.
    EXPECT_EQ(text(QStringLiteral("growth-task-title-daily_plaza_engage")), QStringLiteral("汐珀广场留言或点赞"));
    EXPECT_EQ(text(QStringLiteral("growth-task-title-mystery")), QStringLiteral("label of mystery"));
    EXPECT_NE(named(QStringLiteral("growth-task-done-mystery")), nullptr);

    named<QPushButton>(QStringLiteral("growth-task-daily_plaza_engage"))->click();
    ASSERT_FALSE(navigations.isEmpty());
    EXPECT_EQ(navigations.constLast().first, QStringLiteral("/plaza"));

    named<QPushButton>(QStringLiteral("growth-task-daily_share"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !site.requests("/api/growth/actions/share").isEmpty(); }, 3000));
    EXPECT_EQ(sheet->shared.size(), 1);

    // Waits until neither a share nor a load is running, so that the check-in click meets a page
    // at rest.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->state().fields().sharing && !page->state().fields().loading; }, 3000));
    named<QPushButton>(QStringLiteral("growth-task-checkin"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !site.requests("/api/growth/check-in").isEmpty(); }, 3000));
}

TEST_F(GrowthViewTest, TheInvitationAndItsFailures)
{
    open(Json{{"referral", Json{{"inviteCode", "ABCDEF0123"}, {"pendingCount", 2}, {"qualifiedCount", 1}}}});
    EXPECT_EQ(text(QStringLiteral("growth-invite-code")), QStringLiteral("ABCDEF0123   +60 / +30"));
    // The record gives no count of rewards paid, so the third number reads as 0.
    EXPECT_EQ(text(QStringLiteral("growth-referral-counts")), QStringLiteral("待首次聊天 2 · 已完成 1 · 已发奖励 0"));

    // No sheet and a clipboard that refuses: the share failed.
    context.services.share = nullptr;
    failCopy = true;
    snacks.shown.clear();
    test_support::waitFor(view().actions().shareInvite());
    EXPECT_EQ(snacks.shown.constLast(), QStringLiteral("分享失败，请重试"));
    EXPECT_FALSE(page->state().fields().sharing);

    open(Json::object());
    EXPECT_EQ(text(QStringLiteral("growth-invite-code")), QStringLiteral("   +60 / +30"));
    EXPECT_EQ(text(QStringLiteral("growth-no-events")), QStringLiteral("第一条共同记录，就从今天开始。"));
}

} // namespace
} // namespace community_site_test
