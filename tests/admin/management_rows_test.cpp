/*
 * Checks the functions that turn the site's JSON into what the management lists show: pages of
 * rows, titles, meta lines, URL segments and metrics. The functions are called directly with
 * hand-made JSON, so no window or site is involved. Most tests walk a table of cases, and the
 * paging and search tests reduce a page to the ids of its rows, which pins both the selection and
 * its order.
 */
#include "admin/management_rows.h"
#include "printers.h"

#include <gtest/gtest.h>

namespace admin_test {

using namespace admin;
using core::Json;

namespace {

// Ids run from 1 to count in order, so the ids on a page tell which slice was taken. A count of 0
// gives an empty array, not null.
Json numbered(int count, const char *status = "pending")
{
    Json rows = Json::array();
    for (int id = 1; id <= count; ++id)
        rows.push_back(Json{{"id", id}, {"title", "Post " + std::to_string(id)}, {"status", status}});
    return rows;
}

// Uses at(), which throws for a row without an id or one that is no object, so an entry that
// should have been dropped also fails the test here.
QList<int> ids(const Json &rows)
{
    QList<int> found;
    for (const Json &row : rows)
        found << row.at("id").get<int>();
    return found;
}

} // namespace

TEST(ManagementRows, PagesAWholeListOnTheDevice)
{
    struct Case
    {
        const char *name;
        int rows;
        int asked;
        int page;
        int pages;
        QList<int> shown;
    };
    // A page holds ten rows, so 25 rows make three pages and page 3 keeps the five left over.
    // Asking for page 7 is clamped to 3 and page 0 to 1. An empty list still counts as one page,
    // and exactly ten rows do not open a second one.
    const Case cases[] = {
        {"first of three", 25, 1, 1, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {"past the end is the last", 25, 7, 3, 3, {21, 22, 23, 24, 25}},
        {"below one is the first", 25, 0, 1, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {"empty", 0, 1, 1, 1, {}},
        {"exactly one page", 10, 2, 1, 1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ListPage page = pageList(numbered(c.rows), {}, QStringLiteral("all"), c.asked);
        EXPECT_EQ(page.page, c.page);
        EXPECT_EQ(page.totalPages, c.pages);
        EXPECT_EQ(page.total, c.rows);
        EXPECT_EQ(ids(page.rows), c.shown);
    }
}

TEST(ManagementRows, SearchesEveryMemberAndFiltersTheStatus)
{
    // The last entry is a plain string. It must be dropped before counting, which is why the total
    // below is 4 although the array holds five entries.
    Json rows = Json::array({Json{{"id", 1}, {"title", "Spring"}, {"status", "published"}},
                             Json{{"id", 2}, {"title", "x"}, {"email", "LUNA@example.com"}, {"status", "draft"}},
                             Json{{"id", 3}, {"tags", Json::array({"Lunar"})}, {"status", "published"}},
                             Json{{"id", 42}, {"title", nullptr}, {"status", "draft"}},
                             "not a row"});
    // The search text is trimmed and compared without regard to case: " Luna " finds the e-mail in
    // row 2 and "Lunar" inside the nested tag list of row 3.
    EXPECT_EQ(ids(pageList(rows, QStringLiteral(" Luna "), QStringLiteral("all"), 1).rows), (QList<int>{2, 3}));
    // Both conditions must hold. Row 2 matches the text but is a draft, so row 3 alone is left.
    EXPECT_EQ(ids(pageList(rows, QStringLiteral("luna"), QStringLiteral("published"), 1).rows), (QList<int>{3}));
    // The id is a number in the row, yet it is matched by its text form.
    EXPECT_EQ(ids(pageList(rows, QStringLiteral("42"), QStringLiteral("all"), 1).rows), (QList<int>{42}));
    // A null member has no text form to match.
    EXPECT_EQ(ids(pageList(rows, QStringLiteral("null"), QStringLiteral("all"), 1).rows), (QList<int>{}));
    EXPECT_EQ(pageList(rows, {}, QStringLiteral("all"), 1).total, 4);
}

TEST(ManagementRows, ReadsASitePagedObject)
{
    // Fractions are cut off, not rounded: 31.9 becomes 31 and 4.7 becomes 4. The page number is
    // the argument 3, as the object carries none.
    const ListPage items = pageObject(Json{{"items", numbered(2)}, {"pagination", {{"total", 31.9}, {"totalPages", 4.7}}}}, 3);
    EXPECT_EQ(ids(items.rows), (QList<int>{1, 2}));
    EXPECT_EQ(items.total, 31);
    EXPECT_EQ(items.totalPages, 4);
    EXPECT_EQ(items.page, 3);

    // A null "items" makes the rows come from "assets". Without pagination the total is the row
    // count and there is one page.
    const ListPage assets = pageObject(Json{{"items", nullptr}, {"assets", numbered(3)}}, 1);
    EXPECT_EQ(assets.total, 3);
    EXPECT_EQ(assets.totalPages, 1);

    // A page count sent by the site is capped, so 1e9 comes back as kMaxPages.
    const ListPage huge = pageObject(Json{{"items", Json::array()}, {"pagination", {{"totalPages", 1e9}}}}, 1);
    EXPECT_EQ(huge.totalPages, kMaxPages);
    EXPECT_EQ(pageObject(Json::array(), 1).total, 0);
}

TEST(ManagementRows, TitlesAndMetaLines)
{
    struct Case
    {
        const char *panel;
        Json row;
        const char *title;
    };
    // For messages a nickname that is blank after trimming is passed over, and "author_username"
    // wins over "author". An article's empty title stays empty and does not fall back to the
    // username.
    const Case cases[] = {
        {"messages", Json{{"nickname", "  "}, {"username", " sora "}}, "sora"},
        {"messages", Json{{"author_username", "kai"}, {"author", "x"}}, "kai"},
        {"messages", Json{{"id", 3}}, "访客"},
        {"articles", Json{{"title", ""}, {"username", "u"}}, ""},
        {"users", Json{{"nickname", "Mio"}, {"name", "n"}}, "Mio"},
        {"links", Json{{"name", "Friend"}}, "Friend"},
        {"attachments", Json{{"id", 7}}, "附件 7"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(rowTitle(c.row, QString::fromLatin1(c.panel)), QString::fromUtf8(c.title));
    }
    // The empty role is left out together with its separator, and the dashes of the date become
    // slashes.
    EXPECT_EQ(metaLine(Json{{"id", 5}, {"status", "draft"}, {"role", ""}, {"email", "a@b.c"}, {"created_at", "2026-03-07"}}),
              u"#5 · draft · a@b.c · 2026/03/07");
    EXPECT_EQ(deletionName(Json{{"name", "n"}, {"id", 4}}), u"n");
}

TEST(ManagementRows, IdsStayOneSegment)
{
    // A segment made up of one or two dots would be resolved as a relative path step, so its dots
    // are encoded. Dots inside a longer id such as "a..b" have no such meaning and stay.
    const std::pair<const char *, const char *> cases[] = {
        {"12", "12"}, {"a/b", "a%2Fb"}, {"x?y=1", "x%3Fy%3D1"}, {"..", "%2E%2E"}, {".", "%2E"}, {"a..b", "a..b"},
    };
    for (const auto &[id, segment] : cases)
        EXPECT_EQ(idSegment(QString::fromLatin1(id)), QString::fromLatin1(segment)) << id;
}

TEST(ManagementRows, MetricsInTheirOrderWithObjectCounts)
{
    // "todayViews" is written first but comes out second, so the order is the function's own.
    // "unknown" yields no metric, and an object of counts is shown by its "all" member, here 12.
    const QList<Metric> metrics = metricsOf(Json{{"todayViews", 3}, {"unknown", 9}, {"articles", {{"all", 12}, {"published", 10}}}});
    ASSERT_EQ(metrics.size(), 2);
    EXPECT_EQ(metrics[0], (Metric{QStringLiteral("articles"), QStringLiteral("文章"), QStringLiteral("12")}));
    EXPECT_EQ(metrics[1], (Metric{QStringLiteral("todayViews"), QStringLiteral("今日访问"), QStringLiteral("3")}));
    // Null is shown as "0", while an object without "all" gives an empty value. Both metrics are
    // still listed.
    const QList<Metric> odd = metricsOf(Json{{"users", nullptr}, {"messages", Json::object()}});
    ASSERT_EQ(odd.size(), 2);
    EXPECT_EQ(odd[0].value, u"0");
    EXPECT_EQ(odd[1].value, u"");
}

} // namespace admin_test
