/*
 * Pins how a path string is read into a location and a route query, and how a path back to the
 * stage list is written. Table rows go through SitePageLocation::of first, and SiteRouteQuery::of
 * or articleReturnPath then works on that location. No site, window or shared state is involved,
 * so the order of the tests does not matter.
 */
#include "community/site/site_page_route.h"
#include "printers.h"

#include <gtest/gtest.h>

namespace community_site_test {
namespace {

using community::SitePageLocation;
using community::SiteRouteQuery;

TEST(SiteRouteQuery, ReadsStageFiltersAndSearchText)
{
    struct Case
    {
        const char *path;
        QString search;
        QString sort;
        QString category;
        int page;
    };
    // A zero or unreadable page becomes 1 and a huge one stops at 99999. An unknown sort falls
    // back to latest, and the category "all" reads as none. In "a+b%2Bc" the bare plus is a blank
    // and %2B a real plus.
    const Case cases[] = {
        {"/stage?page=0", "", "latest", "", 1},
        {"/stage?page=abc", "", "latest", "", 1},
        {"/stage?page=250000", "", "latest", "", 99999},
        {"/stage?page=7&sort=daily&category=notes", "", "daily", "notes", 7},
        {"/stage?category=all&sort=x", "", "latest", "", 1},
        {"/stage?sort=featured&q=a+b%2Bc", "a b+c", "featured", "", 1},
        {"/plaza?topic=%E8%8C%B6%E4%BC%9A&q=ignored", "#茶会", "latest", "", 1},
        {"/plaza?q=hello", "hello", "latest", "", 1},
        // Only the stage reads its order and page.
        {"/notifications?page=4&sort=daily", "", "latest", "", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        const SiteRouteQuery query = SiteRouteQuery::of(SitePageLocation::of(QString::fromUtf8(c.path)));
        EXPECT_EQ(query.search, c.search);
        EXPECT_EQ(query.sort, c.sort);
        EXPECT_EQ(query.category, c.category);
        EXPECT_EQ(query.page, c.page);
    }
}

TEST(SiteRouteQuery, ArticleReturnPathKeepsOnlyAStageListItCanTrust)
{
    const QString longCategory(41, u'c');
    const QString longSearch(121, u's');
    struct Case
    {
        QString from;
        QString expected;
    };
    // The value of from is decoded and then read as a path of its own. Whatever is not a local
    // /stage path gives plain /stage, and kept values are normalised: page=1 is left out, 250000
    // comes back as 99999.
    const Case cases[] = {
        {"", "/stage"},
        {"https%3A%2F%2Fevil.example%2Fstage", "/stage"},
        {"%2F%2Fevil.example%2Fstage%3Fsort%3Ddaily", "/stage"},
        {"%2Fplaza%3Fq%3Dx", "/stage"},
        {"%2Fstage%3Fsort%3Ddaily%26page%3D3%26q%3Dtea", "/stage?sort=daily&page=3&q=tea"},
        {"%2Fstage%3Fsort%3Dweird%26page%3D1", "/stage"},
        {"%2Fstage%3Fpage%3D250000", "/stage?page=99999"},
        {"%2Fstage%3Fcategory%3D" + longCategory, "/stage?category=" + longCategory.left(40)},
        {"%2Fstage%3Fq%3D" + longSearch, "/stage?q=" + longSearch.left(120)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.from.toStdString());
        const QString path = QStringLiteral("/articles/12?from=") + c.from;
        EXPECT_EQ(community::articleReturnPath(SitePageLocation::of(path)), c.expected);
    }
}

TEST(SiteRouteQuery, StageReturnPathNamesOnlyWhatIsNotTheDefault)
{
    EXPECT_EQ(community::stageReturnPath("latest", 1, "", "  "), u"/stage");
    // Outer blanks of the search are trimmed; the inner one is written as a plus.
    EXPECT_EQ(community::stageReturnPath("featured", 3, "随笔", " 茶 会 "),
              u"/stage?sort=featured&page=3&category=%E9%9A%8F%E7%AC%94&q=%E8%8C%B6+%E4%BC%9A");
}

TEST(SitePageLocation, ReadsArticleAndAnchor)
{
    // The escaped question mark belongs to the id and starts no query.
    const SitePageLocation article = SitePageLocation::of("/articles/x%3Fy/slug#comment-5");
    EXPECT_TRUE(article.article());
    EXPECT_EQ(article.articleId(), u"x?y");
    EXPECT_EQ(article.fragment, u"comment-5");
    EXPECT_EQ(article.title(), u"文章阅读");

    const SitePageLocation plaza = SitePageLocation::of("/plaza?q=x#msg-1", QStringLiteral("msg-9"));
    // The second argument replaces the fragment that the path brought along.
    EXPECT_EQ(plaza.pagePath, u"/plaza?q=x#msg-9");
    EXPECT_EQ(plaza.route, u"/plaza");
    EXPECT_FALSE(plaza.privatePage());
    EXPECT_TRUE(SitePageLocation::of("/growth").privatePage());
    EXPECT_EQ(SitePageLocation::of("/growth").title(), u"zu成长");
}

} // namespace
} // namespace community_site_test
