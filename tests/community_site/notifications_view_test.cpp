/*
 * Runs the notifications page against a scripted fake site and checks what marking a notification
 * read does to the page data, the count label, the chrome's badge and the stored page copies. A
 * test scripts the site's answers, opens the page so that it loads the list, then runs an action
 * through view().actions() and compares the results. An answer has to be scripted before the
 * request it serves. The fixture's view(), shown() and storedKey() read the current page, so they
 * work only after open().
 */
#include "community/site/notifications/notification_actions.h"
#include "community/site/notifications/notifications_view.h"
#include "community/site/site_notifications.h"
#include "community/site/site_page.h"
#include "core/date_time_value.h"
#include "core/device_room_storage.h"
#include "core/site/site_repository.h"
#include "core/site_room_access.h"
#include "site_page_fixture.h"
#include "site_shell/chrome/site_chrome_controller.h"

#include <QLabel>
#include <QPushButton>

namespace community_site_test {
namespace {

using community::NotificationsView;
using community::SitePage;
using test_support::ScriptedResponse;

// A null read_at makes the row unread and a date makes it read. The id is Json so that tests can
// pass a number or a string such as "a/b".
Json note(const Json &id, bool unread, const char *link = "")
{
    Json row{{"id", id}, {"title", "回复"}, {"content", "有人回复了你"}, {"link", link}, {"created_at", "2025-03-01T08:00:00Z"}};
    row["read_at"] = unread ? Json(nullptr) : Json("2025-03-02T08:00:00Z");
    return row;
}

ScriptedResponse reply(Json body)
{
    // The body has to be a JSON object or null here, since a string key can't be set on an array.
    body["success"] = true;
    body["message"] = "";
    return ScriptedResponse::json(200, QByteArray::fromStdString(core::jsonDump(body)));
}

// "/notifications" signed in as 42 inside a window, with the chrome that carries the badge.
class NotificationsTest : public SitePageWindowTest
{
protected:
    void SetUp() override
    {
        SitePageWindowTest::SetUp();
        // The sign-in comes before the room access, which is taken from the session, and the
        // chrome is built on that access. The context gets the chrome before a test opens its
        // page, so the badge can follow that page's count.
        signIn(42);
        room = core::siteRoomAccess(controller.session(), [](std::exception_ptr) { ADD_FAILURE() << "sign-out failed"; });
        chrome = std::make_unique<site_shell::SiteChromeController>(room, nullptr);
        context.chrome = chrome.get();
    }
    void TearDown() override
    {
        // The base tears down while context.chrome still points at a live object; the chrome
        // itself goes only with the fixture.
        SitePageWindowTest::TearDown();
        context.chrome = nullptr;
    }

    SitePage &open(const QString &path = QStringLiteral("/notifications")) { return SitePageWindowTest::open(path, 1000); }
    NotificationsView &view() const { return *page->findChild<NotificationsView *>(); }
    QString countText() const { return text(QStringLiteral("notification-count")); }
    Json shown() const { return page->state().fields().pageData; }
    QString storedKey(int pageNumber) const
    {
        // The scope is read from the open page at the time of the call, so a test that changes the
        // account has to keep the key it took before.
        return QStringLiteral("site-cache:") + page->state().repo().scope() + u':' + community::notificationPath(pageNumber);
    }
    // Parsing with exceptions off turns an absent or broken copy into a discarded value instead of
    // a throw.
    Json stored(int pageNumber) { return Json::parse(core::toUtf8(draft(storedKey(pageNumber))), nullptr, false); }
    bool run(QCoro::Task<void> task)
    {
        // The task yields no value, so true says only that the wait came back; it lets callers
        // wrap the call in ASSERT_TRUE.
        test_support::waitFor(std::move(task));
        return true;
    }

    // Declared before the chrome that is built on it, so that the chrome is destroyed first.
    core::SiteRoomAccess room;
    std::unique_ptr<site_shell::SiteChromeController> chrome;
};

TEST_F(NotificationsTest, TheUnreadCountComesFromTheReplyOrThePage)
{
    struct Case
    {
        const char *name;
        Json unread;
        int shown;
    };
    // Rows 1 and 3 are unread, so counting the page gives 2 when the site's number is missing or
    // isn't a number. A negative number still counts as one: -4 is raised to 0 and the rows aren't
    // counted.
    const Case cases[] = {
        {"the site's number", 3, 3},
        {"missing: the page's unread rows", nullptr, 2},
        {"not a number: the page's unread rows", "abc", 2},
        {"negative", -4, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Json body{{"data", Json::array({note(1, true), note(2, false), note(3, true)})}};
        // A null case leaves the key out altogether rather than sending null.
        if (!c.unread.is_null())
            body["unread"] = c.unread;
        site.community().respond("GET", "/api/user/notifications", reply(body));
        open();
        EXPECT_EQ(countText(), QStringLiteral("未读 ") + QString::number(c.shown));
        // In the negative case the button is off although two rows are unread: it follows the
        // count, not the rows.
        EXPECT_EQ(named<QPushButton>(QStringLiteral("notification-read-all"))->isEnabled(), c.shown >= 1);
        EXPECT_EQ(chrome->unread(), c.shown);
        EXPECT_NE(named(QStringLiteral("notification-unread-1")), nullptr);
        EXPECT_EQ(named(QStringLiteral("notification-unread-2")), nullptr);
        EXPECT_NE(named(QStringLiteral("notification-read-2")), nullptr);
        // The next round opens a fresh page; the pointer is cleared so that nothing uses the
        // deleted one.
        delete page;
        page = nullptr;
    }

    site.community().respond("GET", "/api/user/notifications", reply(Json{{"data", Json::array()}}));
    open();
    EXPECT_NE(named<QLabel>(QStringLiteral("site-empty-text")), nullptr);
    EXPECT_EQ(named<QLabel>(QStringLiteral("site-empty-text"))->text(), QStringLiteral("暂时没有通知。"));
}

TEST_F(NotificationsTest, OpensAReadOneAtOnceAndAnUnreadOneOnlyAfterTheSiteTookTheMark)
{
    site.community().setNotifications("42", Json::array({note("a/b", true, "/plaza#msg-5"), note(2, false, "/articles/9"),
                                                         note(3, true), note(4, true, "/growth")}));
    open();
    // The trailing slash leaves the request for the list itself out of the count.
    auto marks = [this] { return site.requests("/api/user/notifications/").size(); };

    // Read already: nothing is sent, the link opens.
    ASSERT_TRUE(run(view().actions().openNotification(community::notificationItems(shown())[1])));
    EXPECT_EQ(marks(), 0);
    // constLast() needs a list that isn't empty, hence the assertion first.
    ASSERT_EQ(navigations.size(), 1);
    EXPECT_EQ(navigations.constLast().first, QStringLiteral("/articles/9"));

    // Unread: the mark goes first, with the id as one encoded segment, then the link.
    ASSERT_TRUE(run(view().actions().openNotification(community::notificationItems(shown())[0])));
    ASSERT_EQ(marks(), 1);
    EXPECT_EQ(site.requests("/api/user/notifications/").constLast().path(), QByteArray("/api/user/notifications/a%2Fb/read"));
    EXPECT_EQ(navigations.constLast().first, QStringLiteral("/plaza#msg-5"));
    EXPECT_EQ(named(QStringLiteral("notification-unread-a/b")), nullptr);

    // No link: marked, nothing opens.
    ASSERT_TRUE(run(view().actions().openNotification(community::notificationItems(shown())[2])));
    EXPECT_EQ(marks(), 2);
    EXPECT_EQ(navigations.size(), 2);
    EXPECT_FALSE(community::notificationItems(shown())[2].unread());

    // A refused mark: told, the list as it was, and the link stays closed.
    site.community().respond("POST", "/api/user/notifications/4/read", FakeSite::failure(500, QStringLiteral("服务繁忙")));
    ASSERT_TRUE(run(view().actions().openNotification(community::notificationItems(shown())[3])));
    EXPECT_EQ(navigations.size(), 2);
    EXPECT_EQ(snacks.shown.constLast(), QStringLiteral("服务繁忙"));
    EXPECT_TRUE(community::notificationItems(shown())[3].unread());
    // The flag has to drop after a refusal too, not just after a mark that worked.
    EXPECT_FALSE(page->state().fields().markingRead);
}

TEST_F(NotificationsTest, AMarkSetsTheCountTheReadCopyAndAPlainList)
{
    // The third row says unread beside a read_at date, so marking all has to turn it read without
    // replacing that date.
    const Json rows = Json::array({note(1, true), note(2, true), Json{{"id", 3}, {"unread", true}, {"read_at", "2025-01-01"}}});
    struct Case
    {
        const char *name;
        ScriptedResponse answer;
        // The count the list reports before the mark; "count" is what has to show after it, and a
        // null "readAt" stands for the clock's time.
        Json listUnread;
        int count;
        Json readAt;
    };
    // From 2 the count falls to 1, but from 0 it stays at 0 rather than reaching -1. In the last
    // case one less than 5 would be 4, yet the reply's 0 is taken.
    const Case cases[] = {
        {"no unread in the reply: one less", reply(Json{{"data", nullptr}}), 2, 1, nullptr},
        {"no unread, already at zero", reply(Json{{"data", nullptr}}), 0, 0, nullptr},
        {"the reply's unread wins", reply(Json{{"unread", 0}, {"data", Json{{"read_at", "2025-05-05T00:00:00Z"}}}}), 5, 0,
         "2025-05-05T00:00:00Z"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        site.community().respond("GET", "/api/user/notifications",
                                 reply(Json{{"data", Json{{"items", rows}}}, {"unread", c.listUnread}}));
        site.community().respond("POST", "/api/user/notifications/1/read", c.answer);
        open();
        ASSERT_TRUE(test_support::waitFor(view().actions().markNotificationRead(community::notificationItems(shown())[0])));
        EXPECT_EQ(countText(), QStringLiteral("未读 ") + QString::number(c.count));
        EXPECT_EQ(chrome->unread(), c.count);
        // shown() returns a copy, which is kept here so that the reference to its first row stays
        // valid. The list came wrapped as data.items; after a mark the rows sit directly under
        // data.
        const Json after = shown();
        ASSERT_TRUE(after["data"].is_array());
        const Json &marked = after["data"][0];
        EXPECT_FALSE(community::notificationItems(shown())[0].unread());
        // Without a read_at in the reply the row takes the fixture clock's time; one sent by the
        // site is kept as it came.
        if (c.readAt.is_null())
            EXPECT_EQ(marked["read_at"],
                      core::toUtf8(core::DateTimeValue::utcFromMicroseconds(clock.microsecondsSinceEpoch()).toIso8601()));
        else
            EXPECT_EQ(marked["read_at"], c.readAt);
        EXPECT_TRUE(community::notificationItems(shown())[1].unread());
        delete page;
        page = nullptr;
    }

    // All: no "count" gives 0, every row read, a row's own "read_at" kept.
    site.community().respond("POST", "/api/user/notifications/read-all", reply(Json{{"data", Json::object()}}));
    // No new list is scripted, so this opening relies on the rows of the last case.
    open();
    ASSERT_TRUE(run(view().actions().markAllNotificationsRead()));
    EXPECT_EQ(countText(), QStringLiteral("未读 0"));
    for (const Json &id : {Json(1), Json(2), Json(3)})
        EXPECT_NE(named(QStringLiteral("notification-read-") + core::jsonScalarText(id)), nullptr);
    EXPECT_EQ(shown()["data"][2]["read_at"], "2025-01-01");
    EXPECT_FALSE(named<QPushButton>(QStringLiteral("notification-read-all"))->isEnabled());
}

TEST_F(NotificationsTest, RewritesOnlyTheStoredPagesOfTheList)
{
    // With totalPages at 2147483647, the largest signed 32-bit number, a rewrite that tried every
    // page number would take far too long, and one that counted past the end would overflow.
    site.community().respond("GET", "/api/user/notifications",
                             reply(Json{{"data", Json::array({note(20, true)})},
                                        {"pagination", Json{{"page", 2}, {"totalPages", 2147483647}}}}));
    open(QStringLiteral("/notifications?page=2"));
    ASSERT_EQ(page->state().fields().page, 2);
    // Page 2 is the open one; pages 1 and 3 get their copies by hand, with a count of 7 that has
    // to become 0.
    for (const int stored : {1, 3}) {
        Json copy{{"data", Json::array({note(stored * 10, true)})}, {"unread", 7}};
        storeDraft(storedKey(stored), core::jsonDumpText(copy));
    }
    // This key starts like that of a list page but ends in "x", so the rewrite has to pass over
    // it.
    storeDraft(storedKey(9) + QStringLiteral("x"), QStringLiteral("{}"));
    site.community().respond("POST", "/api/user/notifications/read-all", reply(Json{{"data", Json{{"count", 0}}}}));

    ASSERT_TRUE(run(view().actions().markAllNotificationsRead()));
    for (const int number : {1, 2, 3}) {
        SCOPED_TRACE(number);
        const Json copy = stored(number);
        EXPECT_EQ(copy["unread"], 0);
        EXPECT_FALSE(community::notificationItems(copy)[0].unread());
    }
    // Page 4 had no copy, and the rewrite must not create one.
    EXPECT_TRUE(draft(storedKey(4)).isEmpty());
    EXPECT_EQ(draft(storedKey(9) + QStringLiteral("x")), QStringLiteral("{}"));
}

TEST_F(NotificationsTest, AnAccountChangeDuringAMarkTouchesNothing)
{
    site.community().setNotifications("42", Json::array({note(1, true)}));
    open();
    // Taken under account 42, because storedKey() asks the page for its scope again on each call.
    const QString key = storedKey(1);
    const QString before = draft(key);
    // The delay holds the answer back so that the account can change between request and reply.
    site.community().respond("POST", "/api/user/notifications/1/read",
                             reply(Json{{"unread", 0}, {"data", Json::object()}}).headDelay(400));
    // The task is started but not awaited yet. The account changes only once the request has
    // reached the site, so that the mark is really under way at that moment.
    auto marking = view().actions().markNotificationRead(community::notificationItems(shown())[0]);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !site.requests("/api/user/notifications/1").isEmpty(); }, 3000));
    signIn(7);
    // The site reports success, but the mark counts as failed because the account it was made for
    // is no longer signed in.
    EXPECT_FALSE(test_support::waitFor(std::move(marking)));
    EXPECT_EQ(draft(key), before);
    // The page may have dropped the rows of 42 or still show them; a row that is there has to be
    // unread. The empty check comes first so that index 0 exists.
    EXPECT_TRUE(community::notificationItems(shown()).isEmpty() || community::notificationItems(shown())[0].unread());
    EXPECT_FALSE(page->state().fields().markingRead);
}

} // namespace
} // namespace community_site_test
