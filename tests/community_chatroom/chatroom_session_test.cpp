/*
 * Checks the chatroom session through its public state and the requests the fake site records. A
 * session does nothing until activate(true); from then on packets reach its store through sync
 * polls or a live stream, and each test compares the result with what it queued. Session time
 * moves when a test advances the rig's clock: 3500 ms brings the next poll, and 3000 ms is the
 * limit for a stream without a snapshot and the delay before a reconnect. Network answers need the
 * real event loop, so clock steps are followed by a wait for a signal, a request or a short real
 * pause.
 */
#include "chatroom_rig.h"

#include "core/failures.h"
#include "failure_text.h"

#include <QSignalSpy>
#include <QUrlQuery>

using chatroom_test::ChatroomRig;
using chatroom_test::chatMessage;
using chatroom_test::snapshot;
using community::ChatroomSession;
using core::Json;
using test_support::FakeSite;

namespace {

QString requestId(const test_support::RecordedRequest &request)
{
    const Json body = core::parseJson(request.body, QStringLiteral("body"));
    return core::jsonText(body, "requestId");
}

// Waits until the session has notified once more.
bool nextChange(ChatroomSession &session)
{
    // The spy counts signals from this point on, so call this right after the step that causes the
    // change. Answers arrive only while the event loop runs, so nothing is lost between activate()
    // and this wait. False means that 5 seconds passed without a signal.
    QSignalSpy spy(&session, &ChatroomSession::changed);
    return spy.wait(5000);
}

// Both ends are included: range(8, 12) holds five ids. A from above to gives an empty list.
std::vector<qint64> range(qint64 from, qint64 to)
{
    std::vector<qint64> ids;
    for (qint64 id = from; id <= to; ++id)
        ids.push_back(id);
    return ids;
}

} // namespace

TEST(ChatroomSession, KnowsOnlyTheFiveChannels)
{
    ChatroomRig rig;
    EXPECT_EQ(rig.open(QStringLiteral("games"))->channel(), QStringLiteral("games"));
    // Names are matched with their case, so "Games" is unknown and falls back to the lobby, as a
    // missing name does.
    EXPECT_EQ(rig.open(QStringLiteral("Games"))->channel(), QStringLiteral("lobby"));
    EXPECT_EQ(rig.open()->channel(), QStringLiteral("lobby"));

    auto session = rig.open();
    QSignalSpy changes(session.get(), &ChatroomSession::changed);
    // Neither the current channel nor an unknown one may notify or move the session; unlike
    // open(), select() has no fallback.
    session->select(QStringLiteral("lobby"));
    session->select(QStringLiteral("music"));
    EXPECT_EQ(changes.size(), 0);
    EXPECT_EQ(session->channel(), QStringLiteral("lobby"));
    session->select(QStringLiteral("tech"));
    EXPECT_EQ(session->channel(), QStringLiteral("tech"));
    EXPECT_TRUE(rig.site.requests("/api/chatroom").isEmpty()) << "nothing before activation";
}

TEST(ChatroomSession, SnapshotsReplaceOrExtendTheStore)
{
    // before holds the packets of the first poll and snapshot the one packet of the second; ids
    // and hasOlder are the state expected after both.
    struct Case {
        const char *name;
        Json before;
        Json snapshot;
        std::vector<qint64> ids;
        bool hasOlder;
    };
    std::vector<qint64> tenAndNewer = range(1, 10);
    for (qint64 id : range(20, 25))
        tenAndNewer.push_back(id);
    // What decides is whether the snapshot connects to the store. In the second case 10 is below
    // 20 and the snapshot has older messages, so ids between them may be missing and 1 to 10 are
    // dropped. With hasOlder false there is no such hole, so both ranges stay. In the first case 9
    // is newer than the snapshot's last id, 7, and survives.
    const std::vector<Case> cases{
        {"first snapshot keeps a newer own post", Json::array({Json{{"type", "message"}, {"message", chatMessage(9)}}}),
         snapshot({5, 6, 7}, true), {5, 6, 7, 9}, true},
        {"a gap with older messages leaves only the snapshot", Json::array({snapshot(range(1, 10), false)}),
         snapshot(range(20, 25), true), range(20, 25), true},
        {"a gap without older messages extends", Json::array({snapshot(range(1, 10), false)}),
         snapshot(range(20, 25), false), tenAndNewer, false},
        {"an overlap replaces its ids", Json::array({snapshot(range(1, 10), true)}),
         snapshot(range(8, 12), true, Json{{"content", "edited"}}), range(1, 12), true},
    };
    ChatroomRig rig;
    int channel = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case takes its own channel, so answers queued for one can't be served to the next.
        // The table therefore can't have more cases than there are channel names.
        const QString name = ChatroomSession::channelNames().at(channel++);
        rig.queueSync(name, c.before);
        rig.queueSync(name, Json::array({c.snapshot}));
        auto session = rig.open(name);
        session->activate(true);
        ASSERT_TRUE(nextChange(*session));
        // Makes the second poll due, which collects the case's snapshot.
        rig.clock.advanceMilliseconds(3500);
        ASSERT_TRUE(nextChange(*session));
        EXPECT_EQ(session->messageIds(), c.ids);
        EXPECT_EQ(session->hasOlder(), c.hasOlder);
        EXPECT_EQ(session->status(), QStringLiteral("live"));
        const Json &first = session->messages().begin()->second.message;
        EXPECT_EQ(first["content"], "m" + std::to_string(c.ids.front()));
        // Id 8 is left in two cases. Where the store was only extended it keeps "m8"; where 8 to
        // 12 overlapped it carries the newer "edited".
        if (session->messages().contains(8)) {
            EXPECT_EQ(session->messages().at(8).message["content"], c.name == std::string_view("an overlap replaces its ids") ? "edited" : "m8");
        }
    }
}

TEST(ChatroomSession, RemovalClearsQuotesAndTheDraftTargetAndOddIdsAreIgnored)
{
    ChatroomRig rig;
    // A chain of quotes: 2 quotes 1, and 3 quotes 2. Removing 1 must therefore touch 2 and leave 3
    // alone.
    rig.queueSync(QStringLiteral("lobby"),
                  Json::array({Json{{"type", "snapshot"},
                                    {"messages", {chatMessage(1), chatMessage(2, {{"replyTo", 1}, {"quote", "m1"}}),
                                                  chatMessage(3, {{"replyTo", 2}, {"quote", "m2"}})}},
                                    {"hasOlder", false}}}));
    // One valid removal followed by packets with a text id, a fractional id and no message object
    // at all. These must be skipped without spoiling the rest of the answer, and the 5 among the
    // members is dropped, leaving two.
    rig.queueSync(QStringLiteral("lobby"),
                  Json::array({Json{{"type", "message"}, {"message", chatMessage(1, {{"removed", true}, {"content", ""}})}},
                               Json{{"type", "message"}, {"message", {{"id", "12"}, {"content", "text id"}}}},
                               Json{{"type", "message"}, {"message", {{"id", 12.5}, {"content", "real id"}}}},
                               Json{{"type", "message"}, {"message", "not an object"}},
                               Json{{"type", "presence"}, {"members", {{{"name", "a"}}, 5, {{"name", "b"}}}}}}));
    auto session = rig.open();
    session->activate(true);
    ASSERT_TRUE(nextChange(*session));
    // Points the draft at the message about to be removed, so the removal has a reply target to
    // clear.
    session->setReply(1);
    // Taken before the removal, to prove that a message whose content didn't change keeps its
    // revision.
    const quint64 untouched = session->messages().at(3).revision;
    rig.clock.advanceMilliseconds(3500);
    ASSERT_TRUE(nextChange(*session));

    // A removed message stays in the store with its flag set; its id doesn't disappear.
    EXPECT_EQ(session->messageIds(), (std::vector<qint64>{1, 2, 3}));
    EXPECT_TRUE(core::isTrue(session->messages().at(1).message["removed"]));
    EXPECT_TRUE(session->messages().at(2).message["quote"].is_null());
    EXPECT_EQ(session->messages().at(3).message["quote"], "m2");
    EXPECT_EQ(session->messages().at(3).revision, untouched);
    EXPECT_FALSE(session->draft().replyTo.has_value());
    EXPECT_EQ(session->members().size(), 2u);
}

TEST(ChatroomSession, LiveStreamTakesOverAfterItsSnapshotAndHandsBackToPolling)
{
    ChatroomRig rig;
    for (int i = 0; i < 3; ++i)
        rig.chatroom().add(QStringLiteral("lobby"));
    test_support::LiveChannel &live = rig.chatroom().live(QStringLiteral("lobby"));
    auto session = rig.open();
    session->activate(true);
    ASSERT_TRUE(live.waitForOpen(1));
    // The stream has sent nothing yet, so these three messages come from the sync poll.
    ASSERT_TRUE(QTest::qWaitFor([&] { return session->messageIds().size() == 3; }, 5000));

    // Sent ahead of the stream's snapshot on purpose. Had 50 been stored, it would have survived
    // the snapshot as a newer id and the list would end in 50 instead of 4.
    live.send(test_support::FakeChatroom::event(Json{{"type", "message"}, {"message", chatMessage(50)}}));
    live.send(test_support::FakeChatroom::event(snapshot({1, 2, 3, 4}, false)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return session->isStreaming(); }, 5000));
    EXPECT_EQ(session->messageIds(), (std::vector<qint64>{1, 2, 3, 4})) << "an event before the snapshot counts for nothing";

    // Long enough for two polls at 3500 ms and well past the 3000 ms snapshot limit, so a timer
    // left running would show up in the counts below.
    rig.clock.advanceMilliseconds(10000);
    live.send(test_support::FakeChatroom::event(Json{{"type", "message"}, {"message", chatMessage(5)}}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return session->messages().contains(5); }, 5000));
    EXPECT_EQ(rig.chatRequests("lobby/sync").size(), 1) << "no polls while streaming";
    EXPECT_EQ(live.openCount(), 1) << "a streaming stream outlives the snapshot limit";

    // The clock isn't advanced here: the end of the stream alone must cause the next poll.
    live.end();
    ASSERT_TRUE(rig.waitForRequests("lobby/sync", 2));
    EXPECT_TRUE(rig.chatRequests("lobby/sync").at(1).query().isEmpty()) << "a fresh snapshot, without cursor";
    EXPECT_FALSE(session->isStreaming());
    // A real pause, so that an unwanted reopening would have time to reach the site before the
    // count is read.
    QTest::qWait(100);
    EXPECT_EQ(rig.chatRequests("live").size(), 1) << "the stream is not reopened by itself";
}

TEST(ChatroomSession, StreamWithoutSnapshotStopsAndPollsGoOnWithTheCursor)
{
    ChatroomRig rig;
    rig.chatroom().add(QStringLiteral("lobby"));
    test_support::LiveChannel &live = rig.chatroom().live(QStringLiteral("lobby"));
    auto session = rig.open();
    session->activate(true);
    ASSERT_TRUE(live.waitForOpen(1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return session->status() == u"live"; }, 5000));

    // Stops one millisecond short of the limit, then pauses so that an early close would be
    // noticed; the next single millisecond must close the stream.
    rig.clock.advanceMilliseconds(2999);
    QTest::qWait(50);
    EXPECT_EQ(live.openCount(), 1);
    rig.clock.advanceMilliseconds(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return live.openCount() == 0; }, 5000));
    // Only 3000 ms have passed since activation, so the second poll isn't due yet.
    EXPECT_EQ(rig.chatRequests("lobby/sync").size(), 1);

    for (int polls = 2; polls <= 3; ++polls) {
        rig.clock.advanceMilliseconds(3500);
        // A request is recorded before its answer is handled, so the loop waits for both before it
        // moves the clock again.
        ASSERT_TRUE(rig.waitForRequests("lobby/sync", polls));
        ASSERT_TRUE(nextChange(*session));
    }
    // No message was added between these polls, so the cursor sent with the third is still the one
    // the session holds. It is decoded first because a query may carry it percent-encoded.
    const QUrlQuery query(QString::fromUtf8(rig.chatRequests("lobby/sync").at(2).query()));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("cursor"), QUrl::FullyDecoded), session->cursor());
    EXPECT_TRUE(session->cursor().startsWith(u"s:"));
}

TEST(ChatroomSession, MalformedSyncReconnectsAfterThreeSeconds)
{
    ChatroomRig rig;
    // The packets are fine; the numeric cursor alone makes the answer malformed.
    rig.site.http().respond("GET", "/api/chatroom/lobby/sync", FakeSite::ok(Json{{"cursor", 5}, {"packets", Json::array()}}));
    auto session = rig.open();
    session->activate(true);
    ASSERT_TRUE(nextChange(*session));
    // A malformed answer shows in the status only; error() stays empty because the session retries
    // by itself.
    EXPECT_EQ(session->status(), QStringLiteral("reconnecting"));
    EXPECT_EQ(session->error(), QString());
    rig.clock.advanceMilliseconds(2999);
    QTest::qWait(50);
    EXPECT_EQ(rig.chatRequests("lobby/sync").size(), 1);
    rig.clock.advanceMilliseconds(1);
    EXPECT_TRUE(rig.waitForRequests("lobby/sync", 2));
}

TEST(ChatroomSession, SendRepeatsItsRequestIdOnlyForTheSameTextAndTarget)
{
    ChatroomRig rig;
    auto session = rig.open();
    // Reads the site's log anew on each call, so every check sees the posts made up to then.
    auto posts = [&] { return rig.chatRequests("lobby/messages", "POST"); };

    session->draft().text = QStringLiteral("hello");
    test_support::waitFor(session->send());
    EXPECT_TRUE(posts().isEmpty()) << "a guest sends nothing";

    rig.signIn(42);
    session->draft().text = QStringLiteral("  \n ");
    test_support::waitFor(session->send());
    EXPECT_TRUE(posts().isEmpty()) << "blank text";

    // This answer serves each later post too, until forget() removes it further down. The sends in
    // between all fail and so keep their drafts.
    rig.site.http().respond("POST", "/api/chatroom/lobby/messages", FakeSite::failure(500, QStringLiteral("服务器忙")));
    session->draft().text = QStringLiteral("  hello ");
    test_support::waitFor(session->send());
    EXPECT_EQ(session->error(), QStringLiteral("服务器忙"));
    // The request carries the trimmed text, but a failed send leaves the draft exactly as typed,
    // spaces included.
    EXPECT_EQ(session->draft().text, QStringLiteral("  hello "));
    test_support::waitFor(session->send());
    ASSERT_EQ(posts().size(), 2);
    // A repeat of the unchanged draft reuses the id, so both posts can be recognised as one
    // message even if the first did arrive.
    const QString first = requestId(posts().at(0));
    EXPECT_EQ(requestId(posts().at(1)), first);
    // Compares the whole body: the text is trimmed, replyTo is an explicit null, and there are no
    // other fields.
    EXPECT_EQ(core::jsonDump(core::parseJson(posts().at(0).body, {})),
              R"({"content":"hello","replyTo":null,"requestId":")" + core::toUtf8(first) + "\"}");

    session->draft().text = QStringLiteral("hello!");
    test_support::waitFor(session->send());
    const QString edited = requestId(posts().at(2));
    // The text is the same as in the last attempt; only the reply target differs, and that alone
    // must bring a new id.
    session->draft().text = QStringLiteral("hello!");
    session->setReply(3);
    test_support::waitFor(session->send());
    const QString retargeted = requestId(posts().at(3));
    EXPECT_EQ(QSet<QString>({first, edited, retargeted}).size(), 3);

    // With the failing answer gone the fake chatroom accepts the post. The draft hasn't changed
    // since the last failure, so the id is repeated one more time, and success then clears text,
    // target and remembered body.
    rig.site.http().forget("POST", "/api/chatroom/lobby/messages");
    test_support::waitFor(session->send());
    EXPECT_EQ(requestId(posts().at(4)), retargeted);
    EXPECT_EQ(session->error(), QString());
    EXPECT_EQ(session->draft().text, QString());
    EXPECT_FALSE(session->draft().replyTo || session->draft().body);
    // The session was never activated, so the one stored message can only come from the answer to
    // the post.
    ASSERT_EQ(session->messageIds().size(), 1u) << "the answer's message is merged";

    session->draft().text = QStringLiteral("hello!");
    // The task starts running when send() is called, so the next line meets a send in progress. It
    // is moved into waitFor afterwards because a task can't be copied.
    QCoro::Task<void> running = session->send();
    test_support::waitFor(session->send());
    test_support::waitFor(std::move(running));
    ASSERT_EQ(posts().size(), 6) << "a second send while one runs sends nothing";
    EXPECT_NE(requestId(posts().at(5)), retargeted) << "after a success the same text is a new message";

    rig.controller.expireSession();
    session->draft().text = QStringLiteral("after expiry");
    test_support::waitFor(session->send());
    EXPECT_EQ(posts().size(), 6);
}

TEST(ChatroomSession, AwardOfASendBeatsARunningRewardCheck)
{
    ChatroomRig rig;
    // The task is reported as unfinished, and only after 400 ms, so the check started by
    // activation is still open when the send brings its award.
    Json tasks = Json::array({Json{{"key", "daily_chatroom"}, {"completed", false}}});
    rig.site.respond("GET", "/api/growth/me",
                     FakeSite::ok(Json{{"today", {{"tasks", tasks}}}}).headDelay(400));
    rig.signIn(42);
    auto session = rig.open();
    session->activate(true);
    rig.chatroom().setAwardNext(true);
    session->draft().text = QStringLiteral("first words today");
    test_support::waitFor(session->send());
    EXPECT_TRUE(session->rewarded());
    // Outlasts the 400 ms delay: the outdated "not completed" has arrived by now and must not take
    // the flag back.
    QTest::qWait(600);
    EXPECT_EQ(rig.site.requests("/api/growth/me").size(), 1);
    EXPECT_TRUE(session->rewarded());

    // A check that finds the task done sets the flag on its own.
    tasks[0]["completed"] = true;
    rig.site.respond("GET", "/api/growth/me", FakeSite::ok(Json{{"today", {{"tasks", tasks}}}}));
    // Nothing is sent in this session, so its flag can only be set by the check.
    auto other = rig.open(QStringLiteral("ai"));
    other->activate(true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return other->rewarded(); }, 5000));
}

TEST(ChatroomSession, EarlierKeepsItsGuardsAndNeverReplacesStoredMessages)
{
    ChatroomRig rig;
    // Five messages with a snapshot of three leave 3, 4 and 5 in the store and something older to
    // load.
    rig.chatroom().setSnapshotSize(3);
    for (int i = 0; i < 5; ++i)
        rig.chatroom().add(QStringLiteral("lobby"));
    auto session = rig.open();
    test_support::waitFor(session->earlier());
    EXPECT_TRUE(rig.chatRequests("lobby/history").isEmpty()) << "nothing stored";

    session->activate(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return session->messageIds().size() == 3; }, 5000));
    ASSERT_TRUE(session->hasOlder());
    // The page overlaps the store on purpose: 2 is new, while 3 is already stored with other
    // content.
    rig.site.http().respond("GET", "/api/chatroom/lobby/history",
                            FakeSite::ok(Json{{"messages", {chatMessage(2), chatMessage(3, {{"content", "history copy"}})}},
                                              {"hasOlder", false}}));
    // loadingOlder() is true as soon as the call returns, and that flag turns the second call
    // away; one request in total proves it.
    QCoro::Task<void> loading = session->earlier();
    EXPECT_TRUE(session->loadingOlder());
    test_support::waitFor(session->earlier());
    test_support::waitFor(std::move(loading));
    EXPECT_EQ(rig.chatRequests("lobby/history").size(), 1);
    // The page is asked for relative to the smallest stored id, here 3.
    EXPECT_EQ(rig.chatRequests("lobby/history").at(0).query(), QByteArray("before=3"));
    EXPECT_EQ(session->messageIds(), (std::vector<qint64>{2, 3, 4, 5}));
    // The stored text wins over the history copy.
    EXPECT_EQ(session->messages().at(3).message["content"], "message 3");
    EXPECT_FALSE(session->hasOlder());
    EXPECT_FALSE(session->loadingOlder());
    test_support::waitFor(session->earlier());
    EXPECT_EQ(rig.chatRequests("lobby/history").size(), 1) << "nothing older left";
}

TEST(ChatroomSession, EarlierFailureBecomesTheError)
{
    ChatroomRig rig;
    // One of two messages fits the snapshot, which makes hasOlder() true; without that earlier()
    // would send nothing and couldn't fail.
    rig.chatroom().setSnapshotSize(1);
    rig.chatroom().add(QStringLiteral("lobby"));
    rig.chatroom().add(QStringLiteral("lobby"));
    rig.site.http().respond("GET", "/api/chatroom/lobby/history", FakeSite::failure(503, QStringLiteral("历史暂不可用")));
    auto session = rig.open();
    session->activate(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return session->hasOlder(); }, 5000));
    test_support::waitFor(session->earlier());
    EXPECT_EQ(session->error(), QStringLiteral("历史暂不可用"));
    // The loading flag must fall and hasOlder() must stay, or the user couldn't try again after a
    // failure.
    EXPECT_FALSE(session->loadingOlder());
    EXPECT_TRUE(session->hasOlder());
}

TEST(ChatroomSession, ActionsFollowTheRoleAndRemovalIsMerged)
{
    ChatroomRig rig;
    // The first message of a new fake chatroom gets id 1, which is why the paths below contain 1.
    const qint64 own = rig.chatroom().add(QStringLiteral("lobby"), Json{{"userId", 42}});
    auto session = rig.open();
    session->activate(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return session->messageIds().size() == 1; }, 5000));
    auto messageRequests = [&] { return rig.site.requests("/api/chatroom/messages").size(); };

    test_support::waitFor(session->action(own, QStringLiteral("report")));
    EXPECT_EQ(messageRequests(), 0) << "a guest";

    rig.signIn(42);
    // Signing in makes the session start over, so the message has to arrive again before it can be
    // acted on.
    ASSERT_TRUE(QTest::qWaitFor([&] { return session->messageIds().size() == 1; }, 5000));
    for (const char *kind : {"dismiss", "mute"})
        test_support::waitFor(session->action(own, QString::fromLatin1(kind)));
    EXPECT_EQ(messageRequests(), 0) << "moderation by a member";
    // An unknown kind fails with an error, while an action the role doesn't allow ends silently.
    // The first nine characters are the error's name.
    EXPECT_EQ(test_support::failureText(session->action(own, QStringLiteral("pin"))).left(9), QStringLiteral("TypeError"));

    test_support::waitFor(session->action(own, QStringLiteral("report")));
    test_support::waitFor(session->action(own, QStringLiteral("remove")));
    const auto requests = rig.site.requests("/api/chatroom/messages");
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].method + ' ' + requests[0].path(), "POST /api/chatroom/messages/1/report");
    EXPECT_EQ(requests[1].method + ' ' + requests[1].path(), "DELETE /api/chatroom/messages/1");
    EXPECT_TRUE(core::isTrue(session->messages().at(own).message["removed"]));

    // The failure of a refused action reaches the caller.
    EXPECT_EQ(test_support::failureText(session->action(99, QStringLiteral("report"))),
              QStringLiteral("ApiFailure 404: 消息不存在"));

    rig.signIn(9);
    ASSERT_TRUE(session->moderator());
    test_support::waitFor(session->action(own, QStringLiteral("dismiss")));
    test_support::waitFor(session->action(own, QStringLiteral("mute")));
    const auto moderation = rig.site.requests("/api/chatroom/messages");
    ASSERT_EQ(moderation.size(), 5);
    EXPECT_EQ(moderation[3].method + ' ' + moderation[3].path(), "DELETE /api/chatroom/messages/1/report");
    EXPECT_EQ(moderation[4].method + ' ' + moderation[4].path(), "POST /api/chatroom/messages/1/mute");
    const Json reports = test_support::waitFor(session->reports());
    EXPECT_TRUE(reports.contains("items"));
}

TEST(ChatroomSession, ActivityMarksOtherChannelsUntilOpened)
{
    ChatroomRig rig;
    rig.queueSync(QStringLiteral("lobby"), Json::array({snapshot({}, false)}));
    // Activity in the session's own channel isn't marked, and a channel that isn't text is
    // ignored, which leaves "ai" alone.
    rig.queueSync(QStringLiteral("lobby"), Json::array({Json{{"type", "activity"}, {"channel", "lobby"}},
                                                        Json{{"type", "activity"}, {"channel", "ai"}},
                                                        Json{{"type", "activity"}, {"channel", 3}}}));
    auto session = rig.open();
    session->activate(true);
    ASSERT_TRUE(nextChange(*session));
    rig.clock.advanceMilliseconds(3500);
    ASSERT_TRUE(nextChange(*session));
    EXPECT_EQ(session->activity(), QSet<QString>{QStringLiteral("ai")});
    session->select(QStringLiteral("ai"));
    EXPECT_TRUE(session->activity().isEmpty());
}

TEST(ChatroomSession, ReactivationResumesFromTheCursorWithTheMessagesKept)
{
    ChatroomRig rig;
    rig.chatroom().add(QStringLiteral("lobby"));
    auto session = rig.open();
    session->activate(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return session->status() == u"live"; }, 5000));
    // Remembered before the pause, to compare with what the first poll after it sends.
    const QString cursor = session->cursor();
    session->activate(false);
    // Five polls would be due in this time if deactivation left the timer running.
    rig.clock.advanceMilliseconds(20000);
    QTest::qWait(50);
    EXPECT_EQ(rig.chatRequests("lobby/sync").size(), 1);
    EXPECT_EQ(session->messageIds().size(), 1u);

    // Arrives while the session is inactive. The poll after reactivation must bring it without any
    // clock step, and the older message must still be there.
    rig.chatroom().add(QStringLiteral("lobby"));
    session->activate(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return session->messageIds().size() == 2; }, 5000));
    const QUrlQuery query(QString::fromUtf8(rig.chatRequests("lobby/sync").at(1).query()));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("cursor"), QUrl::FullyDecoded), cursor);
    EXPECT_TRUE(rig.waitForRequests("live", 2)) << "a new stream";
}

TEST(ChatroomSession, AnotherIdentityStartsOver)
{
    struct Case {
        const char *name;
        std::function<void(ChatroomRig &)> change;
    };
    const std::vector<Case> cases{
        {"sign-out", [](ChatroomRig &rig) { test_support::waitFor(rig.controller.logout()); }},
        {"expiry", [](ChatroomRig &rig) { rig.controller.expireSession(); }},
        {"another account", [](ChatroomRig &rig) { rig.signIn(7); }},
        {"another site", [](ChatroomRig &rig) {
             core::RoomSettings settings = rig.controller.settings();
             // An address other than the fake site's, so requests made after this change don't
             // appear in the rig's log.
             settings.siteUrl = QStringLiteral("http://localhost:9");
             test_support::waitFor(rig.controller.configure(settings));
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ChatroomRig rig;
        rig.chatroom().add(QStringLiteral("lobby"));
        rig.signIn(42);
        auto session = rig.open();
        session->activate(true);
        ASSERT_TRUE(QTest::qWaitFor([&] { return session->messageIds().size() == 1; }, 5000));
        session->draft().text = QStringLiteral("unsent");
        // The empty state is short-lived, since reconnecting fills the store again. It is
        // therefore looked for at each notification and, once seen, stays true.
        bool startedOver = false;
        QObject::connect(session.get(), &ChatroomSession::changed, [&] {
            startedOver = startedOver
                || (session->messageIds().empty() && session->status() == u"connecting" && session->draft().text.isEmpty()
                    && !session->rewarded());
        });
        // Counted before the change, because the change itself runs the event loop and the new
        // poll may reach the site during it.
        const qsizetype syncs = rig.chatRequests("lobby/sync").size();
        c.change(rig);
        // Checked without waiting: the session must have started over by the time the change
        // returns.
        EXPECT_TRUE(startedOver);
        if (c.name != std::string_view("another site")) {
            EXPECT_TRUE(rig.waitForRequests("lobby/sync", int(syncs) + 1)) << "reconnects";
        }
    }
}

TEST(ChatroomSession, AnswersAfterDisposeChangeNothing)
{
    ChatroomRig rig;
    rig.signIn(42);
    // Both answers are held back for 300 ms, so the post and the poll are still open when the
    // session is disposed.
    rig.site.http().respond("POST", "/api/chatroom/lobby/messages",
                            FakeSite::ok(Json{{"message", chatMessage(70)}}).headDelay(300));
    rig.site.http().respond("GET", "/api/chatroom/lobby/sync",
                            FakeSite::ok(Json{{"cursor", "x"}, {"packets", {snapshot({1}, false)}}}).headDelay(300));
    auto session = rig.open();
    session->activate(true);
    session->draft().text = QStringLiteral("late");
    QCoro::Task<void> sending = session->send();
    // Created after activate() and send(), so that their own notifications don't count.
    QSignalSpy changes(session.get(), &ChatroomSession::changed);
    session->dispose();
    test_support::waitFor(std::move(sending));
    // Longer than the delay, so the sync answer has come in; the clock step then gives a leftover
    // poll or reconnect timer its chance.
    QTest::qWait(400);
    rig.clock.advanceMilliseconds(10000);
    EXPECT_EQ(changes.size(), 0);
    EXPECT_TRUE(session->messageIds().empty());
    // The post succeeded, which would normally empty the draft; after dispose() not even that may
    // happen.
    EXPECT_EQ(session->draft().text, QStringLiteral("late"));
    EXPECT_EQ(rig.chatRequests("lobby/sync").size(), 1);
    // Switching off first makes the following activate(true) a real change rather than a repeat,
    // and it still must not restart anything.
    session->activate(false);
    session->activate(true);
    QTest::qWait(100);
    EXPECT_EQ(rig.chatRequests("lobby/sync").size(), 1) << "nothing starts again";
    EXPECT_EQ(rig.chatRequests("live").size(), 1);
}
