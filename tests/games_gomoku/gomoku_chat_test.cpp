/*
 * Tests the chat of the gomoku page from the typed text to the request body, the streamed reply,
 * the label and the history. A test usually saves model settings, opens the page, sets the
 * provider's answer, and only then sends a message, since sending starts the request. Slowed
 * answers leave time to stop, reconfigure, restart or close while a reply is still arriving.
 * Throughout, an exchange enters the history only when its reply has finished.
 */
#include "gomoku_page_fixture.h"

#include "shell/site_navigator.h"
#include "room_context/reference/room_reference.h"

namespace gomoku_test {

namespace {

// The chat-completions messages of a request body.
Json messagesOf(const Json &body)
{
    // The instructions come first, then earlier exchanges as user and assistant pairs, and the new
    // user message last.
    return core::jsonMember(body, "messages");
}

} // namespace

TEST_F(GomokuPageTest, AnExchangeSendsTheBoardAndShowsThePlainReply)
{
    useModel();
    open();
    // The engine's answers are supplied by hand, the first as the reply move 113 and the second as
    // the hint 98, so the board sent with the chat is known exactly.
    tap(112);
    held.answer(0, 113);
    click(QStringLiteral("gomoku-hint"));
    held.answer(1, 98);

    // The tag is split across two pieces and must come out as literal text, which is why the
    // label's format is checked as well.
    answerChat({QStringLiteral("<b>这步"), QStringLiteral("不错</b>")});
    say(QStringLiteral("  这步怎么样？ "));
    ASSERT_TRUE(waitChatIdle());
    EXPECT_EQ(reply(), QStringLiteral("<b>这步不错</b>"));
    EXPECT_EQ(find<QLabel>(QStringLiteral("gomoku-reply"))->textFormat(), Qt::PlainText);
    EXPECT_TRUE(input()->text().isEmpty());
    ASSERT_EQ(chat().history().size(), 1);
    const core::ChatTurn &turn = chat().history().front();
    EXPECT_EQ(turn.assistant(), QStringLiteral("<b>这步不错</b>"));
    EXPECT_FALSE(turn.isPending());
    EXPECT_TRUE(turn.isMemoryEnabled());
    EXPECT_EQ(turn.memorySource(), QStringLiteral("cloud"));
    EXPECT_TRUE(turn.id().startsWith(QStringLiteral("app-")));
    EXPECT_FALSE(turn.createdAt().isUtc());

    const QList<Json> bodies = provider.bodies(kChatPath);
    // With no earlier exchange the request holds just the instructions and the new message.
    ASSERT_EQ(bodies.size(), 1);
    const Json messages = messagesOf(bodies.front());
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(core::fromUtf8(messages[0]["content"].get<std::string>()),
              room_context::RoomReference::text("chatPersona") + games::GomokuChat::kGamePrompt);
    const Json sent = Json::parse(messages[1]["content"].get<std::string>());
    EXPECT_EQ(core::fromUtf8(sent.dump()), core::jsonDumpText(Json{{"event", "chat"}, {"board", game().context(98)}, {"userText", "这步怎么样？"}}));
    EXPECT_EQ(sent["board"]["hint"], "I9");
    // The history keeps the whole JSON message, not just the typed words, so each past turn
    // carries the board as it stood then.
    EXPECT_EQ(turn.user(), core::fromUtf8(messages[1]["content"].get<std::string>()));
}

TEST_F(GomokuPageTest, WithoutAModelTheChatOpensTheRoomSettings)
{
    open();
    // An empty input does nothing at all.
    say(QStringLiteral("   "));
    EXPECT_FALSE(chat().isChatting());

    // Either condition alone must block the chat: an empty model name, or demo mode with a name
    // present.
    for (const bool demo : {false, true}) {
        SCOPED_TRACE(demo ? "demo mode" : "no model name");
        useModel(demo ? QStringLiteral("test-model") : QString(), demo);
        say(QStringLiteral("你好"));
        EXPECT_TRUE(app.waitForRoute(QStringLiteral("/room/settings")));
        EXPECT_FALSE(chat().isChatting());
        // The text stays in the input, so it can be sent once the settings are filled in.
        EXPECT_EQ(input()->text(), QStringLiteral("你好"));
        app.navigator()->pop();
    }
    EXPECT_TRUE(provider.requests(kChatPath).isEmpty());
}

// The page hands the client its last eight exchanges; the client itself sends at most the
// twelve latest messages of any history, so the wire carries the newest six of those eight.
TEST_F(GomokuPageTest, TheHistoryKeepsTheLastEightExchanges)
{
    useModel();
    open();
    for (int i = 1; i <= 9; ++i) {
        answerChat({QStringLiteral("回答 %1").arg(i)});
        say(QStringLiteral("问题 %1").arg(i));
        ASSERT_TRUE(waitChatIdle()) << i;
        ASSERT_EQ(reply(), QStringLiteral("回答 %1").arg(i));
    }
    // A copy, because the tenth exchange moves chat().history() on by one while its request is
    // built from the turns before it.
    const QList<core::ChatTurn> history = chat().history();
    ASSERT_EQ(history.size(), games::GomokuChat::kHistoryLimit);
    // Nine exchanges exceed the limit by one, so the first is dropped and history[0] holds
    // question 2.
    for (int i = 0; i < 8; ++i) {
        const Json asked = Json::parse(core::toUtf8(history[i].user()));
        EXPECT_EQ(asked["userText"], core::toUtf8(QStringLiteral("问题 %1").arg(i + 2)));
        EXPECT_EQ(history[i].assistant(), QStringLiteral("回答 %1").arg(i + 2));
    }

    answerChat({QStringLiteral("回答 10")});
    say(QStringLiteral("问题 10"));
    ASSERT_TRUE(waitChatIdle());
    const QList<Json> bodies = provider.bodies(kChatPath);
    ASSERT_EQ(bodies.size(), 10);
    const Json last = messagesOf(bodies.back());
    // At least one earlier exchange must be present, or the loop below would compare nothing.
    ASSERT_GE(last.size(), 4u);
    // Leaves out the instructions and the new message. With 14 messages this is (14 - 2) / 2 = 6,
    // so the comparison starts at history[2], which is question 4.
    const size_t exchanges = (last.size() - 2) / 2;
    for (size_t i = 0; i < exchanges; ++i) {
        const core::ChatTurn &turn = history[qsizetype(8 - exchanges + i)];
        EXPECT_EQ(last[1 + 2 * i]["content"], core::toUtf8(turn.user()));
        EXPECT_EQ(last[2 + 2 * i]["content"], core::toUtf8(turn.assistant()));
    }
    EXPECT_EQ(Json::parse(last.back()["content"].get<std::string>())["userText"], "问题 10");
    EXPECT_EQ(chat().history().size(), games::GomokuChat::kHistoryLimit);
    EXPECT_EQ(chat().history().back().assistant(), QStringLiteral("回答 10"));
}

TEST_F(GomokuPageTest, ChangedSettingsEndTheReplyAndTheHistory)
{
    useModel();
    open();
    answerChat({QStringLiteral("第一句")});
    say(QStringLiteral("先聊一句"));
    ASSERT_TRUE(waitChatIdle());
    ASSERT_EQ(chat().history().size(), 1);

    answerChat({QStringLiteral("慢"), QStringLiteral("慢地"), QStringLiteral("说")}, 400);
    say(QStringLiteral("再来"));
    // The label may still show the first reply, so waiting for any text at all could end before
    // the second one begins.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !reply().isEmpty() && reply() != QStringLiteral("第一句"); }, 5000));
    ASSERT_TRUE(chat().isChatting());
    useModel(QStringLiteral("another-model"));
    // Checked without a wait: the chat must already have ended when the settings call returns.
    EXPECT_FALSE(chat().isChatting());
    EXPECT_TRUE(chat().history().isEmpty());
    EXPECT_TRUE(chat().reply().isEmpty());
    EXPECT_FALSE(find(QStringLiteral("gomoku-stop"))->isVisible());
    // Long enough for the two remaining pieces to have arrived, so a late one would refill the
    // reply and fail the checks below.
    QTest::qWait(900);
    EXPECT_TRUE(chat().reply().isEmpty());
    EXPECT_TRUE(chat().history().isEmpty());
    // The game is untouched.
    EXPECT_TRUE(session().isRestored());
}

TEST_F(GomokuPageTest, StopKeepsThePartialReplyAndRecordsNothing)
{
    useModel();
    open();
    answerChat({QStringLiteral("一半"), QStringLiteral("另一半")}, 400);
    say(QStringLiteral("讲讲"));
    ASSERT_TRUE(QTest::qWaitFor([this] { return reply() == QStringLiteral("一半"); }, 5000));
    QPushButton *stop = find(QStringLiteral("gomoku-stop"));
    ASSERT_TRUE(stop->isVisible());
    EXPECT_FALSE(find(QStringLiteral("gomoku-send"))->isEnabled());
    QTest::mouseClick(stop, Qt::LeftButton);
    EXPECT_FALSE(chat().isChatting());
    EXPECT_FALSE(stop->isVisible());
    QTest::qWait(900);
    EXPECT_EQ(reply(), QStringLiteral("一半"));
    EXPECT_TRUE(chat().history().isEmpty());
    // A finished exchange empties the input; a stopped one leaves the question there to send
    // again.
    EXPECT_EQ(input()->text(), QStringLiteral("讲讲"));
    EXPECT_TRUE(find(QStringLiteral("gomoku-send"))->isEnabled());
}

TEST_F(GomokuPageTest, AFailureShowsItsMessageAndKeepsTheInput)
{
    useModel();
    open();
    tap(112);
    provider.answer(kChatPath, test_support::FakeModelProvider::json(
                                   500, Json{{"error", Json{{"message", "upstream exploded"}}}}));
    say(QStringLiteral("还在吗"));
    ASSERT_TRUE(waitChatIdle());
    QLabel *error = find<QLabel>(QStringLiteral("gomoku-chat-error"));
    EXPECT_TRUE(error->isVisible());
    EXPECT_FALSE(chat().error().isEmpty());
    EXPECT_EQ(error->text(), chat().error());
    // The message is built from the status code; the provider's own "upstream exploded" is not
    // shown.
    EXPECT_EQ(chat().error(), QStringLiteral("模型请求失败（HTTP 500）：服务暂时不可用，请稍后重试"));
    EXPECT_EQ(input()->text(), QStringLiteral("还在吗"));
    EXPECT_TRUE(chat().history().isEmpty());
    // The engine's move was never supplied, so the tapped stone is the only one, and the failed
    // chat leaves it in place.
    EXPECT_EQ(game().moves(), QList<int>{112});

    // A new game keeps the error but forgets the exchange.
    click(QStringLiteral("gomoku-new"));
    EXPECT_FALSE(chat().error().isEmpty());
}

TEST_F(GomokuPageTest, ANewGameEndsTheChat)
{
    useModel();
    open();
    answerChat({QStringLiteral("好")});
    say(QStringLiteral("开局"));
    ASSERT_TRUE(waitChatIdle());
    answerChat({QStringLiteral("慢"), QStringLiteral("慢")}, 400);
    say(QStringLiteral("然后"));
    // Both pieces are the same character, so a single one means the reply is half done; the full
    // text would have two.
    ASSERT_TRUE(QTest::qWaitFor([this] { return reply() == QStringLiteral("慢"); }, 5000));
    // Choosing a colour starts a new game, which has to end the running reply as well as clear the
    // finished exchange.
    click(QStringLiteral("gomoku-black"));
    EXPECT_FALSE(chat().isChatting());
    EXPECT_TRUE(chat().history().isEmpty());
    EXPECT_TRUE(reply().isEmpty());
    EXPECT_FALSE(find<QLabel>(QStringLiteral("gomoku-reply"))->isVisible());
}

} // namespace gomoku_test

namespace gomoku_test {

// The page goes while a reply streams: the rest of the reply lands nowhere, and the provider's
// connection is closed rather than read to the end.
TEST_F(GomokuPageTest, ClosingDuringAReplyDropsTheRest)
{
    useModel();
    open();
    answerChat({QStringLiteral("一"), QStringLiteral("二"), QStringLiteral("三")}, 300);
    say(QStringLiteral("说三个字"));
    ASSERT_TRUE(QTest::qWaitFor([this] { return reply() == QStringLiteral("一"); }, 5000));
    page.reset();
    // Outlasts the two pieces still due, so anything that reached for the destroyed page would do
    // so here.
    QTest::qWait(1000);
    open();
    EXPECT_TRUE(chat().reply().isEmpty());
    // Reopening the page must not send the interrupted question again.
    EXPECT_EQ(provider.requests(kChatPath).size(), 1);
}

} // namespace gomoku_test
