/*
 * Runs tables of inputs and expected results through the rules behind the hub and the friend-link
 * pages: article paths, the choice of featured and recent articles, layout measures, form
 * validation and the lines of the link directory. No test builds a page or sends a request; each
 * passes values in and compares what comes back. The table loops attach the input to a failure, so
 * a broken row can be told from its neighbours.
 */
#include "printers.h"
#include "site_pages/friend_link_rules.h"
#include "site_pages/hub_rules.h"

#include <gtest/gtest.h>

namespace site_pages_test {

using core::Json;
using site_pages::FriendLinkApplication;

TEST(HubRulesTest, ArticlePaths)
{
    // The id may be a number or text, and each part is percent-encoded as one segment, so "x/y"
    // becomes x%2Fy and adds no level. A missing or empty slug drops its segment. Without an id,
    // or with a null one, the path falls back to "/stage" even when a slug is present.
    const struct
    {
        Json article;
        const char *path;
    } cases[] = {
        {Json{{"id", 42}, {"slug", "a b"}}, "/articles/42/a%20b"},
        {Json{{"id", 42}}, "/articles/42"},
        {Json{{"id", "42"}, {"slug", ""}}, "/articles/42"},
        {Json{{"id", "x/y"}, {"slug", "中"}}, "/articles/x%2Fy/%E4%B8%AD"},
        {Json{{"slug", "lonely"}}, "/stage"},
        {Json{{"id", nullptr}}, "/stage"},
        {Json::object(), "/stage"},
    };
    for (const auto &entry : cases)
        EXPECT_EQ(site_pages::articlePath(entry.article), QString::fromUtf8(entry.path)) << entry.article.dump();
}

TEST(HubRulesTest, FeaturedArticleIsNotRepeatedAmongTheRecentOnes)
{
    const Json latest = Json::array({Json{{"id", 1}}, Json{{"id", "2"}}, Json{{"id", 3}}, Json{{"id", 4}}});
    // The preview's article wins; the same id written as text is the same article.
    const Json preview{{"article", Json{{"id", 2}, {"title", "Featured"}}}};
    const Json featured = site_pages::featuredArticle(preview, latest);
    EXPECT_EQ(featured["title"], "Featured");
    // The featured id 2 removes the latest article "2", and the list stops at two: 1 and 3 remain,
    // and 4 is cut off.
    EXPECT_EQ(site_pages::recentArticles(latest, featured), (Json::array({Json{{"id", 1}}, Json{{"id", 3}}})));

    // Without one the first latest article is featured and the next two follow it.
    const Json fromLatest = site_pages::featuredArticle(Json{{"article", Json::object()}}, latest);
    EXPECT_EQ(fromLatest, (Json{{"id", 1}}));
    EXPECT_EQ(site_pages::recentArticles(latest, fromLatest), (Json::array({Json{{"id", "2"}}, Json{{"id", 3}}})));

    // The only latest article is the featured one: nothing remains.
    const Json single = Json::array({Json{{"id", 7}}});
    EXPECT_TRUE(site_pages::recentArticles(single, site_pages::featuredArticle(Json::object(), single)).empty());
    // With nothing to feature the result is an empty object, not null.
    EXPECT_EQ(site_pages::featuredArticle(Json::object(), Json::array()), Json::object());
}

TEST(HubRulesTest, ColumnAndHeroMeasures)
{
    // These pairs sit on either side of a limit, and the limit itself belongs to the narrow
    // layout: 600, 900 and 720 still get the smaller form.
    EXPECT_EQ(site_pages::hubSideMargin(601), 48);
    EXPECT_EQ(site_pages::hubSideMargin(600), 20);
    EXPECT_EQ(site_pages::hubPlaceColumns(901), 4);
    EXPECT_EQ(site_pages::hubPlaceColumns(900), 2);
    // Four tiles leave three gaps of 12, which is 36 in all, so each tile is 964 / 4 = 241 wide.
    EXPECT_DOUBLE_EQ(site_pages::hubTileWidth(1000, 4), (1000 - 36) / 4.0);
    EXPECT_TRUE(site_pages::hubStoriesSideBySide(721));
    EXPECT_FALSE(site_pages::hubStoriesSideBySide(720));

    using Layout = site_pages::HubHeroLayout;
    // The third number is what remains of a height once the second is taken off: 771 - 76 = 695.
    // That 771 is 94% of 820, rounded, and lies between the two limits named below.
    EXPECT_EQ(site_pages::hubHeroLayout(QSize(1280, 820)), (Layout{false, 76, 771 - 76, 52, 61, 3}));
    // Tall windows stop at 850, short ones at 700; the title at 46 and 72.
    EXPECT_EQ(site_pages::hubHeroLayout(QSize(700, 600)), (Layout{false, 58, 700 - 58, 32, 46, 3}));
    EXPECT_EQ(site_pages::hubHeroLayout(QSize(2000, 1200)), (Layout{false, 76, 850 - 76, 82, 72, 3}));
    // At 600 wide the flag turns on, the same limit as for the side margin. The height is then 780
    // although the window is 900 tall, so the narrow form does not follow the 850 limit.
    EXPECT_EQ(site_pages::hubHeroLayout(QSize(600, 900)), (Layout{true, 58, 780 - 58, 20, 42, 2}));

    EXPECT_EQ(site_pages::hubSeasonLabel(core::SiteSeason::Autumn, QStringLiteral("en")), QStringLiteral("AUTUMN"));
    EXPECT_EQ(site_pages::hubSeasonLabel(core::SiteSeason::Winter, QStringLiteral("ja")), QStringLiteral("冬日灯火"));
    // An empty language code still gets a label, the Chinese one.
    EXPECT_EQ(site_pages::hubSeasonLabel(core::SiteSeason::Summer, QString()), QStringLiteral("夏夜晚风"));
}

TEST(FriendLinkRulesTest, Validation)
{
    // Each field has a single message whatever rule was broken, so the texts are named once and
    // reused in the table.
    const QString name = QStringLiteral("站点名称需为 2-40 个字符");
    const QString description = QStringLiteral("站点简介需为 6-160 个字符");
    const QString note = QStringLiteral("补充说明格式无效或超过 300 个字符");
    const QString url = QStringLiteral("请填写有效的 HTTP(S) 站点地址");
    const QString avatar = QStringLiteral("头像链接必须是有效的 HTTPS 地址");
    const QString backlink = QStringLiteral("回链地址格式无效");
    // The address before the filling is 20 characters long, which makes the total exactly 2048,
    // the longest accepted. One more character must be refused.
    const QString longAddress = QStringLiteral("https://example.com/") + QString(2048 - 20, u'a');
    ASSERT_EQ(longAddress.size(), 2048);
    // An empty message marks a valid value. Lengths are taken after trimming and collapsing
    // spaces: "a   b" counts three, while "  a  " counts one and fails. Both ends of the ranges
    // are tried, such as 40 against 41 for a name and six characters against five for a
    // description. Control characters and angle brackets are refused. The site address is required
    // and may not carry user details. The other two may be empty, and the avatar alone insists on
    // HTTPS.
    const struct
    {
        const char *field;
        QString value;
        QString message;
    } cases[] = {
        {"name", QStringLiteral("a"), name},
        {"name", QStringLiteral("ab"), {}},
        {"name", QStringLiteral("a   b"), {}},
        {"name", QStringLiteral("  a  "), name},
        {"name", QString(40, u'x'), {}},
        {"name", QString(41, u'x'), name},
        // A character beyond the basic plane counts two.
        {"name", QString(39, u'x') + QStringLiteral("😀"), name},
        {"name", QStringLiteral("a\u0001b"), name},
        {"name", QStringLiteral("a>b"), name},
        {"description", QStringLiteral("six ch"), {}},
        {"description", QStringLiteral("a <b> site"), description},
        {"description", QStringLiteral("short"), description},
        {"note", QString(), {}},
        {"note", QStringLiteral(" \n "), {}},
        {"note", QString(300, u'n'), {}},
        {"note", QString(301, u'n'), note},
        {"url", QString(), url},
        {"url", QStringLiteral("ftp://example.com"), url},
        {"url", QStringLiteral("https://user@example.com"), url},
        {"url", QStringLiteral("https://user:pw@example.com/"), url},
        {"url", QStringLiteral("example.com"), url},
        {"url", QStringLiteral(" http://example.com "), {}},
        {"url", longAddress, {}},
        {"url", longAddress + u'a', url},
        {"url", QStringLiteral("https://exa mple.com"), url},
        {"avatar_url", QString(), {}},
        {"avatar_url", QStringLiteral("http://example.com/a.png"), avatar},
        {"avatar_url", QStringLiteral("https://example.com/a.png"), {}},
        {"backlink_url", QStringLiteral("http://example.com/links"), {}},
        {"backlink_url", QStringLiteral("https:///links"), backlink},
        {"backlink_url", QStringLiteral("/links"), backlink},
        {"backlink_url", longAddress + u'a', backlink},
    };
    for (const auto &entry : cases) {
        // Cut to 60 characters, because some of the addresses run past 2000 and would flood the
        // output.
        SCOPED_TRACE(std::string(entry.field) + " " + entry.value.left(60).toStdString());
        // A valid value returns no message. Turning that into an empty string lets it be compared
        // with the table's empty entries.
        EXPECT_EQ(FriendLinkApplication::validate(QString::fromLatin1(entry.field), entry.value).value_or(QString()),
                  entry.message);
    }
}

TEST(FriendLinkRulesTest, BodyNormalisesTextsAndKeepsTheFieldOrder)
{
    // Runs of spaces, tabs and line breaks become one ordinary space and the ends are stripped,
    // wide and no-break spaces included. U+FEFF needs handling of its own, since Qt's trimmed()
    // does not regard it as a space.
    EXPECT_EQ(FriendLinkApplication::normalizeText(QStringLiteral("\u3000a \t\n b\u00a0\ufeff")), QStringLiteral("a b"));
    // The input has its keys in another order, lacks two fields and carries one unknown. The
    // result keeps the form's six fields, fills the absent ones with empty text, drops "extra" and
    // trims the address.
    const Json body = FriendLinkApplication::body(
        Json{{"url", " https://example.com "}, {"name", "a   b"}, {"note", ""}, {"description", "line\none"}, {"extra", "x"}});
    // The expected text is parsed and dumped again, so both sides are written by the same
    // serialiser and cannot differ in formatting alone.
    EXPECT_EQ(body.dump(), Json::parse(R"({"name":"a b","description":"line one","note":"","url":"https://example.com",)"
                                       R"("avatar_url":"","backlink_url":""})")
                               .dump());
}

TEST(FriendLinkRulesTest, DirectoryColumnsAndLines)
{
    // A width of 0 still gives one column, so a card width worked out from the count never divides
    // by zero.
    const std::pair<double, int> widths[] = {{700, 1}, {720, 2}, {1280, 3}, {2000, 3}, {0, 1}};
    for (const auto &[width, columns] : widths)
        EXPECT_EQ(site_pages::friendLinkColumns(width), columns) << width;
    // Three cards leave two gaps of 16, so each is 1248 / 3 = 416 wide.
    EXPECT_DOUBLE_EQ(site_pages::friendLinkCardWidth(1280, 3), (1280 - 32) / 3.0);

    // The time is added only when it is a number above zero: 0, -4 and the text "300" are left
    // out. An offline site shows none even with 300 recorded. An unknown status reads as waiting
    // for a check but keeps its time.
    const struct
    {
        Json record;
        const char *line;
    } monitors[] = {
        {Json{{"monitor_status", "online"}, {"response_time_ms", 120}}, "在线 · 120ms"},
        {Json{{"monitor_status", "slow"}, {"response_time_ms", 0}}, "响应较慢"},
        {Json{{"monitor_status", "restricted"}, {"response_time_ms", -4}}, "访问受限"},
        {Json{{"monitor_status", "offline"}, {"response_time_ms", 300}}, "暂时离线"},
        {Json{{"monitor_status", "online"}, {"response_time_ms", "300"}}, "在线"},
        {Json{{"monitor_status", "maintenance"}, {"response_time_ms", 80}}, "等待检测 · 80ms"},
        {Json::object(), "等待检测"},
    };
    for (const auto &entry : monitors)
        EXPECT_EQ(site_pages::friendLinkMonitor(entry.record), QString::fromUtf8(entry.line)) << entry.record.dump();

    // The number 1 and true both count as found, the text "true" does not. Only the start is
    // compared, because the rest of the line gives the time of the check and these records carry
    // none.
    EXPECT_TRUE(site_pages::friendLinkBacklink(Json{{"has_backlink", 1}}).startsWith(QStringLiteral("已发现回链 · 检测于 ")));
    EXPECT_TRUE(site_pages::friendLinkBacklink(Json{{"has_backlink", true}}).startsWith(QStringLiteral("已发现回链")));
    EXPECT_TRUE(site_pages::friendLinkBacklink(Json{{"has_backlink", "true"}}).startsWith(QStringLiteral("未发现回链")));
    EXPECT_EQ(site_pages::friendLinkVisitLabel(Json{{"url", "https://friend.example/x"}}), QStringLiteral("friend.example"));
    // An address without a usable host falls back to a general label, so the link is never left
    // blank.
    EXPECT_EQ(site_pages::friendLinkVisitLabel(Json{{"url", "not a link"}}), QStringLiteral("访问站点"));
    EXPECT_EQ(site_pages::friendLinkStatusText(QStringLiteral("rejected")), QStringLiteral("未通过"));
    // An unknown status is shown as it came, so a new one from the site stays visible.
    EXPECT_EQ(site_pages::friendLinkStatusText(QStringLiteral("paused")), QStringLiteral("paused"));
}

} // namespace site_pages_test
