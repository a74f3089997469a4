/*
 * Checks how a room controller exchanges turns and diary entries with a fake site: uploading
 * pending turns, taking over the site's history, retrying, and refreshing on events from a live
 * stream. A test normally calls start(), which stores an account, a session and a history and then
 * runs the start-up load, including the first synchronisation. Two kinds of time are in play. The
 * controller's timers follow a clock that moves only when a test advances it, while requests and
 * scripted delays take real time and are awaited with qWaitFor. Counts of requests at the site
 * show what ran and what was held back.
 */
#include "room_engine/room_controller.h"

#include "fake_media_services.h"
#include "printers.h"
#include "providers/llm_client.h"
#include "providers/speech/audio_voice.h"
#include "room_engine/room_archive.h"
#include "room_engine/room_workspace.h"
#include "site_and_device.h"
#include "wait_for.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using core::Json;
using room_engine::RoomController;
using test_support::FakeSite;
using test_support::RecordedRequest;

namespace {

using room_test::bodyOf;
using room_test::kNowMicros;
// A picture as the device keeps it. An image with this data but without an id still has to be
// uploaded; one that already has an id does not.
const char *const kPicture = "data:image/png;base64,iVBORw0KGgo=";

// Question and answer are derived from the id, so turn "b" carries "问b" and an upload can be
// matched to its turn by text as well as by id.
core::ChatTurn syncTurn(const QString &id, bool pending = false, std::optional<Json> image = std::nullopt)
{
    core::ChatTurn::Fields f;
    f.id = id;
    f.user = QStringLiteral("问") + id;
    f.assistant = QStringLiteral("答") + id;
    f.createdAt = core::DateTimeValue::localFromMicroseconds(kNowMicros);
    f.pending = pending;
    f.image = std::move(image);
    return core::ChatTurn(f);
}

// Puts a star after the id of a pending turn, so "p1" becomes "p1*". One comparison then covers
// the order, the ids and the pending state.
QStringList turnIdsMarkingPending(const QList<core::ChatTurn> &turns)
{
    QStringList ids;
    for (const core::ChatTurn &t : turns)
        ids.append(t.id() + (t.isPending() ? QStringLiteral("*") : QString()));
    return ids;
}

// "METHOD path" of each request.
QStringList linesOf(const QList<RecordedRequest> &requests)
{
    QStringList lines;
    for (const RecordedRequest &request : requests)
        lines.append(QString::fromLatin1(request.method + ' ' + request.path()));
    return lines;
}

// The order of the members matters. The controller takes the client, the voice and the recorders
// declared before it, and is destroyed ahead of them; the site, storage and clock come from the
// base class and outlive them all.
class RoomSyncTest : public ::testing::Test, protected room_test::SiteAndDevice
{
protected:
    providers::LlmClient llm;
    platform_fakes::FakeAudioRecorders recorders;
    platform_fakes::FakeAudioPlayers players;
    providers::AudioVoice voice{players, {.clock = &clock}};
    RoomController controller{llm, client, storage, voice, {recorders, nullptr, &clock}};
    QString scope;

    // The controller already exists when this body runs. Storing the settings now is still early
    // enough, because they are read by initialize() and not by the constructor.
    RoomSyncTest()
    {
        core::RoomSettings settings;
        settings.siteUrl = site.origin();
        test_support::waitFor(storage.saveSettings(settings));
        scope = site.origin() + QStringLiteral(":42");
    }

    // Draft storage holds more than unsent text: the remembered account, the memory source and the
    // diary archive are put there as JSON under keys of their own.
    void draft(const QString &key, const QString &text) { test_support::waitFor(storage.saveDraft(key, text)); }

    // Account 42 remembered with a live session, the history stored, then the start-up load.
    void start(const QList<core::ChatTurn> &history, bool withSession = true)
    {
        draft(QStringLiteral("account.") + site.origin(), QStringLiteral(R"({"id":"42","username":"user42"})"));
        if (withSession)
            secrets.items.insert(QStringLiteral("orvessa.session.") + site.origin(), site.openSession("42"));
        // Has to precede initialize(), which loads this history and uploads its pending turns
        // before it returns.
        test_support::waitFor(storage.saveHistory(scope, history));
        test_support::waitFor(controller.initialize());
    }

    QList<core::ChatTurn> stored() { return test_support::waitFor(storage.history(scope)); }
    // Also finds requests to paths below this one, so uploads of images and turns are included. An
    // empty list therefore means that nothing was sent or read.
    QList<RecordedRequest> chatRequests() const { return site.requests("/api/room/chat"); }
    qsizetype historyReads() const { return room_test::historyReads(site); }
    test_support::LiveChannel &events() { return site.events(QStringLiteral("42")); }
    void push(const QByteArray &name) { events().send(FakeSite::event(name)); }
};

// The three cases share one storage and build on each other, so their order counts. The second and
// third create their own client and controller, as a controller that is already loaded would keep
// its state.
TEST_F(RoomSyncTest, DoesNothingWithoutAConfirmedAccountOrWhileOneRuns)
{
    // A guest.
    {
        test_support::waitFor(controller.initialize());
        test_support::waitFor(controller.sync());
        EXPECT_TRUE(chatRequests().isEmpty());
        EXPECT_EQ(controller.syncStatus(), QStringLiteral("仅保存在此设备"));
    }
    // A remembered account without a session is expired.
    {
        core::SiteClient otherClient;
        RoomController room(llm, otherClient, storage, voice, {recorders, nullptr, &clock});
        draft(QStringLiteral("account.") + site.origin(), QStringLiteral(R"({"id":"42","username":"user42"})"));
        test_support::waitFor(storage.saveHistory(scope, {syncTurn("p", true)}));
        test_support::waitFor(room.initialize());
        // With no session in the keychain, the remembered account comes up as expired and not as a
        // guest.
        ASSERT_TRUE(room.isExpired());
        test_support::waitFor(room.sync());
        // Covers every path and the guest case above too: neither start-up has contacted the site
        // at all.
        EXPECT_TRUE(site.requests().isEmpty());
        // The pending turn is still counted although it cannot be sent, so it is kept for a later
        // sign-in.
        EXPECT_EQ(room.pendingCount(), 1);
    }
    // Demo mode.
    {
        core::RoomSettings settings;
        settings.siteUrl = site.origin();
        settings.demo = true;
        test_support::waitFor(storage.saveSettings(settings));
        test_support::waitFor(preferences.setValue(QStringLiteral("room-first-v6"), true));
        core::SiteClient otherClient;
        // The client holds a session and the account remembered above is still stored. Demo mode
        // must nevertheless send no chat request and open no event stream.
        otherClient.setSessionCookie(site.origin(), site.openSession("42"));
        RoomController room(llm, otherClient, storage, voice, {recorders, nullptr, &clock});
        test_support::waitFor(room.initialize());
        test_support::waitFor(room.sync());
        EXPECT_TRUE(chatRequests().isEmpty());
        EXPECT_FALSE(room.isEventSubscribed());
    }
}

TEST_F(RoomSyncTest, WaitsForTheSessionCheckAndRunsOnceAtATime)
{
    draft(QStringLiteral("account.") + site.origin(), QStringLiteral(R"({"id":"42","username":"user42"})"));
    secrets.items.insert(QStringLiteral("orvessa.session.") + site.origin(), site.openSession("42"));
    // Holds the answer to the session check for 200 ms, so the controller can be caught while it
    // is still checking.
    site.respond("GET", "/api/auth/me",
                 FakeSite::ok(Json{{"user", {{"id", 42}, {"username", "user42"}}}}).headDelay(200));
    QCoro::Task<void> starting = controller.initialize();
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller.isSessionChecking(); }, 5000));
    test_support::waitFor(controller.sync());
    EXPECT_TRUE(chatRequests().isEmpty()) << "no synchronisation during the session check";
    test_support::waitFor(std::move(starting));
    // This one read belongs to the start-up itself. The call made during the check was dropped and
    // not queued, otherwise there would be two.
    EXPECT_EQ(historyReads(), 1);

    // A second call while one runs returns at once.
    site.respond("GET", "/api/room/chat", FakeSite::ok(Json::array()).headDelay(100));
    QCoro::Task<void> first = controller.sync();
    EXPECT_TRUE(controller.isSyncing());
    EXPECT_EQ(controller.syncStatus(), QStringLiteral("正在同步"));
    test_support::waitFor(controller.sync());
    test_support::waitFor(std::move(first));
    // One read from the start-up and one from the first call; the overlapping second call added
    // none.
    EXPECT_EQ(historyReads(), 2);
    EXPECT_FALSE(controller.isSyncing());
}

// Pending turns go up one after another, each with its picture first, and only then is the site's
// history read. That history replaces the one on the device.
TEST_F(RoomSyncTest, UploadsPendingTurnsInOrderAndTakesTheSiteHistory)
{
    site.addTurn(QStringLiteral("42"), syncTurn("old"));
    const Json picked{{"name", "cat.png"}, {"type", "image/png"}, {"dataUrl", kPicture}};
    // Uploaded by an earlier synchronisation that failed before the turn was stored.
    const Json uploaded{{"id", "img-early"}, {"name", "dog.png"}, {"dataUrl", kPicture}};
    site.addImage(QStringLiteral("42"), Json{{"id", "img-early"}, {"name", "dog.png"}});
    // "old" is on both sides, "gone" is only on the device and not pending, "b" has a picture
    // still to upload, and the picture of "c" has been on the site since earlier. This makes four
    // requests: image b, turn b, turn c and the history.
    start({syncTurn("old"), syncTurn("gone"), syncTurn("b", true, picked), syncTurn("c", true, uploaded)});

    EXPECT_EQ(linesOf(chatRequests()), (QStringList{"POST /api/room/chat/images", "POST /api/room/chat/turn",
                                                    "POST /api/room/chat/turn", "GET /api/room/chat"}));
    const QList<RecordedRequest> requests = chatRequests();
    // The picture's type is not sent, only the turn it belongs to, its name and its data.
    EXPECT_EQ(bodyOf(requests[0]), (Json{{"turnId", "b"}, {"name", "cat.png"}, {"dataUrl", kPicture}}));
    const Json first = bodyOf(requests[1]);
    EXPECT_EQ(first["turnId"], "b");
    // The id comes from the answer to the image upload before it, which is why that request cannot
    // be made after the turn.
    EXPECT_EQ(first["imageId"], "img-1");
    EXPECT_EQ(first["userMessage"], "问b");
    EXPECT_EQ(bodyOf(requests[2])["turnId"], "c");
    EXPECT_EQ(bodyOf(requests[2])["imageId"], "img-early");

    // The device turn the site lacks and that was not pending is gone.
    EXPECT_EQ(turnIdsMarkingPending(controller.history()), (QStringList{"old", "b", "c"}));
    EXPECT_EQ(turnIdsMarkingPending(stored()), turnIdsMarkingPending(controller.history()));
    ASSERT_TRUE(controller.history()[1].image().has_value());
    // The picture now carries an address on the site, which shows that the device took over the
    // site's version of the turn.
    EXPECT_EQ(controller.history()[1].image()->value("url", ""), "/uploads/room/img-1.png");
    EXPECT_EQ(site.image(QStringLiteral("42"), QStringLiteral("img-1"))["name"], "cat.png");
    EXPECT_EQ(controller.syncStatus(), QStringLiteral("已与汐珀空间同步"));
    EXPECT_FALSE(controller.isSyncing());
}

TEST_F(RoomSyncTest, TurnsWithDeviceMemoryAreRewrittenAndCaptured)
{
    // Selects device memory for account 42. It is stored before start(), because the turn is
    // uploaded during the start-up.
    draft(site.origin() + QStringLiteral(":roomMemorySource:42"), QStringLiteral(R"({"mode":"local"})"));
    // With the history unreadable, the site's version cannot replace the turn, so the changes made
    // to it on the device remain visible.
    site.respond("GET", "/api/room/chat", FakeSite::failure(503, QStringLiteral("维护中")));
    start({syncTurn("m", true)});

    const QList<RecordedRequest> uploads = site.requests("/api/room/chat/turn");
    ASSERT_EQ(uploads.size(), 1);
    EXPECT_EQ(bodyOf(uploads[0])["memorySource"], "local");
    // The site is told to leave its own memory out of this turn, since the memory is kept on the
    // device.
    EXPECT_EQ(bodyOf(uploads[0])["memoryEnabled"], false);
    // The site's history was not read: the device keeps the rewritten, synced turn.
    ASSERT_EQ(controller.history().size(), 1);
    const core::ChatTurn kept = controller.history()[0];
    EXPECT_FALSE(kept.isPending());
    EXPECT_EQ(kept.memorySource(), QStringLiteral("local"));
    EXPECT_EQ(kept.localMemoryKey(), site.origin() + QStringLiteral(":user-local:42"));
    EXPECT_EQ(stored()[0], kept);
    // The synced turn has also left an entry in the workspace, linked to it by the turn's id.
    const Json &memories = controller.workspace().localMemories();
    ASSERT_EQ(memories.size(), 1u);
    EXPECT_EQ(memories[0]["sourceTurnId"], "m");
    EXPECT_EQ(controller.syncStatus(), QStringLiteral("离线，保留本地记录：维护中"));
}

TEST_F(RoomSyncTest, FailuresLeaveTheirStatusAndTheTurnsPending)
{
    struct Row
    {
        const char *name;
        QByteArray method;
        QByteArray path;
        test_support::ScriptedResponse answer;
        QString status;
        int pending;
    };
    // The first failing upload ends the pass. In the image row only the upload of the picture for
    // "x" is refused, yet "y" stays pending too, giving 2 and not 1. Where reading the history
    // fails, both uploads are already done and nothing is pending. Answers 401 and 403 end the
    // session, while 409 and 500 leave it in place.
    const Json picked{{"name", "cat.png"}, {"dataUrl", kPicture}};
    const Row rows[] = {
        {"upload refused", "POST", "/api/room/chat/turn", FakeSite::failure(500, QStringLiteral("服务器忙")),
         QStringLiteral("2 轮等待重试：服务器忙"), 2},
        {"image conflict", "POST", "/api/room/chat/images", FakeSite::failure(409, QStringLiteral("账号已切换，请重试")),
         QStringLiteral("2 轮等待重试：账号已切换，请重试"), 2},
        {"history not an array", "GET", "/api/room/chat", FakeSite::ok(Json::object()),
         QStringLiteral("离线，保留本地记录"), 0},
        {"session ended", "POST", "/api/room/chat/turn", FakeSite::failure(401, QStringLiteral("请先登录")),
         QStringLiteral("登录已过期，请重新登录"), 2},
        {"account blocked", "GET", "/api/room/chat", FakeSite::failure(403, QStringLiteral("账号已停用")),
         QStringLiteral("登录已过期，请重新登录"), 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets its own site, storage, keychain and client, so a scripted failure or an
        // expired session does not carry over to the next row.
        FakeSite failing;
        failing.addAccount(Json{{"id", 42}, {"username", "user42"}}, QStringLiteral("pw42"));
        failing.respond(row.method, row.path, row.answer);
        test_support::MemoryPreferencesStore prefs;
        test_support::MemorySecureStore keychain;
        core::DeviceRoomStorage store(prefs, keychain);
        core::RoomSettings settings;
        settings.siteUrl = failing.origin();
        test_support::waitFor(store.saveSettings(settings));
        test_support::waitFor(store.saveDraft("account." + failing.origin(), R"({"id":"42","username":"user42"})"));
        keychain.items.insert("orvessa.session." + failing.origin(), failing.openSession("42"));
        test_support::waitFor(store.saveHistory(failing.origin() + ":42", {syncTurn("x", true, picked), syncTurn("y", true)}));
        core::SiteClient siteClient;
        // Declared last, so that it is destroyed before the client and the storage it works with.
        RoomController room(llm, siteClient, store, voice, {recorders, nullptr, &clock});

        test_support::waitFor(room.initialize());
        EXPECT_EQ(room.syncStatus(), row.status);
        EXPECT_EQ(room.pendingCount(), row.pending);
        // The expired flag and the status text have to agree in both directions: no other failure
        // may set the flag.
        EXPECT_EQ(room.isExpired(), row.status.startsWith(QStringLiteral("登录已过期")));
        EXPECT_FALSE(room.isSyncing());
    }
}

// A turn keeps its id through a failed upload, and the order is kept as well: "p2" is not tried
// before "p1" has gone through.
TEST_F(RoomSyncTest, TurnsLeftPendingAreSentAgainWithTheSameIds)
{
    site.respond("POST", "/api/room/chat/turn", FakeSite::failure(502, QStringLiteral("网关错误")));
    start({syncTurn("p1", true), syncTurn("p2", true)});
    EXPECT_EQ(controller.syncStatus(), QStringLiteral("2 轮等待重试：网关错误"));
    EXPECT_EQ(turnIdsMarkingPending(stored()), (QStringList{"p1*", "p2*"}));

    // A scripted answer stays in force until it is removed. From here on the fake site handles the
    // uploads itself.
    site.http().forget("POST", "/api/room/chat/turn");
    test_support::waitFor(controller.sync());
    QStringList sent;
    for (const RecordedRequest &request : site.requests("/api/room/chat/turn"))
        sent.append(core::jsonScalarText(bodyOf(request)["turnId"]));
    // The first "p1" is the refused attempt, after which "p2" was not tried. The second pass sends
    // both.
    EXPECT_EQ(sent, (QStringList{"p1", "p1", "p2"}));
    EXPECT_EQ(turnIdsMarkingPending(controller.history()), (QStringList{"p1", "p2"}));
    EXPECT_EQ(controller.syncStatus(), QStringLiteral("已与汐珀空间同步"));
}

TEST_F(RoomSyncTest, RetryTicksSynchroniseTurnsAndDiary)
{
    start({});
    // The start-up has already read the history, so later counts are compared with this number and
    // not with zero.
    const qsizetype reads = historyReads();
    // Tests the limit of the interval: nothing happens at 29,999 ms, and the one millisecond after
    // it completes the 30 seconds.
    clock.advanceMilliseconds(29'999);
    EXPECT_EQ(historyReads(), reads);
    clock.advanceMilliseconds(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !site.requests("/api/room/diary/metadata").isEmpty(); }, 5000));
    // Turns and diary synchronise separately, so both must be finished before the counts and the
    // status are final.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller.isSyncing() && !controller.workspace().archive().syncing(); }, 5000));
    EXPECT_EQ(historyReads(), reads + 1);
    EXPECT_EQ(controller.workspace().archive().status(), QStringLiteral("已与网站同步"));
    // And again 30 s later.
    clock.advanceMilliseconds(30'000);
    ASSERT_TRUE(QTest::qWaitFor([&] { return historyReads() == reads + 2; }, 5000));
}

TEST_F(RoomSyncTest, EventsAreCoalescedIntoOneRefresh)
{
    start({});
    // An event reaches the controller only over an open stream, so nothing may be pushed before
    // this.
    ASSERT_TRUE(events().waitForOpen(1));
    // The key joins scope and cookie, which lets a stream be told apart from one of another
    // account or of a later session.
    EXPECT_EQ(controller.eventKey(), scope + u':' + *client.cookie());
    const QList<RecordedRequest> opened = site.requests("/api/room/memory/events");
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].header("Accept"), "text/event-stream");
    const qsizetype reads = historyReads();
    QSignalSpy refreshed(&controller, &RoomController::memoryRefreshChanged);
    QSignalSpy changed(&controller, &RoomController::changed);

    // Ten events at once: a name without meaning, then chat events, then a memory event last.
    push("hello");
    for (int i = 0; i < 8; ++i)
        push("chat");
    push("memory");
    // Events arrive in the order sent and the memory event is the last one. Once its flag is up,
    // the nine before it have been handled too.
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller.isMemoryEventPending(); }, 5000));
    EXPECT_TRUE(controller.isChatEventPending());
    // The clock has not moved while the events came in, so the delay of 150 ms counts from one
    // moment for the whole group: 149 ms is too early, one more triggers the refresh.
    clock.advanceMilliseconds(149);
    EXPECT_EQ(historyReads(), reads);
    clock.advanceMilliseconds(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return refreshed.count() == 1; }, 5000));
    EXPECT_EQ(historyReads(), reads + 1);
    EXPECT_EQ(controller.memoryRefresh(), 1);
    EXPECT_FALSE(controller.isChatEventPending());
    EXPECT_FALSE(controller.isMemoryEventPending());
    EXPECT_GE(changed.count(), 1);
    clock.advanceMilliseconds(1000);
    // Gives a surplus request real time to reach the site; advancing the clock alone would not
    // show it.
    QTest::qWait(20);
    EXPECT_EQ(historyReads(), reads + 1);

    // A name of no meaning sets nothing; "ready" sets both.
    push("hello");
    push("ready");
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller.isMemoryEventPending(); }, 5000));
    EXPECT_TRUE(controller.isChatEventPending());
    clock.advanceMilliseconds(150);
    ASSERT_TRUE(QTest::qWaitFor([&] { return refreshed.count() == 2; }, 5000));
    EXPECT_EQ(historyReads(), reads + 2);
}

TEST_F(RoomSyncTest, RefreshWaitsForARunningSynchronisation)
{
    start({});
    ASSERT_TRUE(events().waitForOpen(1));
    const qsizetype reads = historyReads();
    // This delay is real time and separate from the test clock, so advancing the clock below does
    // not end the synchronisation.
    site.respond("GET", "/api/room/chat", FakeSite::ok(Json::array()).headDelay(150));
    QCoro::Task<void> running = controller.sync();
    push("chat");
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller.isChatEventPending(); }, 5000));
    // The refresh falls due while the synchronisation is still running. It does not start a second
    // one, but leaves the flag set and tries again after another 150 ms.
    clock.advanceMilliseconds(150);
    EXPECT_TRUE(controller.isChatEventPending()) << "the refresh gave way";
    test_support::waitFor(std::move(running));
    EXPECT_EQ(historyReads(), reads + 1);
    clock.advanceMilliseconds(150);
    ASSERT_TRUE(QTest::qWaitFor([&] { return historyReads() == reads + 2; }, 5000));
    EXPECT_FALSE(controller.isChatEventPending());
}

TEST_F(RoomSyncTest, EndedOrFailedStreamIsReopenedAfterThreeSeconds)
{
    start({});
    ASSERT_TRUE(events().waitForOpen(1));
    // A stream ended by the site leaves this number unchanged, unlike a close by the controller as
    // after an expiry.
    const qint64 generation = controller.eventGeneration();

    // The site ends the stream.
    events().end();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller.isEventSubscribed(); }, 5000));
    EXPECT_EQ(controller.eventGeneration(), generation);
    // Reopening takes 3,000 ms: at 2,999 there is still only the first request.
    clock.advanceMilliseconds(2999);
    EXPECT_EQ(site.requests("/api/room/memory/events").size(), 1);
    clock.advanceMilliseconds(1);
    ASSERT_TRUE(events().waitForOpen(1));
    EXPECT_EQ(site.requests("/api/room/memory/events").size(), 2);

    // The connection breaks; then the site refuses the stream once.
    site.respond("GET", "/api/room/memory/events", FakeSite::failure(503, QStringLiteral("忙")));
    events().drop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller.isEventSubscribed(); }, 5000));
    // This third request meets the scripted 503. A refused stream is treated like an ended one and
    // leads to another attempt after the same delay.
    clock.advanceMilliseconds(3000);
    ASSERT_TRUE(QTest::qWaitFor([&] { return site.requests("/api/room/memory/events").size() == 3; }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller.isEventSubscribed(); }, 5000));
    site.http().forget("GET", "/api/room/memory/events");
    clock.advanceMilliseconds(3000);
    ASSERT_TRUE(events().waitForOpen(1));
    EXPECT_TRUE(controller.isEventSubscribed());
}

TEST_F(RoomSyncTest, ANewCookieReopensTheStreamUnderItsKey)
{
    start({});
    ASSERT_TRUE(events().waitForOpen(1));
    const QString fresh = site.openSession("42");
    // Changes the cookie behind the controller's back, so the open stream still belongs to the old
    // key until something makes the controller compare them.
    client.setSessionCookie(site.origin(), fresh);

    // The old stream ends at its next event without handing it over.
    push("chat");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller.isEventSubscribed(); }, 5000));
    EXPECT_FALSE(controller.isChatEventPending());
    // The replacement stream uses the ordinary reopening delay and not an immediate restart.
    clock.advanceMilliseconds(3000);
    ASSERT_TRUE(QTest::qWaitFor([&] { return site.requests("/api/room/memory/events").size() == 2; }, 5000));
    EXPECT_EQ(site.requests("/api/room/memory/events")[1].header("Cookie"), fresh.toLatin1());
    EXPECT_EQ(controller.eventKey(), scope + u':' + fresh);
}

TEST_F(RoomSyncTest, AfterExpiryNoEventIsTakenAndTheStreamStaysClosed)
{
    start({});
    ASSERT_TRUE(events().waitForOpen(1));
    const qint64 generation = controller.eventGeneration();
    controller.expireSession();
    // Closing raises the number, in contrast to a stream that the site ends.
    EXPECT_GT(controller.eventGeneration(), generation);
    EXPECT_FALSE(controller.isEventSubscribed());
    EXPECT_EQ(controller.eventKey(), std::nullopt);

    // The stopped stream is closed by the client.
    ASSERT_TRUE(QTest::qWaitFor([&] { return events().openCount() == 0; }, 5000));
    // Long enough for 20 reopening delays and two retry intervals, so a timer left running would
    // show up as a second request.
    clock.advanceMilliseconds(60'000);
    QTest::qWait(20);
    EXPECT_EQ(site.requests("/api/room/memory/events").size(), 1);
    EXPECT_FALSE(controller.isChatEventPending());
}

TEST_F(RoomSyncTest, ClosingSilencesTheTimersOfTheOldSubscription)
{
    start({});
    ASSERT_TRUE(events().waitForOpen(1));
    const qsizetype reads = historyReads();
    push("ready");
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller.isChatEventPending(); }, 5000));
    // Expiry closes the subscription while its refresh is armed.
    controller.expireSession();
    EXPECT_FALSE(controller.isChatEventPending());
    EXPECT_FALSE(controller.isMemoryEventPending());
    // The refresh was due after 150 ms. Passing well beyond that shows that the armed timer no
    // longer has any effect.
    clock.advanceMilliseconds(1000);
    QTest::qWait(20);
    EXPECT_EQ(historyReads(), reads);
    EXPECT_EQ(controller.memoryRefresh(), 0);
}

TEST_F(RoomSyncTest, SignedInStartEndsSynchronised)
{
    secrets.items.insert(QStringLiteral("orvessa.session.") + site.origin(), site.openSession("42"));
    // One diary entry marked as not yet uploaded. It must be stored before start(), which loads
    // the workspace along with the room.
    draft(scope + QStringLiteral(".room-archive"), QStringLiteral(R"({"archive":{"data":{"diary":[
        {"diaryId":"d1","content":"今天很好","timestamp":5}]}},"deleted":[],"dirty":true})"));
    start({syncTurn("t1", true), syncTurn("t2", true)});
    // Start-up synchronises the turns; the diary follows with the first retry.
    EXPECT_EQ(controller.syncStatus(), QStringLiteral("已与汐珀空间同步"));
    clock.advanceMilliseconds(30'000);
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller.workspace().archive().status() == QStringLiteral("已与网站同步"); }, 5000));

    EXPECT_EQ(turnIdsMarkingPending(controller.history()), (QStringList{"t1", "t2"}));
    EXPECT_EQ(turnIdsMarkingPending(stored()), turnIdsMarkingPending(controller.history()));
    // The site's records are turned into turns first, so that the same helper can compare both
    // sides by id, order and pending state.
    const QList<core::ChatTurn> onSite = core::SiteClient::turnsFromHistory(site.records(QStringLiteral("42")));
    EXPECT_EQ(turnIdsMarkingPending(onSite), turnIdsMarkingPending(controller.history()));
    const Json rows = site.diaryRows(QStringLiteral("42"));
    // Exactly one row shows that the entry reached the site and was not stored twice.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["entry"]["content"], "今天很好");
    EXPECT_EQ(controller.workspace().archive().status(), QStringLiteral("已与网站同步"));
    EXPECT_EQ(controller.syncStatus(), QStringLiteral("已与汐珀空间同步"));
}

} // namespace
