/*
 * Checks that background synchronisation stays out of the way of a turn, both while the model's
 * answer is awaited and while the finished turn is being uploaded. The answer is held on a live
 * channel and the upload is delayed, which gives the tests two phases in which to advance the
 * room's clock or send a site event. Requests counted at the fake site show what ran: nothing
 * extra during the turn, one history read at its end, and the postponed work afterwards.
 */
#include "room_send_fixture.h"
#include "site_and_device.h"
#include "room_engine/room_archive.h"

#include <gtest/gtest.h>

using namespace room_send_test;

namespace {

// A turn of a signed-in room whose model answer is held open until the test releases it.
class HeldTurn
{
public:
    // Registers the open channel as the model's answer, so it has to be built before the turn is
    // sent. The room must outlive it, as only a reference is kept.
    explicit HeldTurn(Room &room)
        : m_room(room)
    {
        room.provider.http().respond("POST", "/v1/chat/completions", ScriptedResponse::live(m_answer));
    }

    // Starts the turn and returns once the model has been asked.
    QCoro::Task<void> start(const QString &text)
    {
        // The coroutine runs up to its first suspension at this call. It is handed back
        // unfinished, and the caller awaits it after release; awaiting it earlier would never end.
        QCoro::Task<void> turn = m_room.controller->send(text);
        EXPECT_TRUE(m_answer->waitForOpen(1));
        EXPECT_TRUE(m_room.controller->isSending());
        return turn;
    }

    // Sends one piece of content, the end marker and then the end of the stream, after which the
    // turn can go on to be stored.
    void release()
    {
        m_answer->send("data: {\"choices\":[{\"index\":0,\"delta\":{\"content\":\"在的\"}}]}\n\n");
        m_answer->send("data: [DONE]\n\n");
        m_answer->end();
    }

private:
    Room &m_room;
    std::shared_ptr<test_support::LiveChannel> m_answer = std::make_shared<test_support::LiveChannel>();
};

qsizetype diaryReads(const FakeSite &site)
{
    return site.requests("/api/room/diary/metadata").size();
}

// Each phase of the turn: a tick there must start neither synchronisation.
void expectNothingStarted(Room &room, qsizetype reads, qsizetype diary, const char *phase)
{
    SCOPED_TRACE(phase);
    // Both synchronisations mark themselves at once when started.
    EXPECT_FALSE(room.controller->workspace().archive().syncing());
    // Gives a request that was wrongly started time to reach the site before the counts are
    // compared.
    QTest::qWait(30);
    EXPECT_EQ(room_test::historyReads(room.site), reads);
    EXPECT_EQ(diaryReads(room.site), diary);
}

} // namespace

TEST(RoomSyncDuringTurn, RetryTicksGiveWayToTheTurnAndItsStorage)
{
    Room room;
    room.signIn();
    RoomController &controller = room.start(room.directSettings());
    ASSERT_EQ(controller.scope(), room.site.origin() + QStringLiteral(":42"));
    // Starting the room may read both by itself, so later counts are taken relative to these.
    const qsizetype reads = room_test::historyReads(room.site);
    const qsizetype diary = diaryReads(room.site);
    HeldTurn held(room);
    QCoro::Task<void> turn = held.start(QStringLiteral("在吗"));

    // The tick falls while the answer is awaited.
    room.clock.advanceMilliseconds(30'000);
    EXPECT_FALSE(controller.isSyncing());
    expectNothingStarted(room, reads, diary, "answer awaited");

    // And again while the stored turn is being uploaded.
    room.site.respond("POST", "/api/room/chat/turn", FakeSite::ok(Json::object()).headDelay(300));
    held.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !room.site.requests("/api/room/chat/turn").isEmpty(); }, 5000));
    // The upload's headers are held for 300 ms, so the next tick falls while the turn is still
    // being committed.
    ASSERT_TRUE(controller.committing());
    room.clock.advanceMilliseconds(30'000);
    expectNothingStarted(room, reads, diary, "turn being stored");

    test_support::waitFor(std::move(turn));
    room.site.http().forget("POST", "/api/room/chat/turn");
    ASSERT_EQ(controller.error(), QString());
    ASSERT_FALSE(controller.isSending());
    ASSERT_FALSE(controller.committing());
    // Only the synchronisation that ends the turn ran.
    EXPECT_EQ(room_test::historyReads(room.site), reads + 1);
    EXPECT_EQ(diaryReads(room.site), diary);

    // The same 30 seconds that did nothing twice now start both synchronisations, which shows that
    // the ticks were put off and not switched off. The history count goes from reads + 1 to reads
    // + 2.
    room.clock.advanceMilliseconds(30'000);
    ASSERT_TRUE(QTest::qWaitFor([&] { return diaryReads(room.site) > diary; }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller.isSyncing() && !controller.workspace().archive().syncing(); }, 5000));
    EXPECT_EQ(room_test::historyReads(room.site), reads + 2);
}

TEST(RoomSyncDuringTurn, AnEventDuringTheTurnIsActedOnOnce150MsAfterItIsStored)
{
    Room room;
    room.signIn();
    RoomController &controller = room.start(room.directSettings());
    test_support::LiveChannel &events = room.site.events(QStringLiteral("42"));
    ASSERT_TRUE(events.waitForOpen(1));
    const qsizetype reads = room_test::historyReads(room.site);
    HeldTurn held(room);
    QCoro::Task<void> turn = held.start(QStringLiteral("在吗"));

    // The event only marks a refresh as pending; the read itself is due 150 ms later on the room's
    // clock.
    events.send(FakeSite::event("chat"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller.isChatEventPending(); }, 5000));
    room.clock.advanceMilliseconds(150);
    EXPECT_TRUE(controller.isChatEventPending()) << "the refresh gave way to the answer";
    EXPECT_FALSE(controller.isSyncing());

    // While the stored turn goes to the site the refresh keeps waiting.
    room.site.respond("POST", "/api/room/chat/turn", FakeSite::ok(Json::object()).headDelay(300));
    held.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !room.site.requests("/api/room/chat/turn").isEmpty(); }, 5000));
    room.clock.advanceMilliseconds(150);
    EXPECT_TRUE(controller.isChatEventPending()) << "the refresh gave way to the stored turn";

    // The turn ends with its own history read, which does not clear the pending refresh: the count
    // is reads + 1 and the flag still stands.
    test_support::waitFor(std::move(turn));
    room.site.http().forget("POST", "/api/room/chat/turn");
    ASSERT_EQ(controller.error(), QString());
    EXPECT_EQ(room_test::historyReads(room.site), reads + 1) << "only the turn's own synchronisation";
    EXPECT_TRUE(controller.isChatEventPending());

    // The delay counts anew from the end of the turn: at 149 ms there is no read, at 150 ms there
    // is one. The real wait of 30 ms does not move the room's clock, so the boundary is exact.
    room.clock.advanceMilliseconds(149);
    QTest::qWait(30);
    EXPECT_EQ(room_test::historyReads(room.site), reads + 1);
    room.clock.advanceMilliseconds(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return room_test::historyReads(room.site) == reads + 2; }, 5000));
    EXPECT_FALSE(controller.isChatEventPending());
    // A further second brings no second refresh, though the event was put off twice.
    room.clock.advanceMilliseconds(1000);
    QTest::qWait(30);
    EXPECT_EQ(room_test::historyReads(room.site), reads + 2);
}
