/*
 * Runs the live director against a rig with a fake chat model, a fake speech service and a clock
 * moved by hand. A turn sends an instruction to the model, splits the reply into spoken lines with
 * their controls, queues the controls for the animation and the lines for the voice, and keeps the
 * turn in a history stored per account. Live mode starts such turns by itself from the waiting
 * audience messages. Answers must be set before the turn that uses them, and a line that is
 * playing needs finishLine() before the next one can follow normally.
 */
#include "director_rig.h"

#include "live2d_stage/animation/room_animation.h"
#include "live2d_stage/semantics/live2d_semantics.h"
#include "printers.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace director_test;
using live2d_stage::Live2DSemantics;

namespace {

// Inheriting the rig gives each test its own director and services, since the framework builds a
// new fixture for every test. The helpers flatten the log and the history into string lists that
// compare in one step.
class DirectorTest : public ::testing::Test, public DirectorRig
{
protected:
    // Joins role and text with a bar, so one comparison checks who spoke, what was said and in
    // which order.
    QStringList logTexts() const
    {
        QStringList texts;
        for (const Json &entry : director->log())
            texts.append(core::jsonScalarText(entry["role"]) + u'|' + core::jsonScalarText(entry["text"]));
        return texts;
    }
    QStringList historyUsers() const
    {
        QStringList users;
        for (const core::ChatTurn &turn : director->history())
            users.append(turn.user());
        return users;
    }
    // Builds a stored history as the draft holds it, with numbered turns. All share one creation
    // time, so only the order of the rows tells them apart.
    static QString storedTurns(int from, int count)
    {
        Json rows = Json::array();
        for (int i = from; i < from + count; ++i) {
            core::ChatTurn::Fields f;
            f.id = QStringLiteral("app-%1").arg(i);
            f.user = QStringLiteral("问%1").arg(i);
            f.assistant = QStringLiteral("答%1").arg(i);
            f.createdAt = core::DateTimeValue::localFromMicroseconds(kNowMicros);
            rows.push_back(core::ChatTurn(f).toJson());
        }
        return core::fromUtf8(rows.dump());
    }
};

const QString kFirst = QStringLiteral("大家好呀，欢迎来到深夜直播间！");
const QString kSecond = QStringLiteral("今天想聊聊你们最近的小确幸，快在弹幕告诉我吧。");

// The pieces break where a parser is most easily caught out: inside the word VOICE, and after the
// first five characters of the spoken line. Each BEAT belongs to the VOICE line after it, and the
// closing CONTROL carries the reply that the history keeps.
QStringList streamedReply()
{
    return {QStringLiteral("BEAT: {\"expression\": \"smile\", \"bodyPose\": \"bounce\"}\nVOI"),
            QStringLiteral("CE: ") + kFirst.left(5), kFirst.mid(5) + QStringLiteral("\nBEAT: {\"expression\": \"sad\"}\n"),
            QStringLiteral("VOICE: ") + kSecond + QStringLiteral("\nCONTROL: {\"reply\": \"整段\", \"expression\": \"smile\"}")};
}

} // namespace

TEST_F(DirectorTest, TheLiveInstructionIsExact)
{
    start(false);
    // The text goes to the model as it stands, so any change of wording has to be made here too.
    // With no messages waiting, one sentence asking for a thought of its own takes the place of
    // the numbered list.
    EXPECT_EQ(director->directorPrompt({}),
              QStringLiteral("LIVE_DIRECTOR_TICK\n"
                             "Stream topic: 深夜 AI VTuber 测试直播\n"
                             "Recent audience messages:\n"
                             "No new audience messages. Continue the show with a short autonomous streamer thought.\n"
                             "Act like an autonomous AI VTuber streamer. Reply with 1-2 short spoken sentences.\n"
                             "Do not wait passively for instructions. React, tease gently, ask a tiny hook, or continue the topic.\n"
                             "Choose a visible bodyPose every turn unless the moment is intentionally calm.\n"
                             "Prefer nod, lean_in, sway, bounce, shake_head, or emphasis. Use expression and expressionMix too."));
    // A topic of nothing but spaces counts as none and falls back to "free talk".
    director->setTopic(QStringLiteral("  "));
    EXPECT_TRUE(director->directorPrompt({QStringLiteral("a"), QStringLiteral("b")})
                    .contains(QStringLiteral("Stream topic: free talk\nRecent audience messages:\n1. a\n2. b\nAct like")));
}

TEST_F(DirectorTest, RefusedAndIgnoredTurnsStartNothing)
{
    start();
    // Blank instructions and a second turn while one runs do nothing at all.
    answer({QStringLiteral("VOICE: 你好呀，今天天气真不错吗？")}, 200);
    // The coroutine runs up to its first wait before perform() returns, so the director is already
    // busy on the next line. The delayed answer keeps it so while the next two calls are turned
    // away.
    const QCoro::Task<void> running = director->perform(QStringLiteral("打个招呼"), true);
    ASSERT_TRUE(director->isBusy());
    EXPECT_EQ(director->status(), QStringLiteral("thinking"));
    test_support::waitFor(director->perform(QStringLiteral("再来一次"), true));
    test_support::waitFor(director->perform(QStringLiteral(" \n\t"), false));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !director->isBusy(); }, 5000));
    // One request and one turn in the history show that neither of the other calls reached the
    // model or left a trace.
    EXPECT_EQ(provider.requests(kChatPath).size(), 1);
    EXPECT_EQ(historyUsers(), QStringList{QStringLiteral("打个招呼")});

    // The room sends a turn of its own: the director waits for it.
    answer({QStringLiteral("房间的回复")}, 300);
    const QCoro::Task<void> roomTurn = room->send(QStringLiteral("你好"));
    ASSERT_TRUE(room->isSending());
    test_support::waitFor(director->perform(QStringLiteral("打个招呼"), true));
    // Unlike a second turn of its own, a busy room is reported as an error, and the director does
    // not become busy.
    EXPECT_EQ(director->error(), QStringLiteral("请等待当前房间操作完成"));
    EXPECT_FALSE(director->isBusy());
    // The room must have finished both sending and syncing before it is configured again below.
    ASSERT_TRUE(QTest::qWaitFor([&] { return room->canSend() && !room->isSyncing(); }, 5000));

    // Demo mode refuses every turn.
    test_support::waitFor(room->configure(settings(true)));
    test_support::waitFor(director->perform(QStringLiteral("打个招呼"), false));
    EXPECT_EQ(director->error(), QStringLiteral("请在房间设置配置模型并关闭离线演示后运行导演"));
    EXPECT_EQ(provider.requests(kChatPath).size(), 2) << "only the room's own turn went out";
}

TEST_F(DirectorTest, AStreamedTurnSpeaksEachLineWithItsBeatInOrder)
{
    start();
    answer(streamedReply(), 40);
    QStringList captions;
    // The signal also fires for changes other than the caption, so a caption is noted only when it
    // differs from the last one noted.
    QObject::connect(director.get(), &live2d_stage::Live2DDirectorController::changed, [&] {
        if (captions.isEmpty() || captions.constLast() != director->caption())
            captions.append(director->caption());
    });
    // The second argument asks for a streamed reply and the third for speech. The spaces around
    // the instruction are there to be trimmed.
    const QCoro::Task<void> turn = director->perform(QStringLiteral("  开场  "), true, true);

    // The first line plays while the reply still streams.
    ASSERT_TRUE(QTest::qWaitFor([&] { return director->status() == u"speaking"; }, 5000));
    EXPECT_EQ(director->caption(), kFirst);
    EXPECT_EQ(director->lastControl(), *Live2DSemantics::step(Json{{"expression", "smile"}, {"bodyPose", "bounce"}}));
    EXPECT_EQ(speech.requests(kSpeechPath).size(), 1) << "the second line waits for the first";
    // The animation may already have taken the control from its queue, so either a queued or a
    // current one will do.
    EXPECT_EQ(director->animation().queue().empty() && !director->animation().current(), false)
        << "the line's control was queued";
    finishLine();
    ASSERT_TRUE(QTest::qWaitFor([&] { return director->caption() == kSecond; }, 5000));
    EXPECT_TRUE(director->isBusy()) << "the turn ends after its last line";
    finishLine();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !director->isBusy(); }, 5000));

    EXPECT_EQ(director->status(), QStringLiteral("idle"));
    EXPECT_EQ(director->error(), QString());
    // The pattern matches any character and so drops empty captions, leaving just the two lines in
    // order.
    EXPECT_EQ(captions.filter(QRegularExpression(QStringLiteral("."))), (QStringList{kFirst, kSecond}));
    const QList<test_support::RecordedRequest> spoken = speech.requests(kSpeechPath);
    ASSERT_EQ(spoken.size(), 2);
    EXPECT_EQ(QString::fromStdString(Json::parse(spoken[1].body.toStdString())["input"]), kSecond);
    EXPECT_EQ(logTexts(), (QStringList{QStringLiteral("venloe|") + kFirst, QStringLiteral("venloe|") + kSecond}));

    // The model was told the director's form and the user's own prompt, with the trimmed
    // instruction.
    const Json body = provider.bodies(kChatPath).constLast();
    const QString system = core::jsonScalarText(body["messages"][0]["content"]);
    EXPECT_TRUE(system.startsWith(QStringLiteral("你是 Venloe。\n\n") + Live2DSemantics::streamingPrompt().left(20)));
    EXPECT_EQ(lastPrompt(), QStringLiteral("开场"));
    // The turn is kept under the account's key; the reply is the control's.
    ASSERT_EQ(director->history().size(), 1);
    // The history keeps the reply from CONTROL, not the two spoken lines joined together.
    EXPECT_EQ(director->history()[0].assistant(), QStringLiteral("整段"));
    // Saving happens after the turn has ended, so pending work must run before the draft is read.
    settle();
    const Json stored = Json::parse(core::toUtf8(draft(historyKey("42"))));
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]["user"], "开场");
    EXPECT_EQ(stored[0]["pending"], false);
    EXPECT_EQ(stored[0]["memoryEnabled"], true);
}

TEST_F(DirectorTest, AWholeReplyIsSpokenAsOneLineOrShownWithAllItsIntents)
{
    const Json control{{"reply", "你好，我是 Venloe。"},
                       {"sequence", Json::array({Json{{"expression", "smile"}}, Json{{"bodyPose", "nod"}}})}};
    for (const bool speak : {false, true}) {
        SCOPED_TRACE(speak ? "speak" : "show");
        // Each case gets a fresh rig, so requests and queued controls from the first cannot add to
        // the counts of the second. The local director hides the fixture's.
        DirectorRig rig;
        auto &director = rig.start();
        rig.provider.answer(kChatPath, FakeModelProvider::stream(QStringLiteral("openai"),
                                                                 {QString::fromStdString(control.dump())}));
        const QCoro::Task<void> turn = director.perform(QStringLiteral("自我介绍"), false, speak);
        if (speak) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return director.status() == u"speaking"; }, 5000));
            rig.finishLine();
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return !director.isBusy(); }, 5000));
        EXPECT_EQ(director.caption(), QStringLiteral("你好，我是 Venloe。"));
        // The last control is the first step of the sequence in both cases, even when the whole
        // sequence was queued.
        EXPECT_EQ(director.lastControl(), Live2DSemantics::sequence(control)[0]);
        EXPECT_EQ(rig.speech.requests(kSpeechPath).size(), speak ? 1 : 0);
        const QString system = core::jsonScalarText(rig.provider.bodies(kChatPath)[0]["messages"][0]["content"]);
        EXPECT_TRUE(system.endsWith(Live2DSemantics::controlPrompt()));
        // Without speech all intents play as one sequence; the spoken line plays the first.
        const live2d_stage::RoomAnimation &animation = director.animation();
        // A control that has begun to play has left the queue, so the one now playing is added to
        // those still waiting.
        const size_t planned = animation.queue().size() + (animation.current() ? 1 : 0);
        EXPECT_EQ(planned, speak ? 1u : 2u);
    }
}

TEST_F(DirectorTest, HistoryKeepsTheLastFourTurnsOfEachAccount)
{
    // The draft must be in place before start(), which loads the account's history. Of the six
    // rows stored, the first four are loaded.
    storeDraft(historyKey("42"), storedTurns(1, 6));
    start();
    settle();
    EXPECT_EQ(historyUsers(), (QStringList{"问1", "问2", "问3", "问4"}));
    answer({QStringLiteral("好的。")});
    test_support::waitFor(director->perform(QStringLiteral("第五个"), false));
    // The new turn goes in at the end and pushes out the oldest, so the count stays at four.
    EXPECT_EQ(historyUsers(), (QStringList{"问2", "问3", "问4", "第五个"}));
    // The model saw the four turns before it.
    EXPECT_EQ(provider.bodies(kChatPath)[0]["messages"].size(), 1u + 8u + 1u);
    settle();
    EXPECT_EQ(Json::parse(core::toUtf8(draft(historyKey("42")))).size(), 4u);

    director->clearHistory();
    settle();
    EXPECT_TRUE(director->history().isEmpty());
    // Clearing stores an empty list; the draft itself is not removed.
    EXPECT_EQ(draft(historyKey("42")), QStringLiteral("[]"));
}

TEST_F(DirectorTest, SigningInAsAnotherAccountMidStreamEndsTheTurnSilently)
{
    storeDraft(historyKey("7"), storedTurns(70, 2));
    start();
    director->sendAudience(QStringLiteral("弹幕一"));
    answer({QStringLiteral("VOICE: 你好"), QStringLiteral("呀，今天天气真不错吗？"), QStringLiteral("还有很多很多话要说。")}, 250);
    const QCoro::Task<void> turn = director->perform(QStringLiteral("开场"), true);
    // Waiting for the first piece of the reply makes sure that the account changes in the middle
    // of the stream, not before it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !director->rawReply().isEmpty(); }, 5000));

    signIn(7);
    settle(400);
    EXPECT_FALSE(director->isBusy());
    EXPECT_EQ(director->error(), QString()) << "silently";
    EXPECT_TRUE(director->log().empty());
    EXPECT_TRUE(director->audience().isEmpty());
    EXPECT_EQ(director->caption(), QString());
    EXPECT_EQ(director->rawReply(), QString());
    // The history now comes from the new account's own draft, with nothing carried over from the
    // old one.
    EXPECT_EQ(historyUsers(), (QStringList{"问70", "问71"}));
    // This wait outlasts the pieces still to come, so a late one would have had time to show
    // itself.
    settle(800);
    EXPECT_EQ(director->caption(), QString()) << "the rest of the old stream is dropped";
    EXPECT_EQ(draft(historyKey("42")), QString()) << "the cancelled turn was never stored";
    EXPECT_EQ(director->accountScope(), site.origin() + QStringLiteral(":7"));
}

TEST_F(DirectorTest, LiveModeTicksWithTheAudienceAndCountsOnlyGoodTurns)
{
    start();
    // One message more than the audience list holds: m1 drops out and m2 to m31 stay. The log
    // keeps only the last ten, so it begins at m22.
    for (int i = 1; i <= 31; ++i)
        director->sendAudience(QStringLiteral("m%1").arg(i));
    ASSERT_EQ(director->audience().size(), 30);
    EXPECT_EQ(director->audience().constFirst(), QStringLiteral("m2"));
    ASSERT_EQ(director->log().size(), 10u);
    EXPECT_EQ(core::jsonScalarText(director->log()[0]["text"]), QStringLiteral("m22"));

    // Without speech a turn ends with its reply, and no line has to be finished by hand.
    director->setAutoSpeech(false);
    answer({QStringLiteral("谢谢大家的弹幕！")});
    director->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return director->liveTurns() == 1; }, 5000));
    EXPECT_TRUE(lastPrompt().contains(QStringLiteral("Recent audience messages:\n1. m2\n2. m3\n3. m4\nAct like")));
    // The first tick comes with start() and takes the three oldest messages, leaving 27 of the 30.
    EXPECT_EQ(director->audience().size(), 27);
    EXPECT_EQ(logTexts().constLast(), QStringLiteral("venloe|谢谢大家的弹幕！"));
    EXPECT_EQ(logTexts().at(logTexts().size() - 2), QStringLiteral("system|直播导演已启动"));

    // Waiting messages bring the next tick after 0.9 s.
    answer({QStringLiteral("下一条！")});
    // Stopping one millisecond short and then adding it pins the delay to exactly 900 ms.
    clock.advanceMilliseconds(899);
    settle();
    EXPECT_EQ(provider.requests(kChatPath).size(), 1);
    clock.advanceMilliseconds(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return director->liveTurns() == 2; }, 5000));
    EXPECT_TRUE(lastPrompt().contains(QStringLiteral("1. m5\n2. m6\n3. m7\n")));

    director->stop();
    EXPECT_FALSE(director->isLive());
    EXPECT_EQ(logTexts().constLast(), QStringLiteral("system|直播导演已停止"));
    // Ten seconds is longer than the nine between ticks with no audience, so a timer left running
    // would send a third request.
    clock.advanceMilliseconds(10000);
    settle();
    EXPECT_EQ(provider.requests(kChatPath).size(), 2) << "no tick after stop";
}

// Automatic speech with no voice set up: the live show goes on, the failure names the voice's
// setting and where it is changed, and the log says it once however many ticks meet it.
TEST_F(DirectorTest, AVoiceNotSetUpIsNamedOnceWhileTheShowGoesOn)
{
    // Has to be set before start(), which builds the director with or without a voice.
    withVoice = false;
    start();
    ASSERT_TRUE(director->autoSpeech());
    answer({QStringLiteral("大家好！")});
    director->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !director->isBusy() && !director->speechError().isEmpty(); }, 5000));
    const QString shown = director->speechError();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("语音设置有误：请输入完整的 HTTPS 地址"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("「模型与语音设置」"))) << shown.toStdString();
    // The message is meant for the viewer of the page, so the name of an error type must not show
    // through.
    EXPECT_FALSE(shown.contains(QStringLiteral("Error"))) << shown.toStdString();
    EXPECT_EQ(director->error(), QString()) << "the chat model answered";
    EXPECT_TRUE(director->isLive());

    answer({QStringLiteral("还在吗？")});
    clock.advanceMilliseconds(9000);
    // The speech error from the first turn is still set, so waiting for it alone could succeed at
    // once. The second request has to be seen first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return provider.requests(kChatPath).size() == 2; }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !director->isBusy() && !director->speechError().isEmpty(); }, 5000));
    EXPECT_EQ(director->speechError(), shown);
    // Both ticks failed with the same text, yet the log holds it once.
    EXPECT_EQ(logTexts().count(QStringLiteral("system|") + shown), 1) << logTexts().join(u'\n').toStdString();

    // A new show says it again.
    director->stop();
    answer({QStringLiteral("再来一次。")});
    director->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return provider.requests(kChatPath).size() == 3 && !director->isBusy(); }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !director->speechError().isEmpty(); }, 5000));
    // Starting again forgets that the failure was already reported, so the same text gets a second
    // entry.
    EXPECT_EQ(logTexts().count(QStringLiteral("system|") + shown), 2);
}

TEST_F(DirectorTest, InDemoModeLiveTicksEveryNineSecondsWithoutCounting)
{
    start(true, true);
    for (int i = 1; i <= 5; ++i)
        director->sendAudience(QStringLiteral("m%1").arg(i));
    director->start();
    settle();
    // Each refused tick still takes its messages: 3, then 2 after 0.9 s.
    EXPECT_EQ(director->audience().size(), 2);
    EXPECT_EQ(director->error(), QStringLiteral("请在房间设置配置模型并关闭离线演示后运行导演"));
    clock.advanceMilliseconds(900);
    settle();
    EXPECT_TRUE(director->audience().isEmpty());
    director->sendAudience(QStringLiteral("m6"));
    // The next regular tick is nine seconds away, but a new message brings it forward. At 449 ms
    // the message is still waiting, and one millisecond later it is taken.
    clock.advanceMilliseconds(449);
    EXPECT_EQ(director->audience().size(), 1);
    clock.advanceMilliseconds(1);
    settle();
    EXPECT_TRUE(director->audience().isEmpty()) << "a message nudges the next tick after 450 ms";
    // Then a tick every 9 s.
    QSignalSpy changes(director.get(), &live2d_stage::Live2DDirectorController::changed);
    for (int i = 0; i < 2; ++i) {
        clock.advanceMilliseconds(8999);
        settle();
        const qsizetype before = changes.size();
        clock.advanceMilliseconds(1);
        settle();
        EXPECT_GT(changes.size(), before);
    }
    EXPECT_TRUE(director->isLive());
    // Refused turns do not count, although the show stays live and goes on ticking.
    EXPECT_EQ(director->liveTurns(), 0);
    EXPECT_TRUE(provider.requests(kChatPath).isEmpty());
}

TEST_F(DirectorTest, ALineThatPlaysTooLongFailsAndTheQueueGoesOn)
{
    start();
    answer(streamedReply());
    const QCoro::Task<void> turn = director->perform(QStringLiteral("开场"), true, true);
    // finishLine() is left out on purpose, so only the time limit can end this line.
    ASSERT_TRUE(QTest::qWaitFor([&] { return director->caption() == kFirst; }, 5000));
    // The first line never ends by itself: after the limit the second one is spoken.
    ASSERT_TRUE(QTest::qWaitFor([&] { return director->caption() == kSecond; }, 5000));
    // The timeout is a speech error only; the turn's own error stays empty, as the last check
    // shows.
    EXPECT_TRUE(director->speechError().startsWith(QStringLiteral("语音播放超过")))
        << director->speechError().toStdString();
    finishLine();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !director->isBusy(); }, 5000));
    EXPECT_EQ(director->error(), QString());
}

TEST_F(DirectorTest, StopDuringALineStopsTheVoiceAndSkipsTheQueuedLines)
{
    start();
    answer(streamedReply());
    const QCoro::Task<void> turn = director->perform(QStringLiteral("开场"), true, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return director->caption() == kFirst; }, 5000));
    // The voice must really be playing, or the stop below would prove nothing about cutting off a
    // line.
    ASSERT_TRUE(voice.isPlaying());
    director->stop();
    EXPECT_FALSE(voice.isPlaying());
    EXPECT_EQ(player()->calls.constLast(), QStringLiteral("stop"));
    EXPECT_FALSE(director->isBusy());
    settle(300);
    // Speech for the second line is never requested, even after time has passed for the queue to
    // move on.
    EXPECT_EQ(speech.requests(kSpeechPath).size(), 1) << "the queued line is stale";
    // Stopping leaves the caption in place, and that is what speakCaption() reads below.
    EXPECT_EQ(director->caption(), kFirst);
    EXPECT_EQ(director->status(), QStringLiteral("idle"));

    // The caption can be spoken again, outside any turn.
    const QCoro::Task<void> again = director->speakCaption();
    ASSERT_TRUE(QTest::qWaitFor([&] { return voice.isPlaying(); }, 5000));
    // The one extra request is for the caption; no new turn is needed to speak it.
    EXPECT_EQ(speech.requests(kSpeechPath).size(), 2);
    finishLine();
}
