#include "failure_text.h"
#include "site_shell/message_threads.h"
#include "site_shell/plain_text.h"
#include "site_shell/site_destinations.h"
#include "site_shell/site_json.h"
#include "site_shell/site_links.h"
#include "site_shell_fixture.h"

using core::Json;
using site_shell_test::u8;

namespace {

TEST(SiteJsonTest, MapsAndRowsAreFreshCopies)
{
    for (const char *other : {"[1]", R"("x")", "null", "3"})
        EXPECT_EQ(site_shell::mapOf(Json::parse(other)), Json::object()) << other;
    const Json input = Json::parse(R"({"b":1,"a":{"n":1}})");
    Json copy = site_shell::mapOf(input);
    EXPECT_EQ(copy.dump(), input.dump()) << "member order kept";
    copy["b"] = 2;
    copy["a"]["n"] = 2;
    EXPECT_EQ(input, Json::parse(R"({"b":1,"a":{"n":1}})"));

    const Json rows = site_shell::rowsOf(Json::parse(R"([1, {"a": 2}, "x", null, {"b": 3}, [4]])"));
    EXPECT_EQ(rows, Json::parse(R"([{"a": 2}, {"b": 3}])"));
    EXPECT_EQ(site_shell::rowsOf(Json::parse(R"({"a": 2})")), Json::array());
}

TEST(SiteJsonTest, TextOfUsesTheScalarTextForms)
{
    const Json row = Json::parse(R"({"i": 3, "r": 3.5, "w": 3.0, "n": null, "t": true, "s": "x", "l": [1, "a"]})");
    const struct { const char *key; const char *fallback; const char *expected; } cases[] = {
        {"i", "", "3"}, {"r", "", "3.5"}, {"w", "", "3.0"}, {"t", "", "true"}, {"s", "", "x"},
        {"l", "", R"([1,"a"])"}, {"n", "无", "无"}, {"missing", "无", "无"}, {"missing", "", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(site_shell::textOf(row, c.key, u8(c.fallback)), u8(c.expected)) << c.key;
}

TEST(SiteJsonTest, DateTextShowsTheLocalCalendarDate)
{
    const QTimeZone utc8(8 * 3600);
    const QTimeZone utcMinus5(-5 * 3600);
    const struct { Json value; const QTimeZone *zone; const char *expected; } cases[] = {
        {0, &utc8, "1970/01/01"},
        {-1.9, &utcMinus5, "1969/12/31"},
        {1772926200000, &utc8, "2026/03/08"},
        {1772926200000.7, &utcMinus5, "2026/03/07"},
        {"2026-03-07T23:30:00Z", &utc8, "2026/03/08"},
        {"2026-03-07T23:30:00Z", &utcMinus5, "2026/03/07"},
        {"2026-03-07", &utc8, "2026/03/07"},
        {"2026-03-07", &utcMinus5, "2026/03/07"},
        {"20260307T233000Z", &utc8, "2026/03/08"},
        {"20260307", &utcMinus5, "2026/03/07"},
        {"2026-03-07 23:30", &utc8, "2026/03/07"},
        {"2026-03-07T20:00:00-05:00", &utc8, "2026/03/08"},
        {"2026-03-07T20:00:00+0800", &utcMinus5, "2026/03/07"},
        {"2026-03-07T01:00:00.123+09:00", &utc8, "2026/03/07"},
        {"0987-01-02", &utc8, "987/01/02"},
        {"2026-02-30", &utc8, ""},
        {"yesterday", &utc8, ""},
        {"", &utc8, ""},
        {true, &utc8, ""},
        {nullptr, &utc8, ""},
        {Json::array({2026}), &utc8, ""},
        {1e300, &utc8, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(site_shell::dateText(c.value, *c.zone), u8(c.expected)) << c.value.dump();
}

TEST(SiteJsonTest, PlainTextJoinsTextNodesOnly)
{
    const struct { const char *html; const char *expected; } cases[] = {
        {"<p>a</p><p>b</p>", "ab"},
        {"x &amp; y &lt;3 &#x1F600; &nbsp;", "x & y <3 😀 \u00a0"},
        {"<div>one<br>two<!-- note --></div>", "onetwo"},
        {"<td>cell</td><li>item", "cellitem"},
        {"plain", "plain"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(site_shell::plainText(u8(c.html)), u8(c.expected)) << c.html;
    EXPECT_EQ(site_shell::plainText(QString(20000, u'<').replace(0, 1, u'a')).left(1), QStringLiteral("a"));
    QString deep;
    for (int i = 0; i < 5000; ++i)
        deep += QStringLiteral("<span>");
    EXPECT_EQ(site_shell::plainText(deep + QStringLiteral("z")), QStringLiteral("z"));
}

QStringList ids(const Json &rows)
{
    QStringList out;
    for (const Json &row : rows)
        out << core::jsonScalarText(core::jsonMember(row, "id"));
    return out;
}

TEST(SiteJsonTest, MessageThreadsFoldRepliesFlatUnderTheirRoot)
{
    const Json threads = site_shell::messageThreads(Json::parse(R"([
        {"id": 1, "replies": [9]},
        {"id": 2, "parent_id": 1, "created_at": "b"},
        {"id": 3, "parent_id": 2, "created_at": "a"},
        {"id": 4, "parent_id": 9}
    ])"));
    ASSERT_EQ(ids(threads), QStringList{"1"});
    EXPECT_EQ(ids(threads[0]["replies"]), (QStringList{"3", "2"}));
    EXPECT_EQ(threads[0]["replies"][0]["replies"], Json::array());

    const struct { const char *rows; const char *roots; const char *repliesOfFirst; } cases[] = {
        // The text "0" is a parent id; only a row with the id "0" keeps it.
        {R"([{"id": 1, "parent_id": "0"}, {"id": 2, "parent_id": 0}, {"id": 3, "parent_id": ""}])", "2,3", ""},
        {R"([{"id": "0"}, {"id": 1, "parent_id": "0"}])", "0", "1"},
        // Cycles, a row naming itself, and a missing id (read as "null").
        {R"([{"id": 1, "parent_id": 2}, {"id": 2, "parent_id": 1}, {"id": 3, "parent_id": 3}, {"id": 4}])", "4", ""},
        {R"([{"parent_id": 5, "created_at": "1"}, {"id": 5}, {"id": 6, "parent_id": "null", "created_at": "2"}])", "5", ",6"},
        // A later row with the same id replaces the earlier one in its place.
        {R"([{"id": 1, "v": "old"}, {"id": 2}, {"id": 1, "v": "new", "parent_id": 2}])", "2", "1"},
        // Missing times sort as "null"; times compare as text.
        {R"([{"id": "r"}, {"id": "x", "parent_id": "r"}, {"id": "y", "parent_id": "r", "created_at": "2026"},
             {"id": "z", "parent_id": "r", "created_at": "o"}])", "r", "y,x,z"},
        {R"([1, "x", null])", "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rows);
        const Json result = site_shell::messageThreads(Json::parse(c.rows));
        EXPECT_EQ(ids(result).join(u','), QString::fromLatin1(c.roots));
        if (!result.empty()) {
            EXPECT_EQ(ids(result[0]["replies"]).join(u','), QString::fromLatin1(c.repliesOfFirst));
        }
    }
}

TEST(SiteJsonTest, OpenSiteLinkHandsOnlyWebAddressesToTheLauncher)
{
    site_shell_test::SiteScopes scopes;
    QObject view;
    scopes.installOn(&view);
    const QString site = QStringLiteral("https://orvessa.example/base/");
    const struct { const char *link; bool opened; const char *address; } cases[] = {
        {"/plaza", true, "https://orvessa.example/plaza"},
        {"wiki?q=1#top", true, "https://orvessa.example/base/wiki?q=1#top"},
        {"http://other.example/x", true, "http://other.example/x"},
        {"ftp://orvessa.example/file", false, nullptr},
        {"mailto:someone@orvessa.example", false, nullptr},
        {"https://user@orvessa.example/plaza", false, nullptr},
        {"https://user:secret@other.example/", false, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.link);
        scopes.launcher->opened.clear();
        EXPECT_EQ(test_support::waitFor(site_shell::openSiteLink(&view, site, QString::fromLatin1(c.link))), c.opened);
        if (c.address)
            EXPECT_EQ(scopes.launcher->opened, QList<QUrl>{QUrl(QString::fromLatin1(c.address))});
        else
            EXPECT_TRUE(scopes.launcher->opened.isEmpty());
    }

    scopes.launcher->accepts = false;
    EXPECT_FALSE(test_support::waitFor(site_shell::openSiteLink(&view, site, QStringLiteral("/plaza"))));
    QObject outside;
    EXPECT_FALSE(test_support::waitFor(site_shell::openSiteLink(&outside, site, QStringLiteral("/plaza"))));
    EXPECT_EQ(test_support::failureText(site_shell::openSiteLink(&view, QStringLiteral("http://remote.example"), QStringLiteral("/plaza"))),
              u8("FormatError: HTTP 仅用于本机开发；远程服务请使用 HTTPS"));
}

TEST(SiteJsonTest, DestinationLabelsFollowTheLanguage)
{
    site_shell_test::SiteScopes scopes;
    QObject view;
    scopes.installOn(&view);
    const struct { const char *path; const char *zh; const char *en; const char *ja; } cases[] = {
        {"/chatroom", "汐珀聊天室", "Rodu Ziro", "汐琥チャット"},
        {"/pixel", "像素工坊", "Pixel Workshop", "ピクセル工房"},
        {"/download", "下载", "Download", "ダウンロード"},
        {"/admin/drift", "来信审核", "来信审核", "来信审核"},
        {"/nowhere", "/nowhere", "/nowhere", "/nowhere"},
    };
    for (const char *language : {"zh", "en", "ja"}) {
        scopes.setLanguage(language);
        for (const auto &c : cases) {
            const char *expected = language[0] == 'z' ? c.zh : language[0] == 'e' ? c.en : c.ja;
            EXPECT_EQ(site_shell::siteDestinationLabel(&view, QString::fromLatin1(c.path)), u8(expected))
                << language << ' ' << c.path;
        }
    }
    QObject outside;
    EXPECT_EQ(site_shell::channelTitle(&outside), u8("汐珀聊天室"));
    EXPECT_EQ(site_shell::sitePathTitles().size(), 26);
}

} // namespace
