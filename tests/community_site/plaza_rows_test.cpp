/*
 * Checks how the plaza's raw message list becomes what the page shows: dates, threads with their
 * replies, filters, thread numbers and pages. No window is needed: rows made by small helpers or
 * parsed from JSON text go into the plaza functions, and the results are compared as id lists or
 * dumped JSON. PlazaIndex hands out positions that are turned back into rows, while plazaRows and
 * plazaNumber start from the raw list. The date tests share a fixture that changes the process's
 * time zone and has to put the old one back after each test.
 */
#include "community/site/plaza/plaza_rows.h"
#include "core/appearance/site_catalogue.h"
#include "printers.h"

#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <ctime>

namespace community_site_test {
namespace {

using core::Json;
using namespace community;

// The author's name is made from the user id, 7 giving "user7", so a search for a name can be
// aimed at a row through its user. A null parent makes the row a thread of its own. The like count
// is Json rather than a number so that a test can pass text there.
Json row(int id, const char *createdAt, const char *content, const Json &parent = nullptr, int userId = 7,
         const Json &likes = 0)
{
    return Json{{"id", id},      {"parent_id", parent}, {"content", content}, {"created_at", createdAt},
                {"user_id", userId}, {"author", "user" + std::to_string(userId)}, {"like_count", likes}};
}

// Ids are compared as text, so the number 2 in a row matches "2" in an expected list. The order of
// the rows is kept.
QStringList ids(const Json &rows)
{
    QStringList list;
    for (const Json &r : rows)
        list.append(core::jsonScalarText(r["id"]));
    return list;
}

// The device in a zone far from UTC+8, so that a date that follows the device shows.
class PlazaTimeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // An unset variable reads as a null array, which TearDown uses to choose between removing
        // TZ and restoring it. Without tzset the C library could go on converting with the zone it
        // read earlier.
        m_zone = qgetenv("TZ");
        qputenv("TZ", "America/Los_Angeles");
        tzset();
    }
    void TearDown() override
    {
        if (m_zone.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", m_zone);
        tzset();
    }

private:
    QByteArray m_zone;
};

TEST_F(PlazaTimeTest, ShowsTheWallClockOfUtcPlusEightOnAnyDevice)
{
    struct Case
    {
        Json value;
        const char *shown;
    };
    // 23:30 UTC plus eight hours is 07:30 on the next day, and 1735687800000 milliseconds are that
    // same moment; a fraction of a millisecond is dropped. Text that carries +08:00 is already in
    // the shown zone and keeps its clock. Spaces around the text are ignored. Unreadable text,
    // null, zero and a number too large for a time show as nothing.
    const Case cases[] = {
        {"2024-12-31 23:30:00", "2025/01/01 07:30:00"},
        {1735687800000, "2025/01/01 07:30:00"},
        {1735687800000.9, "2025/01/01 07:30:00"},
        {"2024-12-31T23:30:00+08:00", "2024/12/31 23:30:00"},
        {" 2025-03-01 16:05:09.250 ", "2025/03/02 00:05:09"},
        // No offset and not the site's form: the device's own local time (UTC-8 in winter).
        {"2024-12-31T23:30:00", "2025/01/01 15:30:00"},
        {"yesterday", ""},
        {nullptr, ""},
        {0, ""},
        {1e20, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value.dump());
        EXPECT_EQ(plazaDate(c.value), QString::fromUtf8(c.shown));
    }
    EXPECT_EQ(plazaTime("nonsense"), 0);
}

TEST_F(PlazaTimeTest, ReadsTheSiteFormAsUtcToTheMillisecond)
{
    // Builds the expected time from its parts in UTC, so neither the fixture's zone nor the text
    // parser under test takes part in it.
    const auto utc = [](int y, int mo, int d, int h, int mi, int s) {
        return QDateTime(QDate(y, mo, d), QTime(h, mi, s), QTimeZone::utc()).toMSecsSinceEpoch();
    };
    struct Case
    {
        const char *text;
        qint64 time;
    };
    // Times before 1970 are negative and valid, one second before the epoch being -1000; 0 is the
    // answer for text that can't be read. 30 February doesn't roll over into March, while 24:00:00
    // does become midnight of the next day. The "1a" and "+025" rows have the length of the site's
    // form, so length alone must not let them through.
    const Case cases[] = {
        {"2024-02-29 12:34:56", utc(2024, 2, 29, 12, 34, 56)},
        {"1969-12-31 23:59:59", -1000},
        {"0001-01-01 00:00:00", utc(1, 1, 1, 0, 0, 0)},
        {"9999-12-31 23:59:59", utc(9999, 12, 31, 23, 59, 59)},
        // The long way: the end of a day as 24:00, and the same form with a fraction.
        {"2025-03-01 24:00:00", utc(2025, 3, 2, 0, 0, 0)},
        {"2025-03-01 16:05:09.5", utc(2025, 3, 1, 16, 5, 9) + 500},
        {"2025-02-30 10:00:00", 0},
        {"2025-13-01 10:00:00", 0},
        {"2025-03-01 10:60:00", 0},
        {"2025-03-01 1a:00:00", 0},
        {"2025-03-01 10:00:00Z", utc(2025, 3, 1, 10, 0, 0)},
        {"+025-03-01 10:00:00", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(plazaTime(c.text), c.time);
    }
}

TEST(PlazaRows, OrdersThreadsAndRepliesNewestFirst)
{
    // Reply 5 answers reply 3 yet stands directly in thread 1, since a thread holds one flat list.
    // Replies 3 and 4 have the same time, and the higher id comes first. Row 6 names a parent that
    // isn't in the list, so it becomes neither a thread nor a reply.
    const Json data = Json::array({
        row(1, "2025-01-01 10:00:00", "first"),
        row(2, "2025-01-03 10:00:00", "second"),
        row(3, "2025-01-02 09:00:00", "reply a", 1),
        row(4, "2025-01-02 09:00:00", "reply b", 1),
        row(5, "2025-01-04 09:00:00", "reply of reply", 3),
        row(6, "2025-01-02 00:00:00", "orphan", 99),
    });
    const Json threads = plazaRows(data, {}, kPlazaLatest, std::nullopt);
    EXPECT_EQ(ids(threads), QStringList({"2", "1"}));
    EXPECT_EQ(ids(threads[1]["replies"]), QStringList({"5", "4", "3"}));
}

TEST(PlazaRows, AThreadIsItsRowWithCopiesOfItsRepliesNewestFirst)
{
    // A "replies" member the site sent keeps its place and is replaced; every reply gets an
    // empty one. The rows the index was made from stay as they were.
    const Json data = Json::parse(R"([
        {"id": 1, "replies": "sent", "created_at": "2025-01-01 10:00:00", "content": "root"},
        {"id": 2, "parent_id": 1, "created_at": "2025-01-02 10:00:00"},
        {"id": 3, "parent_id": 2, "created_at": "2025-01-03 10:00:00", "replies": [1]},
        {"id": 4, "created_at": "2025-01-04 10:00:00"}
    ])");
    const Json before = data;
    // Positions run newest first: thread(0) is id 4 and thread(1) is id 1. The comparison is of
    // dumped text because the place of each member counts: "replies" stays second in row 1, where
    // it was sent, and goes last in rows that had none.
    const PlazaIndex index(data);
    ASSERT_EQ(index.threadCount(), 2);
    EXPECT_EQ(core::jsonDump(index.thread(1)),
              R"({"id":1,"replies":[{"id":3,"parent_id":2,"created_at":"2025-01-03 10:00:00","replies":[]},)"
              R"({"id":2,"parent_id":1,"created_at":"2025-01-02 10:00:00","replies":[]}],)"
              R"("created_at":"2025-01-01 10:00:00","content":"root"})");
    EXPECT_EQ(core::jsonDump(index.thread(0)), R"({"id":4,"created_at":"2025-01-04 10:00:00","replies":[]})");
    EXPECT_EQ(index.rowsJson({1, 0}), Json::array({index.thread(1), index.thread(0)}));
    EXPECT_EQ(data, before);
}

TEST(PlazaRows, RecentAreTheNewestFourRowsOfAnyKind)
{
    const Json data = Json::array({
        row(1, "2025-01-01 10:00:00", "old thread"),
        "not a row",
        row(2, "2025-01-05 10:00:00", "reply", 1),
        row(3, "2025-01-04 10:00:00", "orphan", 99),
        row(4, "2025-01-05 10:00:00", "same time, listed later"),
        row(5, "2025-01-02 10:00:00", "older"),
        row(6, "2025-01-06 10:00:00", "newest"),
    });
    // Rows 2 and 4 share a time and keep the order of the list. The text entry is skipped, the
    // orphan counts like any other row, and 5 and 1 fall past the limit. Data that is not a list
    // gives an empty result.
    EXPECT_EQ(ids(PlazaIndex(data).recent()), QStringList({"6", "2", "4", "3"}));
    EXPECT_EQ(ids(PlazaIndex(Json::array({row(1, "2025-01-01 10:00:00", "only")})).recent()), QStringList({"1"}));
    EXPECT_TRUE(PlazaIndex(Json{{"data", "not a list"}}).recent().empty());
}

TEST(PlazaRows, FiltersBySearchAndOrder)
{
    const Json data = Json::array({
        row(1, "2025-01-01 10:00:00", "Tea #汐珀茶会# time", nullptr, 7, 3),
        row(2, "2025-01-02 10:00:00", "nothing here", nullptr, 42, "many"),
        row(3, "2025-01-03 10:00:00", "plain", nullptr, 9, 3),
        row(4, "2025-01-04 10:00:00", "answer about TEA", 2, 7),
        row(5, "2025-01-05 10:00:00", "second answer", 2, 9),
        row(6, "2025-01-06 10:00:00", "one answer", 3, 7),
    });
    struct Case
    {
        const char *search;
        const char *sort;
        std::optional<QString> account;
        QStringList expected;
    };
    // Thread 2 is found by "tea" through reply 4 and by "USER9" through reply 5. Ordering by
    // replies also filters: thread 1 has none and is left out. Without an account "mine" lists
    // nothing rather than everything, and an unknown order falls back to the newest first.
    const Case cases[] = {
        {"", "latest", std::nullopt, {"3", "2", "1"}},
        // A reply's content matches its thread; case is ignored.
        {"  tea ", "latest", std::nullopt, {"2", "1"}},
        // The author's display name is searched too.
        {"USER9", "latest", std::nullopt, {"3", "2"}},
        {"#汐珀茶会", "latest", std::nullopt, {"1"}},
        // Equal counts keep the newest first; a count that is not a number counts 0.
        {"", "likes", std::nullopt, {"3", "1", "2"}},
        {"", "replies", std::nullopt, {"2", "3"}},
        {"", "mine", QStringLiteral("42"), {"2"}},
        {"", "mine", std::nullopt, {}},
        {"", "anything", std::nullopt, {"3", "2", "1"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.search) + " / " + c.sort);
        EXPECT_EQ(ids(plazaRows(data, QString::fromUtf8(c.search), QString::fromUtf8(c.sort), c.account)), c.expected);
    }
}

TEST(PlazaRows, NumbersThreadsOldestFirstWhateverTheView)
{
    const Json data = Json::array({
        row(9, "2025-01-02 10:00:00", "b"),
        row(3, "2025-01-02 10:00:00", "a"),
        row(5, "bad time", "oldest"),
        row(1, "2025-01-05 10:00:00", "newest"),
        row(2, "2025-01-06 10:00:00", "reply", 5),
    });
    // An unreadable time counts as the oldest, so row 5 is number 1. Rows 3 and 9 share a time and
    // the lower id gets the lower number, although it is listed later. A reply has no number and
    // yields 0.
    const PlazaIndex index(data);
    EXPECT_EQ(index.number("5"), 1);
    EXPECT_EQ(index.number("3"), 2);
    EXPECT_EQ(index.number("9"), 3);
    EXPECT_EQ(index.number("1"), 4);
    EXPECT_EQ(index.number("2"), 0);
    EXPECT_EQ(plazaNumber(data, Json{{"id", "9"}}), 3);
    // Searching and ordering list fewer threads but leave the numbers as they are.
    const Json found = index.rowsJson(index.rows("a", kPlazaLikes, std::nullopt));
    // An empty result would let the loop below pass without checking anything.
    ASSERT_FALSE(found.empty());
    for (const Json &thread : found)
        EXPECT_EQ(index.number(core::jsonScalarText(thread["id"])), plazaNumber(data, thread));
}

TEST(PlazaRows, PagesEightThreadsAPage)
{
    struct Case
    {
        qsizetype total;
        int page;
        PlazaPage expected;
    };
    // The expected values are the page, the page count, the first and last row shown, and the
    // total. For 23 rows, page 2 of 3 runs from 9 to 16. A page out of range is brought back to
    // the nearest one that exists, and an empty list still has one page, with 0 for first and
    // last.
    const Case cases[] = {
        {17, 3, {3, 3, 17, 17, 17}},
        {23, 2, {2, 3, 9, 16, 23}},
        {0, 1, {1, 1, 0, 0, 0}},
        // A search that left fewer rows while page 5 was shown.
        {10, 5, {2, 2, 9, 10, 10}},
        {8, 0, {1, 1, 1, 8, 8}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.total);
        EXPECT_EQ(PlazaPage::of(c.total, c.page), c.expected);
    }
}

TEST(PlazaCopy, ReadsItsOwnRowsWhereTheCatalogueWordsTheSameChineseOtherwise)
{
    const auto text = [](const char *language, const char *key) {
        return core::siteMessage(QString::fromLatin1(language), QStringLiteral("plaza.") + QString::fromLatin1(key));
    };
    EXPECT_EQ(text("en", "latest"), u"Latest");
    EXPECT_EQ(text("ja", "latest"), u"最新");
    EXPECT_EQ(text("ja", "topic"), u"話題");
    EXPECT_EQ(text("zh", "latest"), u"最新");
    // Translated by its wording, 申请友链 would read as the friend-links page's button.
    EXPECT_EQ(text("ja", "applyFriendLink"), u"相互リンクを申請");
    EXPECT_EQ(text("en", "applyFriendLink"), u"Apply for a link exchange");
}

} // namespace
} // namespace community_site_test
