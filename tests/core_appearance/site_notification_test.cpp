/*
 * Fixes how loosely typed JSON records become notification counts, read states and text ids, and
 * how link fragments lead to a message in a list of threads. Most tests are tables that run one
 * input per row and print that input on failure. The anchor tests follow a link in two steps:
 * parse() takes the id out of path and fragment, and findSiteMessageAnchor() looks for an id among
 * threads and their replies. A fake clock supplies the read time, so it can be compared as exact
 * text.
 */
#include "core/appearance/site_message_anchor.h"
#include "core/appearance/site_notification.h"
#include "core/js_regex.h"
#include "fake_clock.h"
#include "js_pattern_table.h"
#include "printers.h"

#include <QTimeZone>

#include <gtest/gtest.h>

using core::Json;
using core::SiteNotification;

namespace {

Json parsed(const char *json)
{
    return Json::parse(json);
}

TEST(NotificationUnreadCountTest, ReadsTheSitesCountOrCountsUnreadItems)
{
    // The first is unread by its flag and the second by its null read_at; the third is read.
    // Falling back to counting therefore gives 2, a result that no usable count in the table
    // shares.
    const QList<SiteNotification> items{SiteNotification(parsed(R"({"unread": true})")),
                                        SiteNotification(parsed(R"({"read_at": null})")),
                                        SiteNotification(parsed(R"({"is_read": 1})"))};
    struct Case
    {
        const char *count;
        int expected;
    };
    // Numbers lose their fraction and are held between 0 and 2147483647, so 7.9 gives 7 and -3
    // gives 0. Text counts only as a whole number that fits: "12" is taken, while "1.5" and the
    // 23-digit one fall back to the items, as do null, true and an object.
    const Case cases[] = {
        {"12", 12},         {R"("12")", 12},       {"-3", 0},     {"5000000000", 2147483647},
        {"7.9", 7},         {"-0.5", 0},           {"1e300", 2147483647},
        {"null", 2},        {R"("many")", 2},      {R"("1.5")", 2}, {"true", 2}, {"{}", 2},
        {R"("99999999999999999999999")", 2},
    };
    for (const Case &c : cases)
        EXPECT_EQ(core::notificationUnreadCount(parsed(c.count), items), c.expected) << c.count;
    EXPECT_EQ(core::notificationUnreadCount(Json(), {}), 0);
}

TEST(SiteNotificationTest, UnreadFollowsUnreadThenReadAtThenIsRead)
{
    struct Case
    {
        const char *record;
        bool unread;
    };
    // The fields are asked in a fixed order: "unread": "0" wins over a null read_at, and "unread":
    // 1 over a real date. For read_at, null and empty text mean unread, but the number 0 counts as
    // read. is_read decides when the other two are absent, and a record with none of them is not
    // unread.
    const Case cases[] = {
        {R"({"unread": "0", "read_at": null})", false},
        {R"({"unread": 1, "read_at": "2025-01-01"})", true},
        {R"({"unread": "true"})", true},
        {R"({"unread": "yes", "read_at": ""})", true},
        {R"({"read_at": ""})", true},
        {R"({"read_at": "2025-01-01T00:00:00Z"})", false},
        {R"({"read_at": 0})", false},
        {R"({"is_read": 0})", true},
        {R"({"is_read": "false"})", true},
        {R"({"is_read": true})", false},
        {R"({"is_read": "yes"})", false},
        {R"({})", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SiteNotification(parsed(c.record)).unread(), c.unread) << c.record;
}

TEST(SiteNotificationTest, IdAndLinkAreTextForms)
{
    const SiteNotification notification(parsed(R"({"id": 42, "link": null})"));
    EXPECT_EQ(notification.id(), QStringLiteral("42"));
    // A null link becomes empty text, not the word "null".
    EXPECT_EQ(notification.link(), QString());
    EXPECT_EQ(SiteNotification(parsed(R"({"link": "/plaza#msg-3"})")).link(), QStringLiteral("/plaza#msg-3"));
}

TEST(SiteNotificationTest, ReadLaysFieldsOverAndPicksTheReadTime)
{
    // The 89 milliseconds must come out as ".089", padded to three digits.
    const test_support::FakeClock clock(QDateTime(QDate(2025, 3, 4), QTime(5, 6, 7, 89), QTimeZone::utc()).toMSecsSinceEpoch() * 1000);

    // A null first argument lays nothing over the record; "kind" survives, the flag is cleared and
    // the clock gives the time.
    const Json fresh = SiteNotification(parsed(R"({"id": 1, "unread": true, "kind": "reply"})")).read(Json(), &clock);
    EXPECT_EQ(fresh, parsed(R"({"id": 1, "unread": false, "kind": "reply", "read_at": "2025-03-04T05:06:07.089Z"})"));

    // The read time is taken from the laid-over fields if set there, else from the record, else
    // from the clock. A null in the new fields thus does not wipe out the time already known.
    const SiteNotification seen(parsed(R"({"id": 2, "read_at": "2024-12-31T00:00:00Z"})"));
    EXPECT_EQ(seen.read(parsed(R"({"read_at": null, "title": "t"})"), &clock)["read_at"], "2024-12-31T00:00:00Z");
    EXPECT_EQ(seen.read(parsed(R"({"read_at": "2025-01-02"})"), &clock)["read_at"], "2025-01-02");
    EXPECT_EQ(seen.read(parsed(R"({"read_at": null, "title": "t"})"), &clock)["title"], "t");
    EXPECT_EQ(SiteNotification(parsed(R"({"read_at": null})")).read(parsed(R"({"read_at": null})"), &clock)["read_at"],
              "2025-03-04T05:06:07.089Z");
}

TEST(SiteMessageAnchorTest, ParsesMessageAndCommentFragments)
{
    struct Case
    {
        const char *path;
        const char *fragment;
        const char *id; // nullptr: no anchor
    };
    // Path and prefix go together: "msg-" belongs to /plaza and "comment-" to an article. The id
    // must be digits up to the very end, so a trailing newline is refused, and it stays text,
    // which keeps the zeros of "007".
    const Case cases[] = {
        {"/plaza", "msg-42", "42"},
        {"/plaza", "comment-42", nullptr},
        {"/articles/7", "comment-9", "9"},
        {"/articles/7", "msg-9", nullptr},
        {"/plaza/x", "msg-1", nullptr},
        {"/plaza", "msg-4a", nullptr},
        {"/plaza", "msg-", nullptr},
        {"/plaza", "msg-4\n", nullptr},
        {"/plaza", "xmsg-4", nullptr},
        {"/plaza", "msg-007", "007"},
    };
    for (const Case &c : cases) {
        const auto anchor = core::SiteMessageAnchor::parse(QString::fromUtf8(c.path), QString::fromUtf8(c.fragment));
        if (c.id)
            EXPECT_EQ(anchor, core::SiteMessageAnchor{QString::fromUtf8(c.id)}) << c.path << " " << c.fragment;
        else
            EXPECT_FALSE(anchor.has_value()) << c.path << " " << c.fragment;
    }
}

TEST(SiteMessageAnchorTest, PatternsMatchAsInJavaScript)
{
    // In JavaScript, without the m flag, $ matches only at the very end; Perl-style patterns also
    // accept it before a final newline, so the second row tells the two apart. The third uses
    // Arabic-Indic digits, which [0-9] must not match.
    const test_support::JsMatchCase cases[] = {
        {"^msg-([0-9]+)$", "", "msg-12", "msg-12"},
        {"^msg-([0-9]+)$", "", "msg-12\n", nullptr},
        {"^msg-([0-9]+)$", "", "msg-١٢", nullptr},
        {"^comment-([0-9]+)$", "", "comment-5", "comment-5"},
        {"^comment-([0-9]+)$", "", "a\ncomment-5", nullptr},
    };
    test_support::expectJsMatchTable(cases);
}

TEST(FindSiteMessageAnchorTest, FindsTheThreadAndItsPage)
{
    // Ten threads with the ids 100 to 109 in order. The expected pages fit eight threads to a
    // page: index 8 gives 8 / 8 + 1 = 2, and index 7 still gives 1.
    Json threads = Json::array();
    for (int i = 0; i < 10; ++i)
        threads.push_back({{"id", 100 + i}});
    // The search must step over an entry that is no object and match ids given as text or as
    // numbers.
    threads[7]["replies"] = parsed(R"(["not an object", {"id": "555"}, {"id": 556}])");
    threads[9]["replies"] = "not a list";

    EXPECT_EQ(core::findSiteMessageAnchor(threads, QStringLiteral("108")),
              (core::SiteAnchorLocation{QStringLiteral("108"), 2, false}));
    EXPECT_EQ(core::findSiteMessageAnchor(threads, QStringLiteral("100")),
              (core::SiteAnchorLocation{QStringLiteral("100"), 1, false}));
    // A match in a reply reports the id and page of the thread that holds it, with the last field
    // set to true.
    EXPECT_EQ(core::findSiteMessageAnchor(threads, QStringLiteral("556")),
              (core::SiteAnchorLocation{QStringLiteral("107"), 1, true}));
    EXPECT_EQ(core::findSiteMessageAnchor(threads, QStringLiteral("555")),
              (core::SiteAnchorLocation{QStringLiteral("107"), 1, true}));
    // An unknown id takes the search through the whole list, including the thread whose replies
    // are a string.
    EXPECT_FALSE(core::findSiteMessageAnchor(threads, QStringLiteral("999")).has_value());
    EXPECT_FALSE(core::findSiteMessageAnchor(Json::object(), QStringLiteral("100")).has_value());
}

} // namespace
