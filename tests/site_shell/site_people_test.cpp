/*
 * Exercises avatars, public user levels and the level badge of the site shell. The avatar tests
 * feed pictures as data addresses or from two loopback servers, so a request to the site's own
 * origin can be told apart from one to a foreign origin. The level tests run one cache against a
 * fake clock and two more servers; the cache asks a lambda for the current site, so a test moves
 * to another site by assigning siteUrl. The badge tests need no server and compare what the widget
 * reports for a level and a language.
 */
#include "core/site/site_client.h"
#include "fake_clock.h"
#include "failure_text.h"
#include "loopback_http_server.h"
#include "site_shell/native_public_user_levels.h"
#include "site_shell/native_user_level_badge.h"
#include "site_shell/site_avatar.h"
#include "site_shell_fixture.h"

#include <QBuffer>
#include <QSignalSpy>

using core::Json;
using site_shell_test::u8;
using test_support::ScriptedResponse;

namespace {

// The picture is one flat colour because the tests look at dimensions and not at content; the size
// passed in is what the scaling checks work from.
QByteArray png(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(0x30, 0x90, 0x60));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QString dataAddress(const QByteArray &bytes)
{
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(bytes.toBase64());
}

// A first letter can span several code points: the thumb carries a skin tone, the family is joined
// from three people, and the accent follows its e as a separate character. Cutting after one QChar
// or one code point would break these. An empty name still gives a character to show.
TEST(SiteAvatarTest, FallsBackToTheFirstGraphemeOfTheName)
{
    const struct { const char *name; const char *shown; } cases[] = {
        {"", "月"},
        {"Alice", "A"},
        {"😀 smile", "😀"},
        {"👍🏽 thumbs", "👍🏽"},
        {"👩‍👩‍👧 family", "👩‍👩‍👧"},
        {"e\u0301cole", "e\u0301"},
        {"汐珀", "汐"},
    };
    site_shell::SiteAvatar avatar(40);
    for (const auto &c : cases) {
        avatar.setName(u8(c.name));
        EXPECT_EQ(avatar.fallbackText(), u8(c.shown)) << c.name;
    }
}

// The picture is fitted into the avatar's edge with its proportions kept: 1000 x 500 in an avatar
// of 40 becomes 40 x 20, while 10 x 12 already fits and stays as it is.
TEST(SiteAvatarTest, DecodesDataAddressesWithinTheShownSize)
{
    site_shell::SiteAvatar avatar(40);
    avatar.setUrl(dataAddress(png(QSize(1000, 500))));
    EXPECT_TRUE(avatar.showsPicture());
    EXPECT_EQ(avatar.pictureSize(), QSize(40, 20));
    avatar.setUrl(dataAddress(png(QSize(10, 12))));
    EXPECT_EQ(avatar.pictureSize(), QSize(10, 12)) << "never enlarged";

    // Covers text that is not base64, an empty payload and a payload that yields no picture. The
    // avatar still holds the 10 x 12 picture when the loop starts, so a bad address must also
    // clear what was shown before.
    for (const char *bad : {"data:image/png;base64,@@not base64@@", "data:image/png;base64,", "data:image/png;base64,aGVsbG8="}) {
        avatar.setUrl(QString::fromLatin1(bad));
        EXPECT_FALSE(avatar.showsPicture()) << bad;
    }
    // The decode edge stops at 512 however large the avatar is, which bounds the memory of a
    // decoded picture: 900 x 900 comes out as 512 x 512 although 2000 would have room for it.
    site_shell::SiteAvatar large(2000);
    EXPECT_EQ(large.decodeEdge(), 512);
    large.setUrl(dataAddress(png(QSize(900, 900))));
    EXPECT_EQ(large.pictureSize(), QSize(512, 512));
}

// The two servers listen on different ports, which is enough to make them different origins. Both
// serve their pictures from the constructor on, and the avatars of a test share one loader.
class SiteAvatarDownloadTest : public ::testing::Test
{
protected:
    test_support::LoopbackHttpServer site;
    test_support::LoopbackHttpServer elsewhere;
    site_shell::SiteImageLoader loader;
    const site_shell::HeaderList cookie = {{"Cookie", "session=s1"}};

    SiteAvatarDownloadTest()
    {
        site.respond("GET", "/avatars/a.png", ScriptedResponse(200).header("Content-Type", "image/png").body(png(QSize(64, 64))));
        elsewhere.respond("GET", "/b.png", ScriptedResponse(200).header("Content-Type", "image/png").body(png(QSize(30, 60))));
        site.respond("GET", "/missing.png", ScriptedResponse::text(404, "no"));
    }

    // Loader, headers and site are set before the address, because setting the address is what
    // starts the load and a relative one needs the site. wait() counts a signal that comes while
    // it runs, so the picture has to settle from the event loop and not inside setUrl().
    void show(site_shell::SiteAvatar &avatar, const QString &url)
    {
        QSignalSpy settled(&avatar, &site_shell::SiteAvatar::pictureSettled);
        avatar.setLoader(&loader);
        avatar.setHeaders(cookie);
        avatar.setSiteUrl(site.origin());
        avatar.setUrl(url);
        ASSERT_TRUE(settled.wait(5000));
    }
};

// The relative address is resolved against the site and its request carries the cookie; the
// absolute one leads to the other server and must not. The sizes check scaling on the way: 64 x 64
// becomes 32 x 32, and 30 x 60 becomes 16 x 32.
TEST_F(SiteAvatarDownloadTest, SendsTheCookieOnlyToTheSiteOrigin)
{
    site_shell::SiteAvatar own(32);
    show(own, QStringLiteral("/avatars/a.png"));
    EXPECT_TRUE(own.showsPicture());
    EXPECT_EQ(own.pictureSize(), QSize(32, 32));
    ASSERT_EQ(site.requests().size(), 1);
    EXPECT_EQ(site.requests()[0].header("Cookie"), QByteArray("session=s1"));

    site_shell::SiteAvatar other(32);
    show(other, elsewhere.url(QStringLiteral("/b.png")).toString());
    EXPECT_EQ(other.pictureSize(), QSize(16, 32));
    ASSERT_EQ(elsewhere.requests().size(), 1);
    EXPECT_TRUE(elsewhere.requests()[0].header("Cookie").isNull());
    EXPECT_FALSE(elsewhere.requests()[0].headerNames().contains("cookie"));

    // A 404 settles as well, so show() does not run into its timeout. No name was set, hence the
    // character for an empty name.
    site_shell::SiteAvatar missing(32);
    show(missing, QStringLiteral("/missing.png"));
    EXPECT_FALSE(missing.showsPicture());
    EXPECT_EQ(missing.fallbackText(), u8("月"));
}

// The first case is refused for its site, which is plain HTTP on a host that is not local; the
// other two for the scheme of the picture address. setUrl() is followed by no wait, so the closing
// 100 ms give a request sent by mistake time to arrive.
TEST_F(SiteAvatarDownloadTest, RefusedAddressesKeepTheLetterWithoutARequest)
{
    const struct { QString siteUrl; QString url; } cases[] = {
        {QStringLiteral("http://remote.example"), QStringLiteral("/avatars/a.png")},
        {site.origin(), QStringLiteral("ftp://files.example/a.png")},
        {site.origin(), QStringLiteral("javascript:alert(1)")},
    };
    for (const auto &c : cases) {
        site_shell::SiteAvatar avatar(32);
        avatar.setLoader(&loader);
        avatar.setSiteUrl(c.siteUrl);
        avatar.setUrl(c.url);
        EXPECT_FALSE(avatar.showsPicture()) << c.url.toStdString();
    }
    EXPECT_FALSE(site.waitForRequests(1, 100));
}

// Members are built in the order written: siteUrl needs site, and levels needs client, clock and
// siteUrl, so levels must stay last. It is also destroyed first, while the things it was built
// from still exist.
class PublicUserLevelsTest : public ::testing::Test
{
protected:
    test_support::LoopbackHttpServer site;
    test_support::LoopbackHttpServer otherSite;
    core::SiteClient client;
    test_support::FakeClock clock;
    QString siteUrl = site.origin();
    site_shell::NativePublicUserLevels levels{client, [this] { return siteUrl; }, clock};

    static ScriptedResponse answer(const QByteArray &data)
    {
        return ScriptedResponse::json(200, QByteArray(R"({"success":true,"data":)") + data + "}");
    }

    // Runs a load to its end. Tests that need two loads in flight, or want to look at a failure,
    // call levels.hydrate() themselves and keep the task.
    void hydrate(QList<Json> ids) { test_support::waitFor(levels.hydrate(std::move(ids))); }
};

// Of the seven ids two remain: " abc " is trimmed and falls together with "abc", and the number 42
// counts as "42". The one with a slash, the null, the empty one and the one of 65 characters are
// dropped. Sorted as text they give 42,abc with the comma percent-encoded. An id without a known
// level reads as 1.
TEST_F(PublicUserLevelsTest, RequestsValidIdsOnceSortedAndCapped)
{
    site.respond("GET", "/api/growth/public", answer(R"([{"userId": "42", "level": 4}, {"userId": " abc ", "level": 6}])"));
    hydrate({" abc ", "abc", "a/b", 42, nullptr, "", QString(65, u'x').toStdString()});
    ASSERT_EQ(site.requests().size(), 1);
    EXPECT_EQ(site.requests()[0].target, QByteArray("/api/growth/public?ids=42%2Cabc"));
    EXPECT_EQ(levels.level(42), 4);
    EXPECT_EQ(levels.level("abc"), 6);
    EXPECT_EQ(levels.level("never"), 1);

    QList<Json> many;
    for (int i = 0; i < 70; ++i)
        many.append(QStringLiteral("u%1").arg(i, 2, 10, QLatin1Char('0')).toStdString());
    // Reversed, the list runs from u69 down to u00. The cap of 60 takes the first ones in the
    // caller's order, u69 to u10, and the sort comes after it; sorting first would have asked for
    // u00 to u59.
    std::reverse(many.begin(), many.end());
    hydrate(many);
    const QByteArray query = QByteArray::fromPercentEncoding(site.requests().constLast().query());
    const QList<QByteArray> asked = query.mid(query.indexOf('=') + 1).split(',');
    EXPECT_EQ(asked.size(), 60);
    EXPECT_EQ(asked.constFirst(), QByteArray("u10"));
    EXPECT_EQ(asked.constLast(), QByteArray("u69"));
}

TEST_F(PublicUserLevelsTest, SharesALoadAndKeepsLevelsForFiveMinutes)
{
    // The delay keeps the first load in flight while the second is started. The second names the
    // same ids in another order and still joins the first, so one request answers both.
    site.respond("GET", "/api/growth/public", answer(R"([{"userId": "a", "level": 2}, {"userId": "b", "level": 3}])").headDelay(100));
    auto first = levels.hydrate({"a", "b"});
    auto second = levels.hydrate({"b", "a"});
    test_support::waitFor(std::move(first));
    test_support::waitFor(std::move(second));
    EXPECT_EQ(site.requests().size(), 1);

    // After exactly 300 s the levels are still fresh, and one second later they are not. The third
    // hydrate therefore asks for all three ids, which renews a and b.
    clock.advanceMilliseconds(300'000);
    hydrate({"a", "b"});
    EXPECT_EQ(site.requests().size(), 1);
    clock.advanceMilliseconds(1'000);
    hydrate({"a", "b", "c"});
    EXPECT_EQ(site.requests().size(), 2);
    // "c" was not in the answer: asked for again next time, the others are fresh.
    hydrate({"a", "b", "c"});
    EXPECT_EQ(site.requests().constLast().target, QByteArray("/api/growth/public?ids=c"));
}

// A number in a string counts, fractions are cut off (3.9 gives 3), and the result is held between
// 1 and 9, so 12 gives 9 and -3.5 gives 1. Unreadable or absent levels give 1. An id that was not
// asked for, such as zz, is not stored, and entries that are no objects do not spoil the rest.
TEST_F(PublicUserLevelsTest, ReadsLevelsLeniently)
{
    site.respond("GET", "/api/growth/public", answer(R"([
        {"userId": "a", "level": "7"}, {"userId": "b", "level": 3.9}, {"userId": "c", "level": "junk"},
        {"userId": "d", "level": 12}, {"userId": "e", "level": 0}, {"userId": "f"}, {"userId": "g", "level": -3.5},
        {"userId": "zz", "level": 5}, "x", null])"));
    hydrate({"a", "b", "c", "d", "e", "f", "g"});
    const struct { const char *id; int level; } cases[] = {
        {"a", 7}, {"b", 3}, {"c", 1}, {"d", 9}, {"e", 1}, {"f", 1}, {"g", 1}, {"zz", 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(levels.level(c.id), c.level) << c.id;
}

TEST_F(PublicUserLevelsTest, AnotherOriginEmptiesTheCacheAndDropsLateAnswers)
{
    site.respond("GET", "/api/growth/public", answer(R"([{"userId": "a", "level": 5}])"));
    otherSite.respond("GET", "/api/growth/public", answer(R"([{"userId": "a", "level": 8}])").headDelay(100));
    hydrate({"a"});
    EXPECT_EQ(levels.level("a"), 5);

    siteUrl = otherSite.origin();
    auto moving = levels.hydrate({"a"});
    EXPECT_EQ(levels.level("a"), 1) << "the old site's levels are gone";
    // Going back before the delayed answer arrives makes it an answer for a site that is no longer
    // current. Storing it would show level 8 from the other site under the first one.
    siteUrl = site.origin();
    test_support::waitFor(std::move(moving));
    EXPECT_EQ(levels.level("a"), 1) << "an answer for the site left behind is ignored";

    hydrate({"a"});
    EXPECT_EQ(levels.level("a"), 5);
}

// Both callers share one load, so its failure must reach both tasks. With status 200 and success
// false the text is a fixed one; with 503 the status and the server's own message appear. A
// failure is not remembered: the next hydrate asks again and gets level 5.
TEST_F(PublicUserLevelsTest, FailuresReachEveryWaitingCaller)
{
    const struct { const char *id; ScriptedResponse response; const char *failure; } cases[] = {
        {"a", ScriptedResponse::json(200, R"({"success":false,"message":"停用"})"), "ApiFailure: 无法读取公开成长等级"},
        {"b", ScriptedResponse::json(503, R"({"success":false,"message":"维护中"})"), "ApiFailure 503: 维护中"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.failure);
        site.respond("GET", "/api/growth/public", c.response);
        site.respond("GET", "/api/growth/public", answer(QByteArray(R"([{"userId": ")") + c.id + R"(", "level": 5}])"));
        auto first = levels.hydrate({c.id});
        auto second = levels.hydrate({c.id});
        EXPECT_EQ(test_support::failureText(std::move(first)), u8(c.failure));
        EXPECT_EQ(test_support::failureText(std::move(second)), u8(c.failure));
        EXPECT_EQ(levels.level(c.id), 1);
        hydrate({c.id});
        EXPECT_EQ(levels.level(c.id), 5);
    }
    siteUrl = QStringLiteral("http://remote.example");
    EXPECT_EQ(test_support::failureText(levels.hydrate({"a"})), u8("FormatError: HTTP 仅用于本机开发；远程服务请使用 HTTPS"));
}

// Levels are held between 1 and 9, so 0 shows as 1 and 12 as 9, label included. The icon changes
// from medal to sparkles between levels 6 and 7. One badge goes through all three languages, so
// its texts must follow a change of language.
TEST(UserLevelBadgeTest, ShowsTheTierIconColourAndLabel)
{
    site_shell_test::SiteScopes scopes;
    QWidget root;
    scopes.installOn(&root);
    auto *badge = new site_shell::NativeUserLevelBadge(1, &root);
    const struct { int level; int shown; const char *icon; QRgb color; const char *zh; const char *en; const char *ja; } cases[] = {
        {0, 1, "medal", 0x768095, "等级 1，初次连接", "Level 1, First Connection", "レベル 1、初めての接続"},
        {4, 4, "medal", 0x2A9CAF, "等级 4，心声共鸣", "Level 4, Resonant Hearts", "レベル 4、心の共鳴"},
        {6, 6, "medal", 0xB88720, "等级 6，星海相伴", "Level 6, Starlit Companion", "レベル 6、星海の伴侶"},
        {7, 7, "sparkles", 0xD74F84, "等级 7，月之眷属", "Level 7, Moonbound", "レベル 7、月の眷属"},
        {9, 9, "sparkles", 0x765FC4, "等级 9，绮沙罗之约", "Level 9, Venloe's Covenant", "レベル 9、绮沙罗の契り"},
        {12, 9, "sparkles", 0x765FC4, "等级 9，绮沙罗之约", "Level 9, Venloe's Covenant", "レベル 9、绮沙罗の契り"},
    };
    for (const char *language : {"zh", "en", "ja"}) {
        scopes.setLanguage(language);
        for (const auto &c : cases) {
            SCOPED_TRACE(testing::Message() << language << ' ' << c.level);
            badge->setLevel(c.level);
            EXPECT_EQ(badge->shownLevel(), c.shown);
            EXPECT_EQ(badge->iconName(), QString::fromLatin1(c.icon));
            // QColor::rgb() reports full opacity in the top byte, which the colours in the table
            // leave out.
            EXPECT_EQ(badge->tierColor().rgb(), 0xFF000000 | c.color);
            const char *label = language[0] == 'z' ? c.zh : language[0] == 'e' ? c.en : c.ja;
            EXPECT_EQ(badge->toolTip(), u8(label));
            EXPECT_EQ(badge->accessibleName(), u8(label));
        }
    }
}

// The name widens the preferred size but not the minimum, so a tight layout can still squeeze the
// badge down to its width without the name.
TEST(UserLevelBadgeTest, TheNameWidensTheBadgeAndCompactShrinksIt)
{
    site_shell::NativeUserLevelBadge badge(7);
    const QSize plain = badge.sizeHint();
    badge.setShowName(true);
    EXPECT_GT(badge.sizeHint().width(), plain.width());
    EXPECT_EQ(badge.minimumSizeHint().width(), plain.width());
    badge.setCompact(true);
    EXPECT_LT(badge.sizeHint().height(), plain.height());
}

} // namespace
