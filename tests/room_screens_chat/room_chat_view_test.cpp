/*
 * Exercises the chat transcript on a started room: which rows are built, how a streamed reply
 * grows, when the view follows the end, and which actions a turn offers. The rig shows the view in
 * a real window and feeds replies through a live channel piece by piece, so a test can look
 * between two pieces. Turns from before the view opened are indexed as history and newer ones as
 * recent; the streaming part shows the turn in progress until it is finished. Checks read the
 * scroller's rows and offsets, the build and measure counters and the recorded callbacks. Timing
 * matters throughout, because following the end is put off to the next frame.
 */
#include "room_screens/chat/room_chat_history_view.h"
#include "room_screens/chat/room_chat_view.h"
#include "room_screens/chat/room_row_scroller.h"
#include "room_screens/chat/room_streaming_part.h"
#include "room_screens/chat/room_turn_actions.h"
#include "room_screens/transcript/room_chat_bubble.h"
#include "room_screens/transcript/room_plain_text.h"
#include "room_send_fixture.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

using room_screens::RoomChatBubble;
using room_screens::RoomChatView;
using room_screens::RoomRowScroller;
using room_screens::RoomTranscriptRowKey;
using room_screens::RoomTranscriptRowKind;
using room_send_test::Json;
using test_support::LiveChannel;
using test_support::ScriptedResponse;

// One minute in microseconds, the unit of the times given to turnAt.
constexpr qint64 kMinute = 60'000'000;

core::ChatTurn turnAt(const QString &id, qint64 micros, const QString &user, const QString &assistant,
                      std::function<void(core::ChatTurn::Fields &)> adjust = {})
{
    core::ChatTurn::Fields fields;
    fields.id = id;
    fields.user = user;
    fields.assistant = assistant;
    fields.createdAt = core::DateTimeValue::localFromMicroseconds(micros);
    // Runs last, so it can add an image, files or the pending mark and may override what was set
    // above.
    if (adjust)
        adjust(fields);
    return core::ChatTurn(std::move(fields));
}

// count turns written before now, oldest first, each a question and a two-sentence reply.
QList<core::ChatTurn> earlierTurns(int count, const QString &prefix = QStringLiteral("t"))
{
    QList<core::ChatTurn> turns;
    // With a count of 3, t0 lies three minutes before now, t1 two and t2 one. No turn falls on now
    // itself, so a view opened at that time files them as history.
    for (int i = 0; i < count; ++i)
        turns.append(turnAt(prefix + QString::number(i), room_send_test::kNowMicros - (count - i) * kMinute,
                            QStringLiteral("问题 %1").arg(i), QStringLiteral("回答 %1 的第一句。然后是第二句。").arg(i)));
    return turns;
}

QByteArray chatPiece(const QString &text)
{
    // The shape of one event in an OpenAI-style chat stream. The blank line after the data line
    // ends the event.
    const Json event{{"id", "c1"}, {"choices", Json::array({Json{{"index", 0}, {"delta", {{"content", core::toUtf8(text)}}}}})}};
    return "data: " + QByteArray::fromStdString(event.dump()) + "\n\n";
}

QByteArray chatEnd()
{
    // The last event carries a finish reason and no text, and the [DONE] line then closes the
    // stream.
    const Json event{{"choices", Json::array({Json{{"index", 0}, {"delta", Json::object()}, {"finish_reason", "stop"}}})}};
    return "data: " + QByteArray::fromStdString(event.dump()) + "\n\ndata: [DONE]\n\n";
}

// A chat view on a started room, in a 900 x 700 window, with the scrolling reports recorded.
struct ChatRig : room_send_test::Room
{
    QString guestScope() const { return site.origin() + QStringLiteral(":guest"); }
    void store(const QString &scope, const QList<core::ChatTurn> &turns)
    {
        test_support::waitFor(storage.saveHistory(scope, turns));
    }
    RoomChatView &build(bool mobile = false)
    {
        // A test may start the room itself first, for instance signed in; it is then used as it
        // is.
        if (!controller)
            start(directSettings());
        window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        RoomChatView::Options options;
        options.mobile = mobile;
        options.onScrolling = [this](bool value) { scrolling.append(value); };
        options.onNotice = [this](const QString &text) { notices.append(text); };
        // The window owns the view as its child, so the raw pointer is good only until window is
        // reset.
        view = new RoomChatView(*controller, std::move(options), window.get());
        layout->addWidget(view);
        window->resize(900, 700);
        window->show();
        // The layout and the first jump to the end are done only once the event loop has run.
        settle();
        return *view;
    }
    RoomRowScroller &scroller() const { return *view->scroller(); }
    // Runs the event loop for 20 ms, so that work put off to the next frame is done before a
    // check.
    static void settle() { QTest::qWait(20); }
    bool waitUntil(const std::function<bool()> &done, int ms = 8000) { return QTest::qWaitFor(done, ms); }
    // Opens a turn whose reply arrives piece by piece through the returned channel.
    std::shared_ptr<LiveChannel> sendLive(const QString &text)
    {
        auto channel = std::make_shared<LiveChannel>();
        provider.answer("/v1/chat/completions", ScriptedResponse::live(channel));
        // Moves the clock on so that the new turn is dated after the moment the view opened, and
        // after any turn sent before it.
        clock.advanceMilliseconds(1000);
        // The task is kept because the send is still running when this returns; dropping it would
        // leave nothing to wait for.
        pending = std::make_unique<QCoro::Task<void>>(controller->send(text));
        // The provider must have the connection open before a test pushes pieces into the channel.
        EXPECT_TRUE(channel->waitForOpen(1));
        return channel;
    }
    void piece(LiveChannel &channel, const QString &text)
    {
        // Taken before sending. Waiting for a higher tick shows that this very piece has reached
        // the controller.
        const qint64 tick = controller->streamTick();
        channel.send(chatPiece(text));
        ASSERT_TRUE(waitUntil([&] { return controller->streamTick() > tick; }));
        // Lets the view react to the tick, without the longer wait of settle.
        QCoreApplication::processEvents();
    }
    void finish(LiveChannel &channel)
    {
        channel.send(chatEnd());
        // The end event alone finishes the reply; ending the channel also closes the connection.
        channel.end();
        ASSERT_TRUE(waitUntil([&] { return !controller->isSending(); }));
        settle();
    }
    void sendWhole(const QString &text, const QString &reply)
    {
        provider.answer("/v1/chat/completions", test_support::FakeModelProvider::whole(QStringLiteral("openai"), reply));
        clock.advanceMilliseconds(1000);
        // This is the room's own send, which waits for the whole reply, unlike sendLive.
        send(text);
        settle();
    }

    // Declared before scrolling and notices, so it would be destroyed after them, although the
    // view's callbacks write into both. Tests and TearDown therefore reset it early.
    std::unique_ptr<QWidget> window;
    RoomChatView *view = nullptr;
    std::unique_ptr<QCoro::Task<void>> pending;
    QList<bool> scrolling;
    QStringList notices;
};

class ChatViewTest : public ::testing::Test, public ChatRig
{
protected:
    void TearDown() override
    {
        // The view holds a reference to the controller, so it goes first; only then is a send that
        // may still run stopped.
        window.reset();
        if (pending)
            controller->stop();
    }
};

TEST_F(ChatViewTest, LongConversationBuildsOnlyWhatIsInRange)
{
    const QList<core::ChatTurn> turns = earlierTurns(400);
    store(guestScope(), turns);
    build();
    ASSERT_EQ(view->index().history().turns().size(), 400);
    // All 400 turns are older than the view, so none of them is recent.
    EXPECT_TRUE(view->index().recent().turns().isEmpty());
    // The newest turn sits on the zero line at the bottom; the oldest is far out of range.
    EXPECT_TRUE(scroller().shownRow({RoomTranscriptRowKind::Actions, 0, QStringLiteral("t399")}));
    EXPECT_FALSE(scroller().shownRow({RoomTranscriptRowKind::Question, 0, QStringLiteral("t0")}));
    // 400 turns have well over a thousand rows. The limits here leave room for the visible part
    // and a margin, far below what building everything would need.
    EXPECT_LT(scroller().builtRowCount(), 60);
    EXPECT_LT(view->index().history().expanded(), 40);

    // Wheel steps to the top: rows are built as they come near and dropped beyond the cache.
    int steps = 0;
    // The step limit ends the loop if the view stops short of the top, so the check after it fails
    // instead of hanging.
    while (scroller().offset() > scroller().minOffset() && steps++ < 4000) {
        // An angle of 120 is one notch of a usual wheel; the positive sign scrolls up.
        QWheelEvent wheel(QPointF(100, 100), QPointF(100, 100), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(scroller().viewport(), &wheel);
        EXPECT_LE(scroller().builtRowCount(), RoomChatView::kRowCache);
    }
    EXPECT_EQ(scroller().offset(), scroller().minOffset());
    QWidget *oldest = scroller().shownRow({RoomTranscriptRowKind::Question, 0, QStringLiteral("t0")});
    ASSERT_TRUE(oldest);
    // The first question must not be cut off above the viewport once the top is reached.
    EXPECT_GE(oldest->mapTo(scroller().viewport(), QPoint(0, 0)).y(), 0);
    EXPECT_EQ(qobject_cast<room_screens::RoomChatBubble *>(oldest)->config().text, u"问题 0");
    // Each wheel click counted as scrolling while its step lasted.
    EXPECT_TRUE(scrolling.contains(true));
    // The last step ends by itself shortly after the wheel stops, so the closing false has to be
    // waited for.
    ASSERT_TRUE(waitUntil([&] { return !scroller().isScrolling(); }));
    EXPECT_FALSE(scrolling.last());
}

TEST_F(ChatViewTest, StreamingPartBeforeTheFirstPieceAndPerTick)
{
    store(guestScope(), earlierTurns(6));
    build();
    // Kept to show further down that the range has grown while the offset kept up with it.
    const int end = scroller().maxOffset();
    EXPECT_EQ(scroller().offset(), end);
    QWidget *newest = scroller().shownRow({RoomTranscriptRowKind::Reply, 1, QStringLiteral("t5")});
    ASSERT_TRUE(newest);

    auto channel = sendLive(QStringLiteral("今天过得怎么样"));
    ASSERT_TRUE(view->streamingPart());
    auto bubbles = view->streamingPart()->bubbles();
    // The question and a placeholder for the reply, shown before the model has sent anything.
    ASSERT_EQ(bubbles.size(), 2);
    EXPECT_EQ(bubbles[0]->config().text, u"今天过得怎么样");
    EXPECT_TRUE(bubbles[0]->config().user);
    EXPECT_EQ(bubbles[1]->config().text, u"正在想怎么回答你…");
    EXPECT_FALSE(bubbles[1]->controls());

    piece(*channel, QStringLiteral("还不错。"));
    // The placeholder has given way to the first sentence. The pointer is kept to see whether the
    // next piece reuses this bubble.
    RoomChatBubble *first = view->streamingPart()->bubbles().value(1);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->config().text, u"还不错。");

    // One tick: the new part gets a bubble and a measurement, nothing else is built or measured.
    scroller().resetStats();
    view->streamingPart()->resetStats();
    piece(*channel, QStringLiteral("你呢"));
    bubbles = view->streamingPart()->bubbles();
    ASSERT_EQ(bubbles.size(), 3);
    // The same object as before: a finished sentence is not rebuilt when the next one arrives.
    EXPECT_EQ(bubbles[1], first);
    EXPECT_EQ(bubbles[2]->config().text, u"你呢");
    EXPECT_EQ(view->streamingPart()->stats().bubblesBuilt, 1);
    EXPECT_EQ(view->streamingPart()->stats().bubblesMeasured, 1);
    EXPECT_EQ(scroller().stats().rowsBuilt, 0);
    EXPECT_EQ(scroller().stats().rowsMeasured, 0);
    // Only the tail that holds the streaming part is measured again, so the cost of a tick does
    // not grow with the conversation.
    EXPECT_EQ(scroller().stats().tailMeasured, 1);
    EXPECT_EQ(scroller().shownRow({RoomTranscriptRowKind::Reply, 1, QStringLiteral("t5")}), newest);

    // The reader was at the end: the view follows the growing part.
    settle();
    EXPECT_EQ(scroller().offset(), scroller().maxOffset());
    EXPECT_GT(scroller().maxOffset(), end);
    EXPECT_FALSE(view->hasNewMessages());

    finish(*channel);
    // The finished turn moves from the streaming part into the rows, and the offset must still be
    // at the end after this exchange.
    EXPECT_FALSE(view->streamingPart());
    ASSERT_EQ(view->index().recent().turns().size(), 1);
    EXPECT_TRUE(scroller().shownRow({RoomTranscriptRowKind::Question, 0, view->index().recent().turns()[0].id()}));
    EXPECT_EQ(scroller().offset(), scroller().maxOffset());
}

// Replies of more sentence parts than the streaming part keeps cached bubbles for: every part
// stays shown while it streams, and the finished turn is stored whole.
TEST_F(ChatViewTest, RepliesOfThousandsOfPartsStreamAndAreStored)
{
    struct Case
    {
        const char *name;
        int sentences;
        int sentenceLength;
    };
    // 1,000 short parts; about 200 KB of longer ones.
    build();
    // In the second case a sentence has 45 + 3 Chinese characters of three bytes, 144 in all, plus
    // its number. 1400 of them make about 206,000 bytes in UTF-8.
    for (const Case &c : {Case{"thousand parts", 1000, 0}, Case{"200 KB", 1400, 45}}) {
        SCOPED_TRACE(c.name);
        QStringList sentences;
        for (int i = 1; i <= c.sentences; ++i)
            sentences.append(QStringLiteral("第%1句").arg(i) + QString(c.sentenceLength, QChar(u'长')) + QStringLiteral("。"));
        const QString reply = sentences.join(QString());
        ASSERT_GT(reply.size(), room_screens::RoomStreamingPart::kMaxCached * 2);

        auto channel = sendLive(QStringLiteral("说很多句"));
        constexpr int kPieces = 10;
        // 1000 sentences give steps of 100 and 1400 give steps of 140.
        const qsizetype step = sentences.size() / kPieces;
        // The last round passes -1, which takes all that is left, so no sentence is lost if the
        // division leaves a remainder. The loop variable hides the method of the same name, hence
        // this->.
        for (int piece = 0; piece < kPieces; ++piece)
            this->piece(*channel, sentences.mid(piece * step, piece + 1 == kPieces ? -1 : step).join(QString()));
        settle();
        ASSERT_TRUE(view->streamingPart());
        const QList<RoomChatBubble *> bubbles = view->streamingPart()->bubbles();
        // One bubble for each sentence, plus the question in front.
        ASSERT_EQ(bubbles.size(), c.sentences + 1);
        // A null entry would be a part without a bubble, which would leave a gap in the shown
        // reply.
        EXPECT_FALSE(bubbles.contains(nullptr));
        EXPECT_EQ(bubbles.last()->config().text, sentences.last());
        EXPECT_TRUE(bubbles.last()->isVisible());

        finish(*channel);
        // The finished task is dropped, so TearDown will not take it for a send that still runs.
        pending.reset();
        EXPECT_FALSE(view->streamingPart());
        // Read back from storage and not from the controller, so it shows what was really saved.
        const QList<core::ChatTurn> stored = storedHistory();
        ASSERT_FALSE(stored.isEmpty());
        EXPECT_EQ(stored.last().user(), u"说很多句");
        EXPECT_EQ(stored.last().assistant(), reply);
    }
}

TEST_F(ChatViewTest, ReaderAboveTheEndGetsTheButtonAndStays)
{
    store(guestScope(), earlierTurns(40));
    build();
    // Far enough from the end that the reader counts as reading older turns.
    scroller().jumpTo(scroller().maxOffset() - 400);
    const int reading = scroller().offset();

    auto channel = sendLive(QStringLiteral("在吗"));
    // The reader's own new turn raises the button too; it does not pull the view down.
    EXPECT_TRUE(view->hasNewMessages());
    EXPECT_TRUE(view->newMessagesButton()->isVisible());
    EXPECT_EQ(view->newMessagesButton()->text(), QStringLiteral("↓  查看新消息"));
    piece(*channel, QStringLiteral("在的。"));
    piece(*channel, QStringLiteral("有什么想聊的吗？"));
    settle();
    // The range grew below the reader, and the offset must not have moved by a single pixel.
    EXPECT_EQ(scroller().offset(), reading);

    // Scrolling back: 20 px from the end keeps the button, 10 px hides it.
    scroller().jumpTo(scroller().maxOffset() - 20);
    EXPECT_TRUE(view->hasNewMessages());
    scroller().jumpTo(scroller().maxOffset() - 10);
    EXPECT_FALSE(view->hasNewMessages());
    EXPECT_FALSE(view->newMessagesButton()->isVisible());
    finish(*channel);

    // The button jumps to the end.
    scroller().jumpTo(scroller().minOffset());
    // From the very top, a whole exchange arrives at once and the button appears again.
    sendWhole(QStringLiteral("再来一句"), QStringLiteral("好的。"));
    ASSERT_TRUE(view->hasNewMessages());
    QTest::mouseClick(view->newMessagesButton(), Qt::LeftButton);
    settle();
    EXPECT_FALSE(view->hasNewMessages());
    EXPECT_EQ(scroller().offset(), scroller().maxOffset());
}

TEST_F(ChatViewTest, HeldScrollBarBlocksEveryFollow)
{
    store(guestScope(), earlierTurns(20));
    build();
    ASSERT_EQ(scroller().offset(), scroller().maxOffset());
    // Puts the bar into the state of a handle held by the mouse, without moving it. That alone has
    // to count as scrolling.
    scroller().verticalScrollBar()->setSliderDown(true);
    ASSERT_TRUE(scroller().isScrolling());
    EXPECT_EQ(scrolling.value(scrolling.size() - 1), true);
    const int held = scroller().offset();

    auto channel = sendLive(QStringLiteral("拖着呢"));
    piece(*channel, QStringLiteral("我看到了。"));
    finish(*channel);
    // The view was at the end when the send began and would have followed, but a held handle must
    // not be moved under the user's hand.
    EXPECT_EQ(scroller().offset(), held);
    EXPECT_GT(scroller().maxOffset(), held);

    // Let go: the next change at the end follows again.
    scroller().verticalScrollBar()->setSliderDown(false);
    EXPECT_FALSE(scrolling.last());
    // The offset fell behind while the bar was held. Following needs the view to be at the end, so
    // the test goes there first.
    scroller().jumpTo(scroller().maxOffset());
    sendWhole(QStringLiteral("现在呢"), QStringLiteral("跟上了。"));
    EXPECT_EQ(scroller().offset(), scroller().maxOffset());
}

TEST_F(ChatViewTest, OffsetMovedBeforeTheNextFrameCancelsTheJump)
{
    for (const int moved : {0, 1}) {
        SCOPED_TRACE(moved);
        // A rig for each case, separate from the fixture, so that both cases start from the same
        // range and offset.
        ChatRig rig;
        rig.store(rig.guestScope(), earlierTurns(20));
        rig.build();
        const int end = rig.scroller().maxOffset();
        ASSERT_EQ(rig.scroller().offset(), end);
        auto channel = std::make_shared<LiveChannel>();
        rig.provider.answer("/v1/chat/completions", ScriptedResponse::live(channel));
        rig.clock.advanceMilliseconds(1000);
        // The turn starts at once: the streaming part appears and the follow waits for the frame.
        auto task = rig.controller->send(QStringLiteral("嗨"));
        ASSERT_TRUE(rig.controller->isSending());
        ASSERT_GT(rig.scroller().maxOffset(), end);
        // With 0 the offset is what it was when the jump was planned, and the jump goes ahead.
        // With 1 it is a pixel off, which counts as the user having moved, so the view stays at
        // end - 1.
        rig.scroller().jumpTo(end - moved);
        ChatRig::settle();
        EXPECT_EQ(rig.scroller().offset(), moved ? end - moved : rig.scroller().maxOffset());
        rig.controller->stop();
        // The stopped task must be finished before the rig and its controller are destroyed at the
        // end of the round.
        test_support::waitFor(std::move(task));
        rig.window.reset();
    }
}

TEST_F(ChatViewTest, ScopeChangeResetsTheTranscript)
{
    store(guestScope(), earlierTurns(30));
    // These turns exist only on the site, under the account that signs in below.
    for (const core::ChatTurn &turn : earlierTurns(3, QStringLiteral("a")))
        site.addTurn(QStringLiteral("42"), turn);
    build();
    scroller().jumpTo(scroller().minOffset());
    sendWhole(QStringLiteral("先说一句"), QStringLiteral("好。"));
    ASSERT_TRUE(view->hasNewMessages());
    ASSERT_EQ(view->index().recent().turns().size(), 1);
    // The weak pointer turns null when the scroller is deleted, which shows that the new scope
    // gets a new one and not a cleared one.
    const QPointer<RoomRowScroller> before = view->scroller();
    EXPECT_EQ(before->objectName(), QStringLiteral("conversation:") + guestScope());

    // Signing in changes the scope from guest to account 42, and the transcript must then hold
    // only the three turns of that account.
    test_support::waitFor(controller->login(QStringLiteral("/api/auth/login"), Json{{"username", "user42"}, {"password", "pw42"}}));
    settle();
    EXPECT_FALSE(before);
    EXPECT_EQ(scroller().objectName(), QStringLiteral("conversation:") + site.origin() + QStringLiteral(":42"));
    EXPECT_FALSE(view->hasNewMessages());
    EXPECT_FALSE(view->newMessagesButton()->isVisible());
    EXPECT_EQ(view->index().history().turns().size(), 3);
    EXPECT_TRUE(view->index().recent().turns().isEmpty());
    EXPECT_TRUE(scroller().shownRow({RoomTranscriptRowKind::Question, 0, QStringLiteral("a2")}));
    // With true as the fallback, an empty list fails as well: a closing false must really have
    // been reported.
    EXPECT_EQ(scrolling.value(scrolling.size() - 1, true), false);
}

TEST_F(ChatViewTest, TurnsWrittenBeforeTheViewOpenedStayHistory)
{
    signIn();
    start(directSettings());
    build();
    // A turn synchronised from the site, written an hour ago, arrives after the view opened.
    site.addTurn(QStringLiteral("42"), turnAt(QStringLiteral("old"), room_send_test::kNowMicros - 60 * kMinute,
                                              QStringLiteral("很早的问题"), QStringLiteral("很早的回答。")));
    clock.advanceMilliseconds(1000);
    test_support::waitFor(controller->sync());
    settle();
    ASSERT_EQ(controller->visibleTurns().size(), 1);
    EXPECT_EQ(view->index().history().turns().size(), 1);
    EXPECT_TRUE(view->index().recent().turns().isEmpty());

    // Sent after the view opened, so this turn is recent, while the synchronised one stays where
    // it was.
    sendWhole(QStringLiteral("新的问题"), QStringLiteral("新的回答。"));
    ASSERT_EQ(view->index().recent().turns().size(), 1);
    EXPECT_EQ(view->index().recent().turns()[0].user(), u"新的问题");
    EXPECT_EQ(view->index().history().turns()[0].id(), u"old");
}

TEST_F(ChatViewTest, SharedConversationTitleAboveTheOldestHistoryRow)
{
    struct Row
    {
        const char *name;
        Json title;
        const char *shown;
    };
    const Row rows[] = {{"no title", Json(), "公开对话片段"}, {"titled", Json("海边的一天"), "海边的一天"}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ChatRig rig;
        rig.store(rig.guestScope(), earlierTurns(2));
        rig.build();
        Json shared{{"shareKey", "k1"}, {"userMessage", "分享的问题"}, {"assistantMessage", "分享的回答。"},
                    {"createdAt", "2025-01-01T00:00:00.000Z"}};
        // The key is left out entirely when there is no title, and the view then shows its default
        // line.
        if (!row.title.is_null())
            shared["title"] = row.title;
        rig.controller->showSharedConversation(shared);
        ChatRig::settle();
        QLabel *title = rig.scroller().titleLabel();
        ASSERT_TRUE(title);
        EXPECT_TRUE(title->isVisible());
        EXPECT_EQ(title->text(), QString::fromUtf8(row.shown));
        // The shared turn gets an id made of "shared-" and the share key.
        QWidget *question = rig.scroller().shownRow({RoomTranscriptRowKind::Question, 0, QStringLiteral("shared-k1")});
        ASSERT_TRUE(question);
        // The question is placed inside a row widget, so the row's position is the one to compare
        // with the title's.
        EXPECT_LE(title->geometry().bottom(), question->parentWidget()->geometry().top());
        // Leaving it drops the line.
        rig.controller->leaveSharedConversation();
        ChatRig::settle();
        // The label is hidden and not deleted, which is why the pointer from above can still be
        // asked.
        EXPECT_FALSE(title->isVisible());
        rig.window.reset();
    }
}

struct ActionsRow
{
    const char *name;
    core::ChatTurn turn;
    bool last;
    bool edit;
    bool regenerate;
    bool share;
};

// Editing needs the last turn with a question of its own; regenerating needs only the last turn,
// so an opener qualifies. Sharing needs a question but not the last place. An image or files rule
// out all three, and a pending turn can only be shared.
TEST_F(ChatViewTest, TurnActionsByTurn)
{
    const qint64 t = room_send_test::kNowMicros - kMinute;
    const auto image = [](core::ChatTurn::Fields &f) { f.image = Json{{"dataUrl", "data:image/png;base64,AAAA"}}; };
    const auto files = [](core::ChatTurn::Fields &f) {
        f.deepseek = Json{{"user", {{"files", Json::array({Json{{"id", "file-1"}, {"name", "a.pdf"}}})}}}};
    };
    const auto pending = [](core::ChatTurn::Fields &f) { f.pending = true; };
    const ActionsRow rows[] = {
        {"last", turnAt("x", t, "问", "答"), true, true, true, true},
        {"earlier", turnAt("x", t, "问", "答"), false, false, false, true},
        {"opener", turnAt("x", t, "", "开场。"), true, false, true, false},
        {"image", turnAt("x", t, "问", "答", image), true, false, false, false},
        {"files", turnAt("x", t, "问", "答", files), true, false, false, false},
        {"pending", turnAt("x", t, "问", "答", pending), true, false, false, true},
    };
    for (const ActionsRow &row : rows) {
        SCOPED_TRACE(row.name);
        ChatRig rig;
        QList<core::ChatTurn> turns{row.turn};
        if (!row.last)
            turns.append(turnAt("y", t + 1, "后来的问", "后来的答"));
        rig.store(rig.guestScope(), turns);
        rig.build();
        auto *actions = rig.scroller().shownRow({RoomTranscriptRowKind::Actions, 0, QStringLiteral("x")})
                            ->findChild<room_screens::RoomTurnActions *>();
        ASSERT_TRUE(actions);
        // isVisibleTo asks for the button's own state below its row, so the result does not depend
        // on whether the row or window is on screen.
        EXPECT_EQ(actions->editButton()->isVisibleTo(actions), row.edit);
        EXPECT_EQ(actions->regenerateButton()->isVisibleTo(actions), row.regenerate);
        EXPECT_EQ(actions->shareButton()->isVisibleTo(actions), row.share);
        EXPECT_TRUE(actions->shareButton()->isEnabled());
        rig.window.reset();
    }
}

TEST_F(ChatViewTest, RegeneratingAnOpenerResendsItAsOneAndDisablesTheButtons)
{
    // An empty question marks the turn as one the model opened.
    store(guestScope(), {turnAt("x", room_send_test::kNowMicros - kMinute, "", "你来啦。")});
    build();
    auto *actions = scroller().shownRow({RoomTranscriptRowKind::Actions, 0, QStringLiteral("x")})
                        ->findChild<room_screens::RoomTurnActions *>();
    ASSERT_TRUE(actions);
    auto channel = std::make_shared<LiveChannel>();
    // The live channel keeps the reply open, so the state during sending can be looked at below.
    provider.answer("/v1/chat/completions", ScriptedResponse::live(channel));
    QTest::mouseClick(actions->regenerateButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return controller->isSending(); }));
    ASSERT_TRUE(controller->currentRequest());
    // The request must stay an opener and name the turn it replaces. Otherwise it would go out as
    // an ordinary turn with an empty question.
    EXPECT_TRUE(controller->currentRequest()->opener);
    ASSERT_TRUE(controller->currentRequest()->replacing);
    EXPECT_EQ(controller->currentRequest()->replacing->id(), u"x");
    // The row is still the same while the reply is on its way, and a second press must not start
    // another one.
    EXPECT_FALSE(actions->regenerateButton()->isEnabled());
    ASSERT_TRUE(channel->waitForOpen(1));
    piece(*channel, QStringLiteral("又见面了。"));
    finish(*channel);
    // Still one turn: the new reply has taken the old one's place and was not added behind it.
    ASSERT_EQ(controller->visibleTurns().size(), 1);
    EXPECT_EQ(controller->visibleTurns()[0].assistant(), u"又见面了。");
}

TEST_F(ChatViewTest, HistoryViewListsHiddenTurnsWithoutActionsOrPending)
{
    QList<core::ChatTurn> turns = earlierTurns(3);
    // Newer than t2 and still unsynchronised, to see that the history view lists it without its
    // pending line.
    turns.append(turnAt("p", room_send_test::kNowMicros - 1, "待同步的问", "待同步的答。",
                        [](core::ChatTurn::Fields &f) { f.pending = true; }));
    store(guestScope(), turns);
    build();
    controller->showSharedConversation(Json{{"shareKey", "k1"}, {"userMessage", "分享的问题"}, {"assistantMessage", "分享的回答。"}});
    settle();
    // The chat view now shows the shared turn alone; the four stored ones are hidden but still
    // there.
    ASSERT_EQ(controller->visibleTurns().size(), 1);

    room_screens::RoomChatHistoryView history(*controller, {});
    history.resize(580, 600);
    history.show();
    settle();
    EXPECT_EQ(history.scroller()->objectName(), QStringLiteral("history:") + guestScope());
    // This view files its turns as recent and leaves the history side empty, so they run downwards
    // from the top.
    ASSERT_EQ(history.index().recent().turns().size(), 4);
    EXPECT_TRUE(history.index().history().turns().isEmpty());
    for (const char *id : {"t0", "t1", "t2", "p"})
        EXPECT_TRUE(history.scroller()->shownRow({RoomTranscriptRowKind::Question, 0, QString::fromLatin1(id)})) << id;
    EXPECT_FALSE(history.scroller()->shownRow({RoomTranscriptRowKind::Question, 0, QStringLiteral("shared-k1")}));
    EXPECT_TRUE(history.findChildren<room_screens::RoomTurnActions *>().isEmpty());
    QWidget *pendingRow = history.scroller()->shownRow({RoomTranscriptRowKind::Pending, 0, QStringLiteral("p")});
    // The row may be absent or may exist with no height; either way nothing is seen of it.
    EXPECT_TRUE(!pendingRow || pendingRow->height() == 0);
    // The oldest stored turn comes first, at the top.
    QWidget *oldest = history.scroller()->shownRow({RoomTranscriptRowKind::Question, 0, QStringLiteral("t0")});
    QWidget *newest = history.scroller()->shownRow({RoomTranscriptRowKind::Question, 0, QStringLiteral("p")});
    EXPECT_LT(oldest->parentWidget()->y(), newest->parentWidget()->y());
}

} // namespace
// One very long reply among short turns: the scroll range stays true to the conversation, so a
// drag to the top of the bar shows the oldest turn there at once.
TEST_F(ChatViewTest, ALongReplyKeepsTheRangeTrueToTheTop)
{
    QList<core::ChatTurn> turns = earlierTurns(40);
    QString reply;
    // Counts UTF-16 units; the text is almost wholly Chinese, at three bytes each in UTF-8, so the
    // bytes come to nearly three times that.
    while (reply.size() < 100'000)
        reply += QStringLiteral("这是一段很长的回答，用来把回复撑到两百千字节左右。\n\n");
    // Half a minute before now puts it behind t39, which lies a full minute back, so the long
    // reply is at the end.
    turns.append(turnAt(QStringLiteral("long"), room_send_test::kNowMicros - kMinute / 2, QStringLiteral("写长一点"), reply));
    store(guestScope(), turns);
    build();
    // Taken while most rows are not measured yet, so it rests on estimated heights. The last check
    // compares it with the measured value.
    const int estimatedTop = scroller().minOffset();

    QScrollBar *bar = scroller().verticalScrollBar();
    // Jumps in one step, as a drag to the top would, without building what lies between.
    bar->setValue(bar->minimum());
    QWidget *oldest = scroller().shownRow({RoomTranscriptRowKind::Question, 0, QStringLiteral("t0")});
    ASSERT_TRUE(oldest);
    const int y = oldest->mapTo(scroller().viewport(), QPoint(0, 0)).y();
    EXPECT_GE(y, 0);
    // Within 60 px of the upper edge: the oldest turn stands at the top and not somewhere further
    // down.
    EXPECT_LT(y, 60);
    EXPECT_EQ(scroller().offset(), scroller().minOffset());
    // Only the rows of where the view stands show: none left over from before the jump.
    QList<QRect> rows;
    // Rows are direct children of the viewport. Searching deeper would also find the widgets
    // inside them, which do overlap.
    for (QWidget *row : scroller().viewport()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (row->isVisible() && row->geometry().intersects(scroller().viewport()->rect()))
            rows.append(row->geometry());
    }
    EXPECT_GT(rows.size(), 2);
    // Compares each pair once. Rows left from the old position would lie across the new ones.
    for (qsizetype i = 0; i < rows.size(); ++i) {
        for (qsizetype j = i + 1; j < rows.size(); ++j)
            EXPECT_FALSE(rows[i].intersects(rows[j])) << rows[i].y() << "+" << rows[i].height() << " and " << rows[j].y();
    }
    // Every turn is measured on the way to the top; the first guess was close to what they hold.
    EXPECT_NEAR(estimatedTop, scroller().minOffset(), std::abs(scroller().minOffset()) / 20);
}
