/*
 * Checks how the repository reads, stores and falls back to copies of site documents, and how it
 * guards them against a change of account. A read goes through the client to the loopback site,
 * and its answer is kept in the in-memory preferences under a key built from scope and path. Later
 * reads that fail can then be served from that copy with a notice. The account and the clock are
 * plain fixture members, so a test can switch identity while a request is still running.
 */
#include "core/device_room_storage.h"
#include "core/site/site_repository.h"
#include "fake_clock.h"
#include "memory_preferences_store.h"
#include "memory_secure_store.h"
#include "site_test_fixture.h"

namespace {

// Declaration order matters: storage is built from the two stores, and the repository from
// storage, client and clock, so each must be declared before its user. The account lambda reads
// the member when it is called, so assigning to account switches identity for the existing
// repository.
class SiteRepositoryTest : public SiteClientTest
{
protected:
    test_support::MemoryPreferencesStore preferences;
    test_support::MemorySecureStore secrets;
    core::DeviceRoomStorage storage{preferences, secrets};
    test_support::FakeClock clock{1'700'000'000'123'456};
    std::optional<QString> account = QStringLiteral("7");
    core::SiteRepository repository{[this] { return account; }, *client, [this] { return siteUrl(); }, storage, clock};

    // The short delay keeps the cases that send a second request fast.
    SiteRepositoryTest() { repository.setRetryDelay(std::chrono::milliseconds(30)); }

    QString storedCopy(const QString &path) const
    {
        // For account 7 the key is the prefix, then the origin, ":7:" and the path. The scope is
        // computed at the time of the call, so after an account switch this looks under the new
        // account's key. A missing copy gives an empty string.
        return preferences.text(QStringLiteral("draft.site-cache:") + repository.scope() + u':' + path).value_or(QString());
    }
};

} // namespace

TEST_F(SiteRepositoryTest, SharesReadsInFlightPerSession)
{
    // The delayed head keeps the first read unfinished while the second one starts, which is the
    // condition for sharing a request.
    site.respond("GET", "/api/hub-preview", ok(R"({"n":1})").headDelay(80));
    auto first = repository.read(QStringLiteral("/api/hub-preview"));
    auto second = repository.read(QStringLiteral("/api/hub-preview"));
    EXPECT_EQ(test_support::waitFor(std::move(first)).data(), Json::parse(R"({"n":1})"));
    EXPECT_EQ(test_support::waitFor(std::move(second)).data(), Json::parse(R"({"n":1})"));
    EXPECT_EQ(site.requests().size(), 1);
    client->setCookie(std::nullopt);
    // Both earlier reads are finished by now, so there is nothing to join and the count rises to
    // 2.
    test_support::waitFor(repository.read(QStringLiteral("/api/hub-preview")));
    EXPECT_EQ(site.requests().size(), 2);
}

TEST_F(SiteRepositoryTest, ReadsArticlesAndMessagesThroughTheLivePath)
{
    // A catch-all handler is used because the path that is really requested contains the clock
    // value.
    site.setHandler([](const test_support::RecordedRequest &) { return ok(R"([1])"); });
    const core::SiteDocument document = test_support::waitFor(repository.read(QStringLiteral("/api/messages?page=2")));
    EXPECT_FALSE(document.stale);
    // The clock's microseconds are inserted after /api/live/, and the query is carried over
    // unchanged.
    EXPECT_EQ(site.requests().constLast().target, QByteArray("/api/live/1700000000123456/messages?page=2"));
    EXPECT_EQ(repository.scope(), site.origin() + QStringLiteral(":7"));
    // The copy is filed under the path the caller asked for, not the live one, whose clock part
    // would make each key different. It holds the whole reply envelope, not just the data.
    EXPECT_EQ(storedCopy(QStringLiteral("/api/messages?page=2")), QStringLiteral(R"({"success":true,"data":[1]})"));
}

TEST_F(SiteRepositoryTest, FallsBackToTheStoredCopyWithANotice)
{
    site.respond("GET", "/api/settings", ok(R"({"v":1})"));
    // This read stores the {"v":1} copy that the fallback cases below depend on, so it has to come
    // first.
    test_support::waitFor(repository.read(QStringLiteral("/api/settings")));
    // Silence and 503 are tried twice before the copy is shown. A 401 shows the copy after one
    // request, with a different notice. 404 and 403 are reported as failures even though a copy
    // exists.
    const struct { Response response; int requests; const char *notice; const char *failure; } cases[] = {
        {Response::silence(), 2, "网络暂不可用，当前显示离线缓存", nullptr},
        {Response::json(503, R"({"success":false})"), 2, "网络暂不可用，当前显示离线缓存", nullptr},
        {Response::json(401, R"({"success":false,"message":"m"})"), 1, "登录已过期，当前显示上次同步内容", nullptr},
        {Response::json(404, R"({"success":false,"message":"没有"})"), 1, nullptr, "ApiFailure 404: 没有"},
        {Response::json(403, R"({"success":false,"message":"禁止"})"), 1, nullptr, "ApiFailure 403: 禁止"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.requests);
        site.respond("GET", "/api/settings", c.response);
        // The site's request list keeps growing across the cases, so each one compares the
        // difference.
        const qsizetype before = site.requests().size();
        if (c.notice) {
            const core::SiteDocument document = test_support::waitFor(repository.read(QStringLiteral("/api/settings")));
            EXPECT_TRUE(document.stale);
            EXPECT_EQ(document.notice, QString::fromUtf8(c.notice));
            EXPECT_EQ(document.data(), Json::parse(R"({"v":1})"));
        } else {
            EXPECT_EQ(test_support::failureText(repository.read(QStringLiteral("/api/settings"))), QString::fromUtf8(c.failure));
        }
        EXPECT_EQ(site.requests().size() - before, c.requests);
    }
    // This path was never read successfully, so there is no copy to fall back to and the timeout
    // itself surfaces, without a status number.
    site.respond("GET", "/api/friend-links", Response::silence());
    EXPECT_EQ(test_support::failureText(repository.read(QStringLiteral("/api/friend-links"))), QStringLiteral("ApiFailure: 连接超时，请检查网络后重试"));
}

TEST_F(SiteRepositoryTest, RefusesToCrossAnAccountChange)
{
    site.respond("GET", "/api/user/bookmarks", ok(R"([1])").headDelay(100));
    auto reading = repository.read(QStringLiteral("/api/user/bookmarks"), true);
    // The switch must happen after the request has reached the site; otherwise the read might
    // begin under the new account and nothing would be crossed.
    ASSERT_TRUE(site.waitForRequests(1));
    account = QStringLiteral("8");
    EXPECT_EQ(test_support::failureText(std::move(reading)), QStringLiteral("ApiFailure 409: 登录身份或站点已切换，请重新加载"));
    // The lookup follows the current account, so this checks the key of account 8, and the repeat
    // after switching back checks that of account 7. The late answer may be stored under neither.
    EXPECT_TRUE(storedCopy(QStringLiteral("/api/user/bookmarks")).isEmpty());
    account = QStringLiteral("7");
    EXPECT_TRUE(storedCopy(QStringLiteral("/api/user/bookmarks")).isEmpty());

    site.respond("POST", "/api/user/bookmarks", ok().headDelay(100));
    auto writing = repository.write(QStringLiteral("POST"), QStringLiteral("/api/user/bookmarks"), Json::object());
    // The count includes the earlier read, so the write is request number 2.
    ASSERT_TRUE(site.waitForRequests(2));
    account = std::nullopt;
    EXPECT_EQ(test_support::failureText(std::move(writing)), QStringLiteral("ApiFailure 409: 账号已切换，请重新加载"));
    EXPECT_EQ(test_support::failureText(repository.write(QStringLiteral("POST"), QStringLiteral("/api/x"))), QStringLiteral("ApiFailure 401: 请先登录"));
    // The second argument makes the read demand an account, so signed out it fails with 401.
    EXPECT_EQ(test_support::failureText(repository.read(QStringLiteral("/api/user/bookmarks"), true)), QStringLiteral("ApiFailure 401: 请先登录"));
}

TEST_F(SiteRepositoryTest, CachedGivesTheStoredCopyOnlyWhenItFits)
{
    EXPECT_EQ(test_support::waitFor(repository.cached(QStringLiteral("/api/settings"))), std::nullopt);
    site.respond("GET", "/api/settings", ok(R"({"v":2})"));
    test_support::waitFor(repository.read(QStringLiteral("/api/settings")));
    const auto copy = test_support::waitFor(repository.cached(QStringLiteral("/api/settings")));
    ASSERT_TRUE(copy.has_value());
    // This notice says that a sync is under way, unlike the offline and expired ones used when a
    // read has failed.
    EXPECT_EQ(copy->notice, QStringLiteral("正在同步，显示上次保存的内容"));
    EXPECT_TRUE(copy->stale);

    account = std::nullopt;
    preferences.writes.clear();
    // With the account requirement set, a signed-out caller gets nothing.
    EXPECT_EQ(test_support::waitFor(repository.cached(QStringLiteral("/api/settings"), true)), std::nullopt);
    // The account is empty here, so the unreadable text is planted under the signed-out scope, the
    // same one the next lookup uses. It must count as no copy instead of raising an error.
    test_support::waitFor(preferences.setValue(QStringLiteral("draft.site-cache:") + repository.scope() + QStringLiteral(":/api/bad"),
                                               QStringLiteral("[not an object]")));
    EXPECT_EQ(test_support::waitFor(repository.cached(QStringLiteral("/api/bad"))), std::nullopt);
}

TEST_F(SiteRepositoryTest, LanguageIsPartOfTheScope)
{
    client = makeClient(true);
    // The fixture's repository was built on the client just replaced, so this test makes its own.
    core::SiteRepository english{[this] { return account; }, *client, [this] { return siteUrl(); }, storage, clock};
    EXPECT_EQ(english.scope(), site.origin() + QStringLiteral(":7:en"));
    EXPECT_EQ(english.identityScope(), site.origin() + QStringLiteral(":7"));
    // The scope is worked out on each call, so turning English off drops ":en" at once. The
    // identity scope leaves the language out, as shown above.
    client->setEnglishContent([] { return std::optional<bool>(false); });
    EXPECT_EQ(english.scope(), site.origin() + QStringLiteral(":7"));
}
