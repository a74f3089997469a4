/*
 * Exercises how a room conversation ends: the model writes a diary of it, the diary goes into the
 * device's archive, the site confirms it when signed in, and only then are the recorded turns
 * dropped. The fixture runs a real room controller against a fake site and a fake model provider,
 * and each test queues the provider's answer before the action that asks for it. Tests that only
 * need the outcome wait for the ending; tests that must act in the middle start it in the
 * background and poll for a state. Most checks after a failure ask the same thing: are the turns
 * still there, and can the ending be tried again without a second diary?
 */
#include "room_send_fixture.h"

#include "failure_text.h"
#include "room_engine/room_archive.h"
#include "room_engine/room_drafts.h"

#include <QSignalSpy>

using namespace room_send_test;
using test_support::failureText;

namespace {

const QString kDiaryText = QStringLiteral("今天和对方聊了很久，海风很轻，我们约好下次一起去看灯塔。心里暖暖的。");

// The fixture's fixed time is in microseconds, so it is cut to milliseconds here. Expected texts
// are built from local time, as the diary's are, which lets the tests pass in whatever time zone
// the machine uses.
QDateTime localNow()
{
    return QDateTime::fromMSecsSinceEpoch(kNowMicros / 1000, Qt::LocalTime);
}

// Gives the keys in the object's own iteration order. The diary check lists diaryId before
// content, so it pins the order of the fields as well as their presence.
QStringList keysOf(const Json &object)
{
    QStringList keys;
    for (auto it = object.begin(); it != object.end(); ++it)
        keys.append(QString::fromStdString(it.key()));
    return keys;
}

QStringList turnIdsOf(const QList<core::ChatTurn> &turns)
{
    QStringList ids;
    for (const core::ChatTurn &turn : turns)
        ids.append(turn.id());
    return ids;
}

// A chat completions answer that sends one piece and then goes quiet without ending.
ScriptedResponse quietAfter(const QString &text)
{
    // Shaped like one streamed chunk of a chat completion, with the text under
    // choices[0].delta.content. The blank line after the data line ends the event, so the client
    // can deliver the piece even though the connection stays open.
    const Json chunk{{"choices", Json::array({Json{{"index", 0}, {"delta", {{"content", core::toUtf8(text)}}}}})}};
    return ScriptedResponse::eventStream({"data: " + QByteArray::fromStdString(core::jsonDump(chunk)) + "\n\n"})
        .stayOpen();
}

// A running operation of the controller whose end the test waits for.
template<typename T>
struct Running
{
    // Empty while the operation runs and after it failed. T may itself be optional, as it is for a
    // diary ending: an outer value holding an inner nullopt means the ending succeeded without
    // handing over a diary.
    std::optional<T> value;
    // Holds the no-failure text from the start and is replaced only by an exception, so it says
    // something about the outcome only once done is true.
    QString failure = test_support::kNoFailure;
    bool done = false;
};

// Callers drop the returned task. A QCoro task starts at once and runs on without its Task object,
// and the coroutine keeps its own copy of the shared pointer, so the result has somewhere to go
// even if the test has returned. Exceptions become text here, as nobody awaits this task to
// receive them.
template<typename T>
QCoro::Task<void> follow(QCoro::Task<T> task, std::shared_ptr<Running<T>> running)
{
    try {
        running->value.emplace(co_await task);
    } catch (...) {
        running->failure = failureText(std::current_exception());
    }
    // Set last and on both paths, so a test that sees done can read value and failure.
    running->done = true;
}

// Inherits the room fixture beside the gtest base, so provider, site, storage and controller are
// plain members of each test and are built anew for each one.
class RoomDiaryTest : public ::testing::Test, public Room
{
protected:
    static constexpr const char *kAccount = "42";

    RoomController &startSignedIn()
    {
        signIn();
        return start(directSettings());
    }

    // One finished turn whose reply is answer.
    void turn(const QString &message, const QString &answer)
    {
        // The answer must be in place before send, which triggers the request. Chat replies and
        // diaries share this one path, so a test queues the diary's answer only after its turns
        // are done.
        provider.answer(chatPath(QStringLiteral("openai")), FakeModelProvider::stream(QStringLiteral("openai"), {answer}));
        send(message);
        ASSERT_EQ(controller->error(), QString());
    }

    void answerDiary(const QStringList &pieces, int gapMs = 0)
    {
        // gapMs spaces the pieces out, which gives a test time to act between the first piece and
        // the last.
        provider.answer(chatPath(QStringLiteral("openai")), FakeModelProvider::stream(QStringLiteral("openai"), pieces, {}, gapMs));
    }

    // The diary requests the model got, as JSON bodies: every chat request with the diary's prompt.
    QList<Json> diaryRequests() const
    {
        QList<Json> diaries;
        for (const Json &body : provider.bodies(chatPath(QStringLiteral("openai")))) {
            // Chat and diary requests arrive on the same path, so the diary ones are told apart by
            // the marker that opens the transcript in their prompt.
            if (core::jsonDumpText(body).contains(QStringLiteral("<对话开始>")))
                diaries.append(body);
        }
        return diaries;
    }

    std::optional<Json> finish(bool skip = false) { return test_support::waitFor(controller->finishDiary(skip)); }
    // For endings that are expected to fail: gives the exception as text, or the no-failure text
    // if the ending succeeded. finish is its counterpart for endings that should return a value.
    QString finishFailure(bool skip = false) { return failureText(controller->finishDiary(skip)); }

    // Starts the ending and returns while it is still running, so that the test can cancel,
    // advance the clock or look at the busy state before waiting on done.
    std::shared_ptr<Running<std::optional<Json>>> finishLater(bool skip = false)
    {
        auto running = std::make_shared<Running<std::optional<Json>>>();
        follow(controller->finishDiary(skip), running);
        return running;
    }

    // Runs the event loop while it polls, for at most ten seconds. The assertion leaves only this
    // helper, so after a timeout the caller goes on to its next line with the test marked as
    // failed.
    static void waitUntil(const std::function<bool()> &condition) { ASSERT_TRUE(QTest::qWaitFor(condition, 10000)); }

    room_engine::RoomArchive &archive() { return controller->workspace().archive(); }
    // Reads the recording back from the stored draft, not from the controller, so checks on it
    // show what would survive a restart.
    Json recording() { return Json::parse(core::toUtf8(draft(room_engine::recordingDraftKey(scope())))); }
};

TEST_F(RoomDiaryTest, WritesArchivesConfirmsThenClears)
{
    RoomController &room = startSignedIn();
    turn(QStringLiteral("你好"), QStringLiteral("晚上好呀"));
    // The site's card is newer than the device's: the diary is written by the card read after the
    // archive was synchronised.
    Json cards = Json::object();
    cards["venloe-default"] = Json{{"data", {{"name", "汐"}, {"description", "守灯人"}, {"personality", "温柔"},
                                              {"scenario", "海边"}, {"creator_notes", "慢慢说话"}}}};
    site.setMetadata(QString::fromLatin1(kAccount), Json{{"prompts", cards}, {"activePersonaId", "venloe-default"}}, 9);
    // The thinking block must not reach the diary, and the text is cut after ten characters to
    // show that the pieces are joined again. The content check further down expects the whole text
    // and nothing of the block.
    answerDiary({QStringLiteral("<think>先想想</think>"), kDiaryText.left(10), kDiaryText.mid(10)});
    preferences.writtenKeys.clear();

    const std::optional<Json> entry = finish();

    const QList<Json> asked = diaryRequests();
    ASSERT_EQ(asked.size(), 1);
    const Json &messages = asked[0]["messages"];
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0]["role"], "system");
    EXPECT_EQ(messages[0]["content"],
              "你是「汐」，请以第一人称把刚结束的对话写成私人日记。角色设定：守灯人。性格：温柔。相处背景：海边。补充设定：慢慢说话。"
              "只输出日记正文，不要 JSON、标题或额外说明。仅依据对话，不编造重要事件。400–900 字，自然分段。");
    // The diary is told by the character, so the user's message appears as the other person and
    // the character's own reply as "I".
    EXPECT_EQ(messages[1]["content"],
              core::toUtf8(QStringLiteral("现在是 ") + localNow().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"))
                           + QStringLiteral("。以下是刚刚结束的对话记录：\n<对话开始>\n对方：你好\n我：晚上好呀\n<对话结束>\n请直接输出日记正文。")));

    ASSERT_TRUE(entry);
    EXPECT_EQ(keysOf(*entry), (QStringList{"diaryId", "content", "timestamp", "date", "time", "characterName",
                                           "conversationLength", "mode"}));
    const QDateTime now = localNow();
    // The stored content is a heading line, the cleaned text, a blank line and a date line whose
    // numbers are not padded with zeros.
    EXPECT_EQ((*entry)["content"],
              core::toUtf8(QStringLiteral("【日记】\n") + kDiaryText
                           + QStringLiteral("\n\n%1年%2月%3日%4点%5分")
                                 .arg(now.date().year())
                                 .arg(now.date().month())
                                 .arg(now.date().day())
                                 .arg(now.time().hour())
                                 .arg(now.time().minute())));
    EXPECT_EQ((*entry)["timestamp"], kNowMicros / 1000);
    EXPECT_EQ((*entry)["date"], core::toUtf8(QStringLiteral("%1/%2/%3").arg(now.date().year()).arg(now.date().month()).arg(now.date().day())));
    EXPECT_EQ((*entry)["time"], core::toUtf8(now.toString(QStringLiteral("HH:mm:ss"))));
    EXPECT_EQ((*entry)["characterName"], "汐");
    // Counts messages, not turns: one turn is a user message and a reply, so 2. The test with two
    // turns expects 4.
    EXPECT_EQ((*entry)["conversationLength"], 2);
    EXPECT_EQ((*entry)["mode"], "test-model");

    // Confirmed by the site, then the conversation emptied there and here.
    const Json rows = site.diaryRows(QString::fromLatin1(kAccount));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["diaryId"], (*entry)["diaryId"]);
    EXPECT_EQ(site.records(QString::fromLatin1(kAccount)), Json::array());
    EXPECT_TRUE(room.history().isEmpty());
    EXPECT_TRUE(storedHistory().isEmpty());
    EXPECT_TRUE(room.recordedTurns().isEmpty());
    EXPECT_FALSE(room.pendingDiary());
    EXPECT_EQ(recording()["turns"], Json::array());
    EXPECT_EQ(room.diaryStatus(), QStringLiteral("日记已保存，会话已结束"));
    EXPECT_FALSE(room.isBusy());
    EXPECT_EQ(room.diaryClient(), nullptr);
    // After a diary ending the last three writes go to the composer text, the image and the
    // pending id, in that order. Starting a new conversation writes the same three keys with the
    // composer text last.
    const QStringList drafts{scope(), room_engine::imageDraftKey(scope()), room_engine::pendingIdDraftKey(scope())};
    EXPECT_EQ(preferences.writtenKeys.mid(preferences.writtenKeys.size() - 3), (QStringList{"draft." + drafts[0], "draft." + drafts[1], "draft." + drafts[2]}));
}

// The limit applies after the thinking block is removed. The first text has 19 characters and
// fails; the second is long only because of its thinking part and has the same 19 left; the third
// has 20 and passes.
TEST_F(RoomDiaryTest, TheCleanedDiaryNeedsTwentyCharacters)
{
    const struct
    {
        QString diary;
        QString failure;
    } cases[] = {
        {QStringLiteral("一二三四五六七八九十一二三四五六七八九"), QStringLiteral("ApiFailure: 日记内容过短，请重试；对话记录仍然保留")},
        {QStringLiteral("<think>很长很长很长很长很长的思考</think>一二三四五六七八九十一二三四五六七八九"),
         QStringLiteral("ApiFailure: 日记内容过短，请重试；对话记录仍然保留")},
        {QStringLiteral("一二三四五六七八九十一二三四五六七八九十"), test_support::kNoFailure},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.diary.toStdString());
        // Each case gets a room of its own, so the counts of turns and archive entries start from
        // nothing and do not carry over from the case before.
        Room room;
        RoomController &controller = room.start(room.directSettings());
        room.provider.answer(chatPath(QStringLiteral("openai")), FakeModelProvider::stream(QStringLiteral("openai"), {QStringLiteral("好")}));
        room.send(QStringLiteral("在吗"));
        room.provider.answer(chatPath(QStringLiteral("openai")), FakeModelProvider::stream(QStringLiteral("openai"), {c.diary}));

        EXPECT_EQ(failureText(controller.finishDiary(false)), c.failure);
        const bool accepted = c.failure == test_support::kNoFailure;
        EXPECT_EQ(controller.history().size(), accepted ? 0 : 1);
        // The status shows the message without the exception's type: "ApiFailure: " is 12
        // characters long, and mid(12) cuts it off.
        EXPECT_EQ(controller.diaryStatus(), accepted ? QStringLiteral("日记已保存，会话已结束") : c.failure.mid(12));
        // A guest's diary needs only the device's archive.
        EXPECT_EQ(controller.workspace().archive().entries().size(), accepted ? 1u : 0u);
    }
}

// Retrying must be idempotent. The diary written first stays pending with its id, in memory and in
// the stored recording, and the second ending only has to get that same diary confirmed.
TEST_F(RoomDiaryTest, AnUnconfirmedDiaryIsConfirmedOnRetryNotWrittenAgain)
{
    RoomController &room = startSignedIn();
    turn(QStringLiteral("你好"), QStringLiteral("晚上好呀"));
    answerDiary({kDiaryText});
    // The diary reaches the device's archive, but the site refuses it.
    site.respond("POST", "/api/room/diary/sync", test_support::FakeSite::failure(500, QStringLiteral("服务器忙")));

    EXPECT_EQ(finishFailure(), QStringLiteral("ApiFailure: 日记已保存在本机，云端同步尚未完成；重试不会重复生成"));
    EXPECT_EQ(room.diaryStatus(), QStringLiteral("日记已保存在本机，云端同步尚未完成；重试不会重复生成"));
    ASSERT_TRUE(room.pendingDiary());
    const Json diaryId = (*room.pendingDiary())["diaryId"];
    EXPECT_EQ(archive().entries().back()["diaryId"], diaryId);
    EXPECT_EQ(recording()["pendingDiary"]["diaryId"], diaryId);
    EXPECT_EQ(room.history().size(), 1);
    // The single turn is still on the site as two records, one for each message, because the
    // conversation may be cleared there only after the diary is confirmed.
    EXPECT_EQ(site.records(QString::fromLatin1(kAccount)).size(), 2u);

    // Removes the forced failure, so the fake site handles the sync itself and can confirm the
    // diary.
    site.http().forget("POST", "/api/room/diary/sync");
    const std::optional<Json> entry = finish();
    ASSERT_TRUE(entry);
    EXPECT_EQ((*entry)["diaryId"], diaryId);
    // Still one request in total: the retry did not go back to the model.
    EXPECT_EQ(diaryRequests().size(), 1);
    EXPECT_TRUE(room.history().isEmpty());
}

TEST_F(RoomDiaryTest, ADiaryDeletedOnAnotherDeviceIsNotConfirmed)
{
    RoomController &room = startSignedIn();
    turn(QStringLiteral("你好"), QStringLiteral("晚上好呀"));
    answerDiary({kDiaryText});
    site.respond("POST", "/api/room/diary/sync", test_support::FakeSite::failure(500, QStringLiteral("服务器忙")));
    EXPECT_NE(finishFailure(), test_support::kNoFailure);
    ASSERT_TRUE(room.pendingDiary());
    site.http().forget("POST", "/api/room/diary/sync");
    // Putting null under the pending diary's id makes it a diary deleted elsewhere. The retry must
    // then report the deletion instead of taking the sync as a confirmation or writing a new
    // diary.
    site.putDiary(QString::fromLatin1(kAccount), core::jsonScalarText((*room.pendingDiary())["diaryId"]), nullptr);

    EXPECT_EQ(finishFailure(), QStringLiteral("ApiFailure: 这篇日记已在其他设备删除，会话仍然保留；请确认后重试或跳过日记"));
    EXPECT_EQ(room.history().size(), 1);
    EXPECT_EQ(diaryRequests().size(), 1);
    // Skipping still ends the conversation, handing over the diary that was pending.
    const Json pending = *room.pendingDiary();
    EXPECT_EQ(finish(true), std::optional<Json>(pending));
    EXPECT_TRUE(room.history().isEmpty());
}

TEST_F(RoomDiaryTest, StoppingWhileWritingKeepsTheConversation)
{
    RoomController &room = start(directSettings());
    turn(QStringLiteral("你好"), QStringLiteral("晚上好呀"));
    // Three pieces 300 ms apart leave a window in which some text has arrived and the diary is not
    // complete, which is where the test stops it.
    answerDiary({kDiaryText.left(5), kDiaryText.mid(5, 5), kDiaryText.mid(10)}, 300);

    const auto running = finishLater();
    waitUntil([&] { return !room.diaryText().isEmpty(); });
    EXPECT_TRUE(room.isBusy());
    EXPECT_EQ(room.diaryStatus(), QStringLiteral("正在生成日记"));
    room.cancelDiary();
    waitUntil([&] { return running->done; });

    EXPECT_EQ(running->failure, QStringLiteral("ApiFailure: 日记生成已停止，对话已保留"));
    EXPECT_EQ(room.diaryStatus(), QStringLiteral("日记生成已停止，对话已保留"));
    EXPECT_FALSE(room.pendingDiary());
    // A partial diary is discarded: nothing is pending and nothing was archived, so the next
    // ending starts afresh.
    EXPECT_TRUE(archive().entries().empty());
    EXPECT_EQ(room.history().size(), 1);
    EXPECT_FALSE(room.isBusy());
    EXPECT_EQ(room.diaryClient(), nullptr);
}

TEST_F(RoomDiaryTest, StoppingAfterWritingKeepsTheDiaryForTheNextEnding)
{
    RoomController &room = start(directSettings());
    turn(QStringLiteral("你好"), QStringLiteral("晚上好呀"));
    answerDiary({kDiaryText});
    // Cancels in the short span where the diary is finished and pending but the ending is still
    // busy. Waiting from outside could miss that span, so the signal is used. The check for an
    // earlier cancel stops later signals from asking again.
    QObject::connect(&room, &RoomController::changed, [&] {
        if (room.pendingDiary() && !room.isDiaryCancelled() && room.isBusy())
            room.cancelDiary();
    });

    EXPECT_EQ(finishFailure(), QStringLiteral("ApiFailure: 日记已保留，会话未结束"));
    ASSERT_TRUE(room.pendingDiary());
    const Json kept = *room.pendingDiary();
    EXPECT_EQ(room.history().size(), 1);

    // A new turn makes the kept diary stale: the next ending writes one covering both turns.
    turn(QStringLiteral("还在吗"), QStringLiteral("一直都在"));
    EXPECT_FALSE(room.pendingDiary());
    answerDiary({kDiaryText + QStringLiteral("又聊了一会儿。")});
    // Removes the stopper; left connected, it would cancel the second ending in the same way.
    QObject::disconnect(&room, &RoomController::changed, nullptr, nullptr);
    const std::optional<Json> entry = finish();
    ASSERT_TRUE(entry);
    EXPECT_NE((*entry)["diaryId"], kept["diaryId"]);
    EXPECT_EQ((*entry)["conversationLength"], 4);
    ASSERT_EQ(diaryRequests().size(), 2);
    // The search runs over dumped JSON, in which a line break is the two characters backslash and
    // n, hence the doubled backslash.
    EXPECT_TRUE(core::jsonDumpText(diaryRequests()[1]).contains(QStringLiteral("对方：还在吗\\n我：一直都在")));
}

// The counterpart of the test before: with no new turn after the stop, the kept diary still covers
// the conversation, so the next ending returns it unchanged, without another model request or a
// second archive entry.
TEST_F(RoomDiaryTest, AKeptDiaryIsNotWrittenAgain)
{
    RoomController &room = start(directSettings());
    turn(QStringLiteral("你好"), QStringLiteral("晚上好呀"));
    answerDiary({kDiaryText});
    QMetaObject::Connection stopper = QObject::connect(&room, &RoomController::changed, [&] {
        if (room.pendingDiary() && !room.isDiaryCancelled() && room.isBusy())
            room.cancelDiary();
    });
    EXPECT_NE(finishFailure(), test_support::kNoFailure);
    QObject::disconnect(stopper);
    ASSERT_TRUE(room.pendingDiary());
    const Json kept = *room.pendingDiary();

    const std::optional<Json> entry = finish();
    EXPECT_EQ(entry, kept);
    EXPECT_EQ(diaryRequests().size(), 1);
    EXPECT_EQ(archive().entries().size(), 1u);
}

// Two refusals that leave everything as it was: no turns to record, and an expired session. The
// second holds even when the diary is skipped, as the site's copy of the conversation could not be
// cleared.
TEST_F(RoomDiaryTest, EndingNeedsTurnsAndALiveSession)
{
    RoomController &room = startSignedIn();
    EXPECT_EQ(finishFailure(), QStringLiteral("ApiFailure: 本次还没有可记录的对话"));
    turn(QStringLiteral("你好"), QStringLiteral("晚上好呀"));
    room.expireSession();

    EXPECT_EQ(finishFailure(true), QStringLiteral("ApiFailure: 请重新登录后结束云端会话"));
    EXPECT_EQ(room.diaryStatus(), QStringLiteral("请重新登录后结束云端会话"));
    EXPECT_EQ(failureText(room.startConversation()), QStringLiteral("ApiFailure: 请重新登录后新建云端会话"));
    EXPECT_EQ(room.history().size(), 1);
    EXPECT_EQ(room.recordedTurns().size(), 1);
    EXPECT_FALSE(room.isBusy());
}

// The order matters on failure. If the device cleared first and the site then refused, the two
// would disagree; with the site first, a refusal leaves history, stored history and recording
// intact for a retry.
TEST_F(RoomDiaryTest, TheSiteForgetsTheConversationBeforeTheDeviceDoes)
{
    RoomController &room = startSignedIn();
    turn(QStringLiteral("你好"), QStringLiteral("晚上好呀"));
    site.respond("DELETE", "/api/room/chat", test_support::FakeSite::failure(500, QStringLiteral("服务器忙")));

    EXPECT_EQ(finishFailure(true), QStringLiteral("ApiFailure 500: 服务器忙"));
    EXPECT_EQ(room.diaryStatus(), QStringLiteral("服务器忙"));
    EXPECT_EQ(room.history().size(), 1);
    EXPECT_EQ(storedHistory().size(), 1);
    EXPECT_EQ(recording()["turns"].size(), 1u);

    site.http().forget("DELETE", "/api/room/chat");
    // Skipping with no diary pending succeeds with nullopt, unlike a skip that finds a pending
    // diary and returns it.
    EXPECT_EQ(finish(true), std::nullopt);
    EXPECT_EQ(room.diaryStatus(), QStringLiteral("会话已结束"));
    EXPECT_TRUE(room.history().isEmpty());
    EXPECT_EQ(site.records(QString::fromLatin1(kAccount)), Json::array());
}

// Compares request counts from before and after the ending, so the test shows that a guest's skip
// reaches neither the site nor the model and clears only the device.
TEST_F(RoomDiaryTest, SkippingWhileSignedOutSendsNothing)
{
    RoomController &room = start(directSettings());
    turn(QStringLiteral("你好"), QStringLiteral("晚上好呀"));
    const qsizetype siteRequests = site.requests().size();
    const qsizetype modelRequests = provider.requests().size();

    EXPECT_EQ(finish(true), std::nullopt);
    EXPECT_EQ(site.requests().size(), siteRequests);
    EXPECT_EQ(provider.requests().size(), modelRequests);
    EXPECT_TRUE(room.history().isEmpty());
    EXPECT_TRUE(storedHistory().isEmpty());
    EXPECT_EQ(room.diaryStatus(), QStringLiteral("会话已结束"));
}

TEST_F(RoomDiaryTest, AStalledDiaryFails)
{
    RoomController &room = start(directSettings());
    turn(QStringLiteral("你好"), QStringLiteral("晚上好呀"));
    provider.answer(chatPath(QStringLiteral("openai")), quietAfter(QStringLiteral("今天")));

    const auto running = finishLater();
    waitUntil([&] { return room.diaryText() == u"今天"; });
    // The test clock moves, not real time. At 179 seconds of silence the diary must still be
    // running, and the short real wait gives a timeout that came too early the chance to show. One
    // more second makes 180, and the ending fails.
    clock.advanceMilliseconds(179'000);
    QTest::qWait(20);
    EXPECT_FALSE(running->done);
    clock.advanceMilliseconds(1'000);
    waitUntil([&] { return running->done; });

    EXPECT_EQ(running->failure, QStringLiteral("TransportError: the diary stream stalled"));
    EXPECT_EQ(room.diaryStatus(), QStringLiteral("日记生成失败，对话已保留"));
    EXPECT_EQ(room.history().size(), 1);
    EXPECT_FALSE(room.isBusy());
}

TEST_F(RoomDiaryTest, AScopeChangeWhileWritingDropsTheDiaryAndItsStatus)
{
    // Account 42 is remembered, but the stored session turns out to be account 7's: the room
    // switches scope when the site answers, while the diary is being written.
    site.addAccount(Json{{"id", 7}, {"username", "user7"}, {"nickname", ""}, {"avatar", nullptr}}, QStringLiteral("pw7"));
    test_support::waitFor(storage.saveDraft(QStringLiteral("account.") + site.origin(),
                                            QStringLiteral(R"({"id":"42","username":"user42","nickname":"","avatar":""})")));
    // The remembered account is 42 but this session belongs to account 7, which is the mismatch
    // the room discovers once the site answers.
    secrets.items.insert(QStringLiteral("orvessa.session.") + site.origin(), site.openSession(QStringLiteral("7")));
    const QString scope42 = site.origin() + QStringLiteral(":42");
    core::ChatTurn::Fields fields;
    fields.id = QStringLiteral("t1");
    fields.user = QStringLiteral("你好");
    fields.assistant = QStringLiteral("晚上好呀");
    fields.createdAt = core::DateTimeValue::localFromMicroseconds(kNowMicros);
    // Puts a finished turn into account 42's stored recording, so there is something to write a
    // diary about without sending a message first.
    test_support::waitFor(storage.saveDraft(room_engine::recordingDraftKey(scope42),
                                            room_engine::recordingDraft({{core::ChatTurn(fields)}, std::nullopt})));
    site.respond("GET", "/api/auth/me",
                 test_support::FakeSite::ok(Json{{"user", {{"id", 7}, {"username", "user7"}, {"nickname", ""}, {"avatar", nullptr}}}})
                     .headDelay(800));
    // Three gaps of 400 ms make the diary take about 1200 ms, while the site's answer about the
    // session is held back for 800 ms. The scope therefore changes with the diary partly written;
    // keep the first figure well above the second when changing either.
    answerDiary({QStringLiteral("第一段"), QStringLiteral("第二段"), QStringLiteral("第三段"), QStringLiteral("第四段")}, 400);

    test_support::waitFor(storage.settings());
    test_support::waitFor(storage.saveSettings(directSettings()));
    // Built by hand so that the test can hold on to initialize while it is still running; it has
    // to use the room before the delayed session answer arrives.
    controller = std::make_unique<room_engine::RoomController>(llm, client, storage, voice,
                                                               room_engine::RoomControllerPlatform{recorders, nullptr, &clock});
    RoomController &room = *controller;
    auto started = std::make_shared<Running<bool>>();
    // The wrapper returns a bool because Running needs a value to store. The controller is passed
    // as a parameter, not captured: parameters are copied into the coroutine's frame, while
    // captures would be gone with the temporary lambda after the first suspension.
    follow([](RoomController *c) -> QCoro::Task<bool> {
        co_await c->initialize();
        co_return true;
    }(&room), started);
    // The room can be used under the remembered account before the site has answered, as the scope
    // check that follows shows.
    waitUntil([&] { return room.canSend(); });
    ASSERT_EQ(room.scope(), scope42);
    ASSERT_EQ(room.recordedTurns().size(), 1);

    const auto running = finishLater();
    waitUntil([&] { return running->done; });
    waitUntil([&] { return started->done; });

    EXPECT_EQ(running->failure, test_support::kNoFailure);
    ASSERT_TRUE(running->value);
    // Losing the scope is not an error: the ending finishes with an empty result, and the new
    // scope shows no status, text or pending diary from the old one.
    EXPECT_EQ(*running->value, std::nullopt);
    EXPECT_NE(room.scope(), scope42);
    EXPECT_EQ(room.diaryStatus(), QString());
    EXPECT_EQ(room.diaryText(), QString());
    EXPECT_FALSE(room.isBusy());
    EXPECT_EQ(room.diaryClient(), nullptr);
    EXPECT_FALSE(room.pendingDiary());
}

TEST_F(RoomDiaryTest, ANewConversationClearsAtOnce)
{
    RoomController &room = startSignedIn();
    turn(QStringLiteral("你好"), QStringLiteral("晚上好呀"));
    // Leaves half-written text in the composer, so the test can see that a new conversation clears
    // it both in the room and in storage.
    test_support::waitFor(room.saveComposerDraft(QStringLiteral("写了一半")));
    preferences.writtenKeys.clear();

    test_support::waitFor(room.startConversation());

    EXPECT_EQ(site.records(QString::fromLatin1(kAccount)), Json::array());
    EXPECT_TRUE(room.history().isEmpty());
    EXPECT_TRUE(room.recordedTurns().isEmpty());
    EXPECT_EQ(room.draft(), QString());
    EXPECT_EQ(room.sessionStart(), core::DateTimeValue::localFromMicroseconds(kNowMicros));
    EXPECT_TRUE(room.visibleTurns().isEmpty());
    EXPECT_FALSE(room.isBusy());
    const QStringList drafts{room_engine::imageDraftKey(scope()), room_engine::pendingIdDraftKey(scope()), scope()};
    EXPECT_EQ(preferences.writtenKeys.mid(preferences.writtenKeys.size() - 3),
              (QStringList{"draft." + drafts[0], "draft." + drafts[1], "draft." + drafts[2]}));
    EXPECT_EQ(draft(scope()), QString());
}

TEST_F(RoomDiaryTest, ReplayNeedsSpeech)
{
    RoomController &room = start(directSettings());
    test_support::waitFor(room.replay(QStringLiteral("晚上好呀")));
    // The replay completes normally and reports the missing speech setup through the room's error
    // text, not as an exception.
    EXPECT_EQ(room.error(), QStringLiteral("请先连接 TTS 并开启语音"));
}

// Showing a shared conversation replaces what is visible with one made-up turn and leaves the
// history alone, so after leaving, the same turn ids as before are visible again.
TEST_F(RoomDiaryTest, ASharedConversationHidesTheHistoryUntilLeft)
{
    RoomController &room = start(directSettings());
    turn(QStringLiteral("你好"), QStringLiteral("晚上好呀"));
    const QList<core::ChatTurn> before = room.visibleTurns();
    // The null user message must become an empty string, and the turn's id is the share key with a
    // prefix: "abc" gives "shared-abc".
    const Json shared{{"shareKey", "abc"}, {"userMessage", nullptr}, {"assistantMessage", "分享的回答"},
                      {"createdAt", "2024-05-01T08:30:00Z"}, {"scene", {{"place", "灯塔"}}}};

    room.showSharedConversation(shared);
    ASSERT_EQ(room.visibleTurns().size(), 1);
    const core::ChatTurn &sharedTurn = room.visibleTurns().first();
    EXPECT_EQ(sharedTurn.id(), QStringLiteral("shared-abc"));
    EXPECT_EQ(sharedTurn.user(), QString());
    EXPECT_EQ(sharedTurn.assistant(), QStringLiteral("分享的回答"));
    EXPECT_EQ(sharedTurn.createdAt(), *core::DateTimeValue::parseIso8601(QStringLiteral("2024-05-01T08:30:00Z")));
    EXPECT_TRUE(room.isSharedTurn(sharedTurn));
    EXPECT_EQ(room.workspace().sharedScene(), (Json{{"place", "灯塔"}}));

    // Another page's key leaves it; its own key (or none) leaves it.
    room.leaveSharedConversation(false, QStringLiteral("other"));
    EXPECT_TRUE(room.sharedTurn());
    room.leaveSharedConversation(false, QStringLiteral("abc"));
    EXPECT_FALSE(room.sharedTurn());
    EXPECT_EQ(turnIdsOf(room.visibleTurns()), turnIdsOf(before));
    EXPECT_FALSE(room.workspace().sharedScene());

    // An empty share key, a reply that is null and a value that is not an object are each refused,
    // and none of them may leave a shared turn behind.
    const Json invalid[] = {Json{{"shareKey", ""}, {"assistantMessage", "x"}}, Json{{"shareKey", "k"}, {"assistantMessage", nullptr}},
                            Json::array()};
    for (const Json &share : invalid)
        EXPECT_EQ(failureText([&] { room.showSharedConversation(share); }), QStringLiteral("ApiFailure: 分享内容无效或当前会话正在操作"));
    EXPECT_FALSE(room.sharedTurn());
}

} // namespace
