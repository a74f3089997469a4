/*
 * Drives the fake site through the real SiteClient, so a wrong status, field name or cookie in the
 * fake shows up as a failed call or a wrong value. The fixture gives each test a fresh site with
 * one account and a client that is not signed in. Tests prepare state directly on the site, then
 * read it back over HTTP. Successful calls go through waitFor, while expected failures are turned
 * into text by failureText and compared with status and message together.
 */
#include "core/site/site_client.h"
#include "fake_site.h"
#include "failure_text.h"
#include "printers.h"
#include "wait_for.h"

#include <gtest/gtest.h>

using core::Json;
using test_support::FakeSite;

namespace {

core::ChatTurn turn(const QString &id, const QString &user, const QString &assistant)
{
    core::ChatTurn::Fields f;
    f.id = id;
    f.user = user;
    f.assistant = assistant;
    // A fixed time, 2023-11-14T22:13:20Z, which the history test compares after the round trip.
    f.createdAt = core::DateTimeValue::utcFromMicroseconds(1'700'000'000'000'000);
    return core::ChatTurn(f);
}

class FakeSiteTest : public ::testing::Test
{
protected:
    FakeSite site;
    core::SiteClient client;

    FakeSiteTest()
    {
        // The id is a number in the account's JSON, but the site's own methods and the client's
        // Account use it as the string "42".
        site.addAccount(Json{{"id", 42}, {"username", "mira"}, {"nickname", "米拉"}}, QStringLiteral("secret"));
    }
};

// The site client is the judge of the wire form: it must read every answer of the fake.
TEST_F(FakeSiteTest, SessionsSignInOutAndExpireAsTheSiteDoes)
{
    EXPECT_EQ(test_support::failureText(client.authenticate(site.origin(), Json{{"username", "mira"}, {"password", "wrong"}})),
              QStringLiteral("ApiFailure 401: 用户名或密码错误"));
    const core::Account account = test_support::waitFor(
        client.authenticate(site.origin(), Json{{"username", "mira"}, {"password", "secret"}}));
    EXPECT_EQ(account.id, QStringLiteral("42"));
    EXPECT_EQ(account.nickname, QStringLiteral("米拉"));
    // Stops the test here if there is no cookie, since the next line dereferences it.
    ASSERT_TRUE(client.cookie());
    EXPECT_TRUE(client.cookie()->startsWith(QStringLiteral("orvessa_session=")));
    EXPECT_EQ(test_support::waitFor(client.me(site.origin())).username, QStringLiteral("mira"));

    // Signing out must clear the client's cookie as well as end its access, so the next call to me
    // is refused.
    test_support::waitFor(client.logout(site.origin()));
    EXPECT_FALSE(client.cookie());
    EXPECT_EQ(test_support::failureText(client.me(site.origin())), QStringLiteral("ApiFailure 401: 请先登录"));

    // A session stored earlier works until the site ends it.
    client.setSessionCookie(site.origin(), site.openSession(QStringLiteral("42")));
    EXPECT_EQ(test_support::waitFor(client.me(site.origin())).id, QStringLiteral("42"));
    // The client still holds its cookie here; the 401 comes from the site having dropped the
    // session.
    site.expireSessions(QStringLiteral("42"));
    EXPECT_EQ(test_support::failureText(client.me(site.origin())), QStringLiteral("ApiFailure 401: 请先登录"));
}

TEST_F(FakeSiteTest, HistoryWorldAndPerTestAnswers)
{
    site.addTurn(QStringLiteral("42"), turn(QStringLiteral("t1"), QStringLiteral("你好"), QStringLiteral("晚上好")));
    // A turn without user text, where only the assistant speaks, has to survive the trip too.
    site.addTurn(QStringLiteral("42"), turn(QStringLiteral("t2"), QString(), QStringLiteral("欢迎回来")));
    client.setSessionCookie(site.origin(), site.openSession(QStringLiteral("42")));
    const QList<core::ChatTurn> turns = test_support::waitFor(client.history(site.origin()));
    ASSERT_EQ(turns.size(), 2);
    EXPECT_EQ(turns[0].user(), QStringLiteral("你好"));
    EXPECT_EQ(turns[0].assistant(), QStringLiteral("晚上好"));
    EXPECT_EQ(turns[1].id(), QStringLiteral("t2"));
    EXPECT_EQ(turns[1].createdAt(), core::DateTimeValue::utcFromMicroseconds(1'700'000'000'000'000));

    site.setWorld(Json{{"weather", "晴"}});
    const Json world = test_support::waitFor(client.data(site.origin(), QStringLiteral("GET"), QStringLiteral("/api/room/world/live/5?lat=1")));
    EXPECT_EQ(world, (Json{{"weather", "晴"}}));

    // An answer set for a path takes precedence over the built-in one: the session is still valid,
    // yet me now fails with 503.
    site.respond("GET", "/api/auth/me", FakeSite::failure(503, QStringLiteral("维护中")));
    EXPECT_EQ(test_support::failureText(client.me(site.origin())), QStringLiteral("ApiFailure 503: 维护中"));
    // These are the history and the world request; /api/auth/me lies outside the prefix.
    EXPECT_EQ(site.requests("/api/room/").size(), 2);
}

// The pixel-art gallery as the pixel session reads it: pages with "pagination", one's own works,
// likes seen as "viewer_liked", and changes only to one's own works.
TEST_F(FakeSiteTest, PixelGalleryPagesLikesAndOwnership)
{
    site.addAccount(Json{{"id", 7}, {"username", "luna"}}, QStringLiteral("moon"));
    // Even i belongs to account 42 and odd i to account 7, seven works each. Ids start at 1, so
    // the work made with i has id i + 1 and i likes.
    for (int i = 0; i < 14; ++i)
        site.pixelGallery().addWork(i % 2 ? QStringLiteral("7") : QStringLiteral("42"), Json{{"title", "w" + std::to_string(i)}}, i);
    // The most liked come first, so skipping 12 of the 14 leaves the works with 1 and 0 likes, in
    // that order.
    const Json hot = test_support::waitFor(client.request(site.origin(), "GET", "/api/pixel-art/gallery?sort=hot&limit=12&offset=12"));
    EXPECT_EQ(hot["pagination"]["total"], 14);
    ASSERT_EQ(hot["data"].size(), 2u);
    EXPECT_EQ(hot["data"][0]["likes"], 1);
    // Asked before signing in: the gallery is open to everyone, but the list of one's own works
    // needs a session.
    EXPECT_EQ(test_support::failureText(client.request(site.origin(), "GET", "/api/pixel-art/manage?limit=12&offset=0")),
              "ApiFailure 401: 请先登录");

    test_support::waitFor(client.authenticate(site.origin(), Json{{"username", "mira"}, {"password", "secret"}}));
    const Json mine = test_support::waitFor(client.request(site.origin(), "GET", "/api/pixel-art/manage?sort=latest&limit=12&offset=0"));
    // The total counts only the seven works of the signed-in account, not all 14.
    EXPECT_EQ(mine["pagination"]["total"], 7);
    EXPECT_EQ(mine["data"][0]["author_id"], 42);
    // Work 2 was made with i = 1, so it belongs to account 7 and goes from 1 like to 2. Liking
    // another's work is allowed, while changing it below is refused.
    const Json liked = test_support::waitFor(client.request(site.origin(), "POST", "/api/pixel-art/2/like"));
    EXPECT_EQ(liked["data"]["viewer_liked"], true);
    EXPECT_EQ(liked["data"]["likes"], 2);
    EXPECT_EQ(test_support::failureText(client.request(site.origin(), "PUT", "/api/pixel-art/2", Json{{"title", "x"}})),
              "ApiFailure 403: 只能修改自己的作品");
    const Json created = test_support::waitFor(client.request(site.origin(), "POST", "/api/pixel-art", Json{{"title", "新"}}));
    // Ids 1 to 14 are taken by the loop above.
    EXPECT_EQ(created["data"]["id"], 15);
    // Deleting succeeds because the signed-in account has just created this work.
    test_support::waitFor(client.request(site.origin(), "DELETE", "/api/pixel-art/15"));
    EXPECT_EQ(test_support::failureText(client.request(site.origin(), "GET", "/api/pixel-art/15")), "ApiFailure 404: 作品不存在");
}

} // namespace
