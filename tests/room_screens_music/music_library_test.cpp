/*
 * Drives the music library against a scripted site and a fake clock: a test scripts a reply, calls
 * the library or advances the clock, then reads the library's state and the requests the site
 * recorded. The library's poll timers follow the fake clock, while replies arrive through the real
 * event loop, so a test first advances the clock to release a poll and then waits for its effect.
 * A reply has to be scripted before the step that sends its request, and scripting the route again
 * sets the answer for later requests. Several cases hold an answer back to show that it is dropped
 * once the panel has closed or the profile has changed.
 */
#include "music_fixture.h"

#include "core/appearance/window_lifecycle.h"
#include "core/failures.h"

#include <QWindow>

using music_tests::MusicRig;
using music_tests::musicReply;
using music_tests::profileOf;
using music_tests::trackRow;
using room_screens::MusicLibrary;
using test_support::FakeSite;

namespace {

// The fixture counts in microseconds and expiresAt is sent in milliseconds, hence the division. A
// code that lives for a minute on the fake clock expires at kNowMs + 60000.
constexpr qint64 kNowMs = room_engine_tests::kNowMicros / 1000;

// Two cookies of the same name that differ in value, so a test can tell which account's cookie is
// in use: the site sets A for account 42, and B lies stored for account 7.
const char *const kCookieA = "orvessa_music=aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
const char *const kCookieB = "orvessa_music=bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb";

// With nullopt the expiresAt member is left out of the reply altogether, rather than sent as null.
core::Json qrReply(std::optional<qint64> expiresAt)
{
    core::Json reply{{"url", "https://music.163.com/login?codekey=k1"}, {"qrId", "q1"}};
    if (expiresAt)
        reply["expiresAt"] = *expiresAt;
    return reply;
}

// The rig with the panel open on a signed-out, enabled library.
struct QrRig : MusicRig
{
    // Opening the panel is what sends the status request, so its reply is scripted first. The wait
    // ends once the site has recorded that request.
    explicit QrRig(room_screens::RoomMusicOptions options = {}) : MusicRig(std::move(options))
    {
        site.respond("GET", "/api/music/status", musicReply({{"enabled", true}}));
        library().setOpen(true);
        waitUntil([this] { return site.requests("/api/music/status").size() == 1; });
    }
    MusicLibrary &library() { return music->library(); }
    // Signs in up to the waiting state, by default with a code that lives for 60 s. A failed
    // ASSERT in here returns from this helper and not from the test that called it.
    void showQr(std::optional<qint64> expiresAt = kNowMs + 60000)
    {
        site.respond("POST", "/api/music/qr", musicReply(qrReply(expiresAt)));
        test_support::waitFor(library().login());
        ASSERT_EQ(library().qrStatus(), u"waiting") << library().error().toStdString();
    }
    // The number of polls that reached the site, by which the tests tell whether a step of the
    // clock sent one.
    qsizetype checks() const { return site.requests("/api/music/qr/check").size(); }
};

} // namespace

TEST(MusicLibraryTest, AQrCodeWithoutExpiryExpiresAtTheFirstPoll)
{
    QrRig rig;
    rig.showQr(std::nullopt);
    EXPECT_TRUE(rig.library().isPollScheduled());
    // The first poll is due at 3000 ms. One millisecond earlier the code still waits; at 3000 ms
    // it turns expired without asking the site, which is why checks() stays at 0.
    rig.clock.advanceMilliseconds(2999);
    EXPECT_EQ(rig.library().qrStatus(), u"waiting");
    rig.clock.advanceMilliseconds(1);
    EXPECT_EQ(rig.library().qrStatus(), u"expired");
    EXPECT_FALSE(rig.library().isPollScheduled());
    EXPECT_EQ(rig.checks(), 0);
    EXPECT_TRUE(rig.library().qr().has_value()) << "the expired code stays until it is refreshed";
}

TEST(MusicLibraryTest, PollsFollowTheAnswersFailuresAndTheForeground)
{
    // The window and the lifecycle are declared before the rig and so are destroyed after it,
    // since the library in the rig is given a pointer to the lifecycle.
    QWindow window;
    window.show();
    core::WindowLifecycle lifecycle;
    lifecycle.watch(&window);
    room_screens::RoomMusicOptions options;
    options.library.lifecycle = &lifecycle;
    QrRig rig(options);
    rig.showQr();

    // The answer has to be in place before the clock moves, because advancing by 3000 ms sends the
    // poll.
    rig.site.respond("POST", "/api/music/qr/check", musicReply({{"status", "scanned"}}));
    rig.clock.advanceMilliseconds(3000);
    ASSERT_TRUE(rig.waitUntil([&] { return rig.library().qrStatus() == u"scanned"; }));
    EXPECT_EQ(rig.site.requests("/api/music/qr/check").last().body, R"({"qrId":"q1"})");

    // In the background nothing is polled; back in front the next poll follows after 3 s.
    window.hide();
    ASSERT_FALSE(lifecycle.foreground().value());
    // These 10000 ms would have room for three polls at the usual 3 s, yet the count stays at 1.
    // The time spent in the background is not made up for either: after the return the full 3000
    // ms must pass again.
    rig.clock.advanceMilliseconds(10000);
    EXPECT_EQ(rig.checks(), 1);
    window.show();
    rig.clock.advanceMilliseconds(2999);
    EXPECT_EQ(rig.checks(), 1);
    rig.site.respond("POST", "/api/music/qr/check", FakeSite::failure(502, QStringLiteral("网关忙")));
    rig.clock.advanceMilliseconds(1);
    ASSERT_TRUE(rig.waitUntil([&] { return rig.library().error() == u"网关忙"; }));
    EXPECT_EQ(rig.checks(), 2);

    // A failed poll tries again after 6 s.
    rig.site.respond("POST", "/api/music/qr/check", musicReply({{"status", "expired"}}));
    rig.clock.advanceMilliseconds(5999);
    // Still 2 at 5999 ms: at the usual pace a third poll would have gone out after 3000 ms.
    EXPECT_EQ(rig.checks(), 2);
    rig.clock.advanceMilliseconds(1);
    // It is the site's answer that expires the code here. The clock has moved 3000 + 10000 + 3000
    // + 6000 = 22000 ms, well short of the 60000 ms the code was given.
    ASSERT_TRUE(rig.waitUntil([&] { return rig.library().qrStatus() == u"expired"; }));
    // A poll that succeeds clears the message the failed one left.
    EXPECT_TRUE(rig.library().error().isEmpty());
    EXPECT_FALSE(rig.library().isPollScheduled()) << "an expired code is polled no more";
    rig.clock.advanceMilliseconds(60000);
    EXPECT_EQ(rig.checks(), 3);
}

TEST(MusicLibraryTest, AnAuthorizedCodeSignsInAndLoadsThePlaylists)
{
    QrRig rig;
    rig.showQr();
    // Both routes are scripted before the clock moves, because the library asks for the playlists
    // by itself once the poll brings the authorized status and the profile.
    rig.site.respond("POST", "/api/music/qr/check", musicReply({{"status", "authorized"}, {"profile", profileOf(8, "八")}}));
    rig.site.respond("GET", "/api/music/playlists",
                     musicReply({{"playlists", core::Json::array({{{"id", 3}, {"name", "收藏"}, {"count", 12}}, 7})}}));
    rig.clock.advanceMilliseconds(3000);
    ASSERT_TRUE(rig.waitUntil([&] { return rig.library().view() == u"playlists"; }));
    EXPECT_EQ(core::jsonText(*rig.library().profile(), "nickname"), u"八");
    EXPECT_FALSE(rig.library().qr());
    EXPECT_EQ(rig.library().playlists().size(), 1u) << "rows that are not objects are dropped";
    // The playlists reply has no "more" member, which counts as no further page.
    EXPECT_FALSE(rig.library().hasMore());
    EXPECT_EQ(rig.site.requests("/api/music/playlists").last().target, "/api/music/playlists?offset=0");
}

TEST(MusicLibraryTest, AQrAddressOffTheServiceIsRefused)
{
    // The addresses fail in turn by the scheme, the host, the path and by being no web address at
    // all. The code would live for another 1000 ms, so its expiry is not what refuses it.
    for (const char *url : {"http://music.163.com/login?codekey=1", "https://music.example/login", "https://music.163.com/logout", "nonsense"}) {
        SCOPED_TRACE(url);
        QrRig rig;
        rig.site.respond("POST", "/api/music/qr", musicReply({{"url", url}, {"qrId", "q"}, {"expiresAt", kNowMs + 1000}}));
        test_support::waitFor(rig.library().login());
        EXPECT_EQ(rig.library().error(), u"扫码地址无效");
        EXPECT_FALSE(rig.library().qr());
        EXPECT_FALSE(rig.library().isBusy());
    }
}

TEST(MusicLibraryTest, ClosingThePanelDropsTheCodeAndALateQrAnswerFailsWith409)
{
    QrRig rig;
    rig.showQr();
    rig.library().setOpen(false);
    EXPECT_FALSE(rig.library().qr());
    EXPECT_TRUE(rig.library().qrStatus().isEmpty());
    EXPECT_FALSE(rig.library().isPollScheduled());
    rig.clock.advanceMilliseconds(10000);
    EXPECT_EQ(rig.checks(), 0);

    rig.library().setOpen(true);
    rig.site.respond("POST", "/api/music/qr", musicReply(qrReply(kNowMs + 60000)).headDelay(150));
    // Two calls go to the same delayed route: request() hands its failure to the caller, while
    // login() deals with it inside the library. The test looks at both ends.
    QCoro::Task<core::Json> late = rig.library().request(QStringLiteral("/qr"), QStringLiteral("POST"), core::Json::object());
    rig.library().login();
    ASSERT_TRUE(rig.site.http().waitForRequests(int(rig.site.http().requests().size()) + 1));
    // The panel closes while the answers are still held back for 150 ms, so they arrive for a
    // library that has been closed in the meantime.
    rig.library().setOpen(false);
    try {
        test_support::waitFor(std::move(late));
        ADD_FAILURE() << "the late answer was taken";
    } catch (const core::ApiFailure &failure) {
        EXPECT_EQ(failure.statusCode(), 409);
        EXPECT_EQ(failure.message(), u"账号已切换，请重试");
    }
    // Real time, longer than the 150 ms delay, so that the answer to login() has come in before
    // the state is checked.
    QTest::qWait(200);
    EXPECT_FALSE(rig.library().qr());
    EXPECT_FALSE(rig.library().isBusy());
    EXPECT_TRUE(rig.library().error().isEmpty()) << "a stale failure is not shown";
}

TEST(MusicLibraryTest, SearchesAndPagesAreSentWithinTheirLimits)
{
    MusicRig rig;
    rig.signInLibrary();
    MusicLibrary &library = rig.music->library();
    // One query on either side of the limits: blanks that trim to nothing, and 101 characters
    // where 100 are allowed. Both are refused before a request is sent.
    for (const QString &query : {QStringLiteral("   "), QString(101, u'歌')}) {
        library.setQuery(query);
        test_support::waitFor(library.browse(QStringLiteral("search")));
        EXPECT_EQ(library.error(), u"请输入 1–100 个字的歌名或歌手");
    }
    EXPECT_TRUE(rig.site.requests("/api/music/search").isEmpty());

    const core::Json page = core::Json::array({trackRow(1, "一"), trackRow(2, "二")});
    rig.site.respond("GET", "/api/music/search", musicReply({{"tracks", page}, {"total", 100}}));
    // The outer blanks are trimmed, the inner one is sent as "+", and "&" becomes %26 so that it
    // does not start another parameter.
    library.setQuery(QStringLiteral(" 夜 航&1 "));
    test_support::waitFor(library.browse(QStringLiteral("search")));
    test_support::waitFor(library.browse(QStringLiteral("search"), 20));
    const QList<test_support::RecordedRequest> searches = rig.site.requests("/api/music/search");
    ASSERT_EQ(searches.size(), 2);
    EXPECT_EQ(searches[0].target, "/api/music/search?q=%E5%A4%9C+%E8%88%AA%261&offset=0");
    EXPECT_EQ(searches[1].target, "/api/music/search?q=%E5%A4%9C+%E8%88%AA%261&offset=20");
    EXPECT_EQ(library.offset(), 20);
    EXPECT_TRUE(library.hasNextPage());

    // The site serves nothing past its cap: the page kept is the one sent, and it is the last.
    rig.site.respond("GET", "/api/music/playlists/a%2Fb", musicReply({{"tracks", page}, {"more", true}}));
    // The slash in the id is sent as %2F, so the id remains one segment of the path. The offset of
    // 20000 is lowered to 10000 before it is sent.
    test_support::waitFor(library.browse(QStringLiteral("playlist"), 20000, core::Json{{"id", "a/b"}}));
    EXPECT_EQ(rig.site.requests("/api/music/playlists/").last().target, "/api/music/playlists/a%2Fb?offset=10000");
    EXPECT_EQ(library.offset(), 10000);
    // hasMore() repeats what the site said, whereas hasNextPage() also heeds the cap and is the
    // one that turns false here.
    EXPECT_TRUE(library.hasMore());
    EXPECT_FALSE(library.hasNextPage());
    EXPECT_EQ(library.view(), u"playlist");
}

TEST(MusicLibraryTest, A401SignsTheLibraryOutButKeepsTheSiteSession)
{
    MusicRig rig;
    // There are two sign-ins, one to the site and one to the music service. The 401 from a music
    // route ends the second and must leave the account and the site's cookie alone.
    rig.signIn(42);
    rig.signInLibrary();
    ASSERT_TRUE(rig.music->library().profile());
    rig.site.respond("GET", "/api/music/playlists", FakeSite::failure(401, QStringLiteral("网易云登录已失效")));
    test_support::waitFor(rig.music->library().browse(QStringLiteral("playlists")));
    EXPECT_FALSE(rig.music->library().profile());
    EXPECT_EQ(rig.music->library().error(), u"网易云登录已失效");
    EXPECT_FALSE(rig.controller.isExpired());
    ASSERT_TRUE(rig.controller.account());
    EXPECT_EQ(rig.controller.account()->id, u"42");
    EXPECT_TRUE(rig.client.cookie().has_value());
}

TEST(MusicLibraryTest, EachAccountLoadsItsOwnCookieAndKeepsWhatTheSiteSet)
{
    MusicRig rig;
    // Cookies are stored by origin and account id. rig.secret() below takes the same key without
    // its leading "orvessa.".
    const QString key = QStringLiteral("orvessa.music-session:") + rig.origin() + QStringLiteral(":");
    rig.secrets.items.insert(key + QStringLiteral("7"), QString::fromLatin1(kCookieB));
    rig.signIn(42);
    // The library must have taken on account 42 before the panel opens, or the cookie in the
    // status reply could be filed under another identity.
    ASSERT_TRUE(rig.waitUntil([&] { return rig.music->library().identity().startsWith(rig.scopeOf("42")); }));
    rig.site.respond("GET", "/api/music/status",
                     musicReply({{"enabled", true}}).header("Set-Cookie", QByteArray(kCookieA) + "; Path=/; HttpOnly"));
    rig.music->library().setOpen(true);
    ASSERT_TRUE(rig.waitUntil([&] { return rig.secret(QStringLiteral("music-session:") + rig.origin() + QStringLiteral(":42")).has_value(); }));
    // From here the status sets no cookie, so what the client holds after a change of account
    // comes from the store.
    rig.site.respond("GET", "/api/music/status", musicReply({{"enabled", true}}));
    EXPECT_EQ(rig.client.musicCookie(), QString::fromLatin1(kCookieA));

    rig.signIn(7);
    ASSERT_TRUE(rig.waitUntil([&] { return rig.client.musicCookie() == QString::fromLatin1(kCookieB); }));
    EXPECT_EQ(rig.secret(QStringLiteral("music-session:") + rig.origin() + QStringLiteral(":42")), QString::fromLatin1(kCookieA));
    // The library's requests carry the new account's cookie.
    test_support::waitFor(rig.music->library().refresh());
    EXPECT_TRUE(rig.site.requests("/api/music/status").last().header("Cookie").contains(kCookieB));

    rig.signIn(42);
    ASSERT_TRUE(rig.waitUntil([&] { return rig.client.musicCookie() == QString::fromLatin1(kCookieA); }));
}

TEST(MusicLibraryTest, AStatusForAnotherProfileDropsARunningBrowse)
{
    MusicRig rig;
    rig.signInLibrary(profileOf(1));
    MusicLibrary &library = rig.music->library();
    rig.site.respond("GET", "/api/music/playlists",
                     musicReply({{"playlists", core::Json::array({{{"id", 1}, {"name", "旧"}}})}}).headDelay(200));
    // The task is not awaited, because the browse must still be running when the status for
    // profile 2 arrives.
    library.browse(QStringLiteral("playlists"));
    ASSERT_TRUE(library.isBusy());
    rig.site.respond("GET", "/api/music/status", musicReply({{"enabled", true}, {"profile", profileOf(2, "二")}}));
    test_support::waitFor(library.refresh());
    EXPECT_EQ(core::jsonMember(*library.profile(), "id"), 2);
    EXPECT_FALSE(library.isBusy()) << "the dropped browse no longer holds the library busy";
    // Waits past the 200 ms delay, so the old playlists have had their chance to arrive and be
    // ignored.
    QTest::qWait(300);
    EXPECT_TRUE(library.playlists().empty());
    EXPECT_EQ(library.view(), u"search");
    EXPECT_FALSE(library.isBusy());
}

TEST(MusicLibraryTest, PlayingARowGoesThroughThePlayerAndShowsItsRefusal)
{
    MusicRig rig;
    rig.signInLibrary();
    MusicLibrary &library = rig.music->library();
    rig.site.respond("GET", "/api/music/playlists/5", musicReply({{"tracks", core::Json::array({trackRow(21, "甲")})}}));
    test_support::waitFor(library.browse(QStringLiteral("playlist"), 0, core::Json{{"id", 5}}));
    rig.site.respond("GET", "/api/music/tracks/21/playback", musicReply({{"url", "https://cdn.music.example/21.mp3"}}));
    test_support::waitFor(library.play(library.tracks()[0]));
    EXPECT_TRUE(rig.music->isRemote());
    EXPECT_EQ(rig.music->currentTitle(), u"甲");

    // Row 99 was not on the page that was browsed, so it is refused, and the refusal shows as the
    // library's error.
    test_support::waitFor(library.play(trackRow(99, "乙")));
    EXPECT_EQ(library.error(), u"曲目已过期，请重新选择");

    // Signing out returns the player to the site tracks.
    rig.site.respond("POST", "/api/music/logout", musicReply());
    test_support::waitFor(library.logout());
    EXPECT_FALSE(library.profile());
    EXPECT_FALSE(rig.music->isRemote());
    EXPECT_FALSE(library.isBusy());
}
