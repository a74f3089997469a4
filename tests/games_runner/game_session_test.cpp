/*
 * Tests how a game session uploads scores, keeps the best score and settings as drafts, and loads
 * the leaderboard. A rig joins a loopback site, a room controller and a clock that the test moves,
 * so delays of many seconds pass at once while network answers still arrive through the real event
 * loop. Tests therefore advance the clock to make timers due and then wait in real time for the
 * site. Scores and the best draft belong to a scope made of the site's address and the account or
 * guest.
 */
#include "games/runner_game/game_session.h"
#include "room_controller_rig.h"
#include "wait_for.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

using games::GameSession;
using core::Json;

namespace {

class SessionRig : public test_support::RoomControllerRig
{
public:
    // The settings must be saved before the controller initializes, as that is when it picks up
    // the site's address. An empty siteUrl means the loopback site.
    explicit SessionRig(const QString &siteUrl = {})
    {
        site.addAccount(Json{{"id", "42"}, {"username", "runner"}, {"nickname", "跑者"}}, QStringLiteral("pw"));
        core::RoomSettings settings;
        settings.siteUrl = siteUrl.isEmpty() ? site.origin() : siteUrl;
        test_support::waitFor(storage.saveSettings(settings));
        test_support::waitFor(controller.initialize());
    }

    void signIn()
    {
        test_support::waitFor(controller.login(QStringLiteral("/api/auth/login"), Json{{"username", "runner"}, {"password", "pw"}}));
    }
    GameSession &open()
    {
        session = std::make_unique<GameSession>(controller.session());
        test_support::waitFor(session->initialize());
        return *session;
    }
    QList<qint64> uploads() const { return site.gameScores(QStringLiteral("42")); }
    // Lets loopback answers arrive.
    bool waitForUploads(qsizetype count)
    {
        return QTest::qWaitFor([&] { return uploads().size() >= count && !session->uploading(); }, 5000);
    }
    void advance(qint64 ms) { clock.advanceMilliseconds(ms); }
    QString draft(const QString &key) { return test_support::waitFor(storage.draft(key)); }

    // Held in the derived class, so it is destroyed before the controller in the base.
    std::unique_ptr<GameSession> session;
};

} // namespace

TEST(GameSession, UploadsFollowTheRiseAndTheFifteenSecondGap)
{
    {
        SessionRig rig; // a first score of 100 goes at once
        rig.signIn();
        // Going from nothing to 100 crosses the first threshold, so the upload is under way as
        // soon as updateScore() returns.
        rig.open().updateScore(100);
        EXPECT_TRUE(rig.session->uploading());
        ASSERT_TRUE(rig.waitForUploads(1));
        EXPECT_EQ(rig.uploads(), QList<qint64>{100});
        EXPECT_EQ(rig.session->uploaded(), 100);
        EXPECT_EQ(rig.session->rank(), 1);
    }
    {
        SessionRig rig; // 99 through a timer of no delay
        rig.signIn();
        rig.open().updateScore(99);
        // 99 stays below that threshold and rises by too little to go at once. No upload came
        // before it, so the timer has no gap to wait out and is due at the next move of the clock.
        EXPECT_FALSE(rig.session->uploading());
        EXPECT_TRUE(rig.session->uploadScheduled());
        rig.advance(0);
        ASSERT_TRUE(rig.waitForUploads(1));
        EXPECT_EQ(rig.uploads(), QList<qint64>{99});
    }
    {
        SessionRig rig; // 20 s after 300: 540 waits, 550 goes at once
        rig.signIn();
        rig.open().updateScore(300);
        ASSERT_TRUE(rig.waitForUploads(1));
        rig.advance(20'000);
        // The gap has passed, so only the rise counts: 540 is 240 above the uploaded 300, while
        // 550 is 250 above it. The immediate upload also cancels the timer that 540 started.
        rig.session->updateScore(540);
        EXPECT_FALSE(rig.session->uploading());
        EXPECT_TRUE(rig.session->uploadScheduled());
        rig.session->updateScore(550);
        EXPECT_TRUE(rig.session->uploading());
        EXPECT_FALSE(rig.session->uploadScheduled());
        ASSERT_TRUE(rig.waitForUploads(2));
        EXPECT_EQ(rig.uploads(), (QList<qint64>{300, 550}));
    }
    {
        SessionRig rig; // 20 s after 40: 100 is a first crossing
        rig.signIn();
        rig.open().updateScore(40);
        rig.advance(0);
        ASSERT_TRUE(rig.waitForUploads(1));
        rig.advance(20'000);
        // A rise of 60 would be too small by itself; what sends it at once is passing 100 for the
        // first time.
        rig.session->updateScore(100);
        EXPECT_TRUE(rig.session->uploading());
        ASSERT_TRUE(rig.waitForUploads(2));
        EXPECT_EQ(rig.uploads(), (QList<qint64>{40, 100}));
    }
    {
        SessionRig rig; // 5 s after an upload even 1,000 more waits 10 s
        rig.signIn();
        rig.open().updateScore(300);
        ASSERT_TRUE(rig.waitForUploads(1));
        rig.advance(5'000);
        rig.session->updateScore(1'300);
        EXPECT_FALSE(rig.session->uploading());
        // 5,000 and 9,999 ms make 14,999, one short of the gap. The short real wait gives an
        // upload sent too early the time to reach the site and fail the check.
        rig.advance(9'999);
        QTest::qWait(30);
        EXPECT_EQ(rig.uploads().size(), 1);
        rig.advance(1);
        ASSERT_TRUE(rig.waitForUploads(2));
        EXPECT_EQ(rig.uploads(), (QList<qint64>{300, 1'300}));
    }
}

TEST(GameSession, AGuestNeverUploadsAndSigningInStartsTheScopeOver)
{
    SessionRig rig;
    GameSession &session = rig.open();
    EXPECT_TRUE(session.scope().endsWith(QStringLiteral(":guest")));
    session.updateScore(500);
    // Twice the upload gap and an explicit flush: neither may send a guest's score. It stays
    // pending and is kept as the best score on the device.
    rig.advance(30'000);
    test_support::waitFor(session.flushScore());
    QTest::qWait(30);
    EXPECT_TRUE(rig.uploads().isEmpty());
    EXPECT_EQ(session.pending(), 500);
    EXPECT_EQ(rig.draft(QStringLiteral("miralen-best:") + session.scope()), QStringLiteral("500"));

    rig.signIn();
    EXPECT_EQ(session.scope(), rig.site.origin() + QStringLiteral(":42"));
    // The guest's 500 must not move into the account's scope. Since the new scope starts at 0, 120
    // counts as a first crossing of 100 and is sent at once.
    EXPECT_EQ(session.pending(), 0);
    EXPECT_EQ(session.best(), 0);
    session.updateScore(120);
    ASSERT_TRUE(rig.waitForUploads(1));
    EXPECT_EQ(rig.uploads(), QList<qint64>{120});
}

TEST(GameSession, StoredBestReadsAsANumberAndNeverGoesDown)
{
    struct Case
    {
        const char *stored;
        qint64 before, expected;
    };
    // The last text is above the largest qint64, about 9.2 * 10^18, and reads as 0 like one that
    // is not a number. In the third case the 50 already reached must win over the stored 30.
    for (const Case &c : {Case{"abc", 0, 0}, Case{"70", 0, 70}, Case{"30", 50, 50}, Case{"99999999999999999999", 0, 0}}) {
        SCOPED_TRACE(c.stored);
        SessionRig rig;
        const QString scope = rig.site.origin() + QStringLiteral(":guest");
        test_support::waitFor(rig.storage.saveDraft(QStringLiteral("miralen-best:") + scope, QString::fromLatin1(c.stored)));
        // Built by hand instead of with open(), because the score has to arrive between
        // construction and the reading of the draft.
        rig.session = std::make_unique<GameSession>(rig.controller.session());
        rig.session->updateScore(c.before);
        test_support::waitFor(rig.session->initialize());
        EXPECT_EQ(rig.session->best(), c.expected);
    }
}

TEST(GameSession, TheSitesStandingRaisesTheStoredBest)
{
    SessionRig rig;
    rig.signIn();
    rig.open().updateScore(900);
    ASSERT_TRUE(rig.waitForUploads(1));
    const QString key = QStringLiteral("miralen-best:") + rig.session->scope();
    // The old session is gone before the draft is lowered, so the next one starts from a stored 10
    // and a site standing of 900.
    rig.session.reset();
    test_support::waitFor(rig.storage.saveDraft(key, QStringLiteral("10")));

    GameSession &session = rig.open(); // the leaderboard's "current" says 900
    EXPECT_EQ(session.best(), 900);
    test_support::waitFor(session.draftsWritten());
    EXPECT_EQ(rig.draft(key), QStringLiteral("900"));
}

TEST(GameSession, OnlyTheLaterOfTwoQuickPageChangesShows)
{
    SessionRig rig;
    // The 7 is there to be dropped, while the object without a score still counts as a row.
    rig.site.setLeaderboard(Json::array({Json{{"userId", 1}, {"score", 10}}, 7, Json{{"userId", 2}}}), 5);
    GameSession &session = rig.open();
    EXPECT_EQ(session.entries().size(), 2); // the row that is not an object is dropped
    EXPECT_EQ(session.totalPages(), 5);
    QList<int> pagesShown;
    QObject::connect(&session, &GameSession::changed, [&] { pagesShown.append(session.page()); });
    // Not awaited, so the request for page 3 starts while this one is under way.
    auto second = session.refreshLeaderboard(2);
    test_support::waitFor(session.refreshLeaderboard(3));
    EXPECT_EQ(session.page(), 3);
    EXPECT_FALSE(session.loadingBoard());
    // Gives a late answer for page 2 the time to show up in pagesShown.
    QTest::qWait(30);
    EXPECT_FALSE(pagesShown.contains(2));
}

TEST(GameSession, SettingsDraftsReadWithDefaultsAndWriteInOrder)
{
    struct Case
    {
        const char *stored;
        double volume;
        bool muted, touch;
    };
    // Each field falls back separately and must have the right type: the text "true" does not mute
    // and the text "0.5" sets no volume. A volume of 5 is outside the range and reads as 1.
    const Case cases[] = {
        {"{}", 1, false, false},
        {"[1, 2]", 1, false, false},
        {R"({"volume": 0.3, "muted": true, "touchControls": true})", 0.3, true, true},
        {R"({"volume": 5, "muted": "true"})", 1, false, false},
        {R"({"volume": "0.5"})", 1, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored);
        SessionRig rig;
        test_support::waitFor(rig.storage.saveDraft(QStringLiteral("miralen-settings"), QString::fromUtf8(c.stored)));
        GameSession &session = rig.open();
        EXPECT_DOUBLE_EQ(session.volume(), c.volume);
        EXPECT_EQ(session.muted(), c.muted);
        EXPECT_EQ(session.touchControls(), c.touch);
    }
    SessionRig rig;
    GameSession &session = rig.open();
    // An empty optional leaves its field alone, so muted survives from the first call while the
    // second replaces the volume. The two writes must also land in order, or the stored text would
    // be the older one.
    session.configure(1.5, true, std::nullopt);
    session.configure(0.25, std::nullopt, true);
    test_support::waitFor(session.draftsWritten());
    EXPECT_EQ(rig.draft(QStringLiteral("miralen-settings")), QStringLiteral(R"({"volume":0.25,"muted":true,"touchControls":true})"));
}

TEST(GameSession, ASilentSiteTimesOutAfterFifteenSeconds)
{
    // Listens but never replies, so the request can end only by the timeout.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    SessionRig rig(QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort()));
    // open() is not used here: it would wait for the site's answer before the test could move the
    // clock. The short wait below lets the request start, so that its time limit is running when
    // the clock jumps.
    auto session = std::make_unique<GameSession>(rig.controller.session());
    auto loading = session->refreshLeaderboard(1);
    QTest::qWait(30);
    EXPECT_TRUE(session->loadingBoard());
    rig.advance(15'000);
    test_support::waitFor(std::move(loading));
    EXPECT_EQ(session->boardError(), QStringLiteral("游戏积分请求超时，请重试"));
    EXPECT_FALSE(session->loadingBoard());
}

TEST(GameSession, AnAnswerForAnotherScopeIsDropped)
{
    SessionRig rig;
    rig.signIn();
    GameSession &session = rig.open();
    session.updateScore(100);
    ASSERT_TRUE(session.uploading());
    test_support::waitFor(rig.controller.logout());
    // Under load the sign-out may end the request before the site has it; either way nothing of
    // it may reach the guest's scope.
    (void)QTest::qWaitFor([&] { return rig.uploads().size() == 1; }, 2000);
    QTest::qWait(30);
    EXPECT_TRUE(session.scope().endsWith(QStringLiteral(":guest")));
    // The ended upload may come back as a success or as a failure. Neither a score, a rank nor an
    // error text may appear for the guest.
    EXPECT_EQ(session.uploaded(), 0);
    EXPECT_EQ(session.rank(), 0);
    EXPECT_TRUE(session.uploadError().isEmpty());
}

TEST(GameSession, DisposeSendsADueScore)
{
    SessionRig rig;
    rig.signIn();
    rig.open().updateScore(300);
    ASSERT_TRUE(rig.waitForUploads(1));
    rig.advance(5'000);
    // 400 is 100 above the last upload and comes 5 s after it, so it is scheduled and not sent.
    // dispose() must send it without the remaining 10 s, as the clock is not moved again.
    rig.session->updateScore(400);
    ASSERT_TRUE(rig.session->uploadScheduled());
    rig.session->dispose();
    EXPECT_FALSE(rig.session->uploadScheduled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.uploads().size() == 2; }, 5000));
    EXPECT_EQ(rig.uploads().back(), 400);
    rig.session->updateScore(5'000); // ignored once disposed
    EXPECT_EQ(rig.session->score(), 400);
}
