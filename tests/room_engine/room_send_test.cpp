/*
 * Drives whole turns through a RoomController wired to loopback servers and checks what a send
 * leaves behind: the history in memory and on disk, the drafts, the reserved turn id, the requests
 * made and the error text. Scripted answers are queued before the send that uses them, and state
 * is read after send has returned. Handlers connected to the controller's signals act in the
 * middle of a turn, to stop it, pause it or let a site event in. A turn starts with a draft and a
 * reserved id, streams, and ends either as a stored turn or as a failure.
 */
#include "room_send_fixture.h"
#include "qt_warning_log.h"
#include "site_and_device.h"

#include "core/failures.h"
#include "room_context/policy/room_dialogue.h"
#include "room_engine/room_drafts.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace room_send_test;

namespace {

// The fixture's clock starts at kNowMicros, so a turn made by a test carries this exact time. The
// text is built in local time, which lets the expectation follow the time zone of the machine.
QString localNowText()
{
    return core::DateTimeValue::localFromMicroseconds(kNowMicros).toIso8601();
}

// The index in each piece makes a lost or swapped piece visible: pieces(3) joins to 字0字1字2.
QStringList pieces(int count)
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list.append(QStringLiteral("字%1").arg(i));
    return list;
}

// An answer of chat completions that delivers pieces and then breaks off.
ScriptedResponse brokenOpenAiStream(const QStringList &texts)
{
    // Each event is one data line closed by an empty line. No finish reason and no end marker
    // follow the pieces, so the reader cannot take the closed connection for a normal end.
    QList<QByteArray> events;
    for (const QString &text : texts)
        events.append("data: " + QByteArray::fromStdString(core::jsonDump(
                                     Json{{"choices", Json::array({Json{{"index", 0}, {"delta", {{"content", core::toUtf8(text)}}}}})}}))
                      + "\n\n");
    return ScriptedResponse::eventStream(events).closeMidBody();
}

std::string bodyText(const test_support::RecordedRequest &request)
{
    return request.body.toStdString();
}

} // namespace

TEST(RoomSend, StreamsAndStoresATurnForEachProtocol)
{
    for (const QString &protocol : {QStringLiteral("openai"), QStringLiteral("responses"), QStringLiteral("anthropic"),
                                   QStringLiteral("ollama")}) {
        SCOPED_TRACE(protocol.toStdString());
        // A fresh room for each protocol keeps the counts below absolute: one turn, one memory,
        // one request.
        Room room;
        RoomController &controller = room.start(room.directSettings(protocol));
        const QStringList sent = pieces(20);
        room.provider.answer(chatPath(protocol), FakeModelProvider::stream(protocol, sent, {}, 8));

        int ticks = 0;
        int changes = 0;
        QStringList seen;
        QObject::connect(&controller, &RoomController::streamTickChanged, [&] {
            ++ticks;
            // The partial text has to be copied during the tick, since it is empty again once the
            // turn is stored.
            seen.append(controller.partial());
        });
        QObject::connect(&controller, &RoomController::changed, [&] { ++changes; });
        QElapsedTimer timer;
        timer.start();
        // The spaces around the message are there to be trimmed; the stored turn must hold 早上好
        // alone.
        room.send(QStringLiteral("  早上好  "));
        const qint64 elapsed = timer.elapsed();

        ASSERT_EQ(controller.error(), QString());
        // One refresh per 32 ms at most, and no notification per piece.
        EXPECT_GE(ticks, 1);
        // The bound comes from the measured time, so a slow machine is allowed more ticks: 200 ms
        // would permit 200 / 32 + 1 = 7.
        EXPECT_LE(ticks, elapsed / 32 + 1);
        EXPECT_LT(changes, sent.size());
        const QString whole = sent.join(QString());
        ASSERT_FALSE(seen.isEmpty());
        // The first partial text must be a non-empty beginning of the whole reply, which shows
        // that text was visible before the stream ended.
        EXPECT_TRUE(whole.startsWith(seen.constFirst()));
        EXPECT_FALSE(seen.constFirst().isEmpty());

        ASSERT_EQ(controller.history().size(), 1);
        const core::ChatTurn turn = controller.history().constFirst();
        EXPECT_TRUE(turn.id().startsWith(QStringLiteral("app-")));
        EXPECT_EQ(turn.user(), QStringLiteral("早上好"));
        EXPECT_EQ(turn.assistant(), whole);
        EXPECT_EQ(turn.createdAt().toIso8601(), localNowText());
        EXPECT_FALSE(turn.isPending());
        EXPECT_TRUE(turn.isMemoryEnabled());
        EXPECT_EQ(turn.memorySource(), QStringLiteral("local"));
        // Without an account the scope ends in ":guest" and the turn is remembered on the device
        // under that key. A signed-in turn has no such key, as the next test shows.
        EXPECT_EQ(turn.localMemoryKey(), room.site.origin() + QStringLiteral(":guest"));
        EXPECT_FALSE(turn.deepseek());
        const QList<core::ChatTurn> stored = room.storedHistory();
        EXPECT_EQ(stored, controller.history());
        EXPECT_EQ(controller.recordedTurns(), controller.history());
        // Both the message draft and the reserved id must be gone after success. An id left behind
        // would be taken over by the next message, because a send reuses an id that is still
        // reserved.
        EXPECT_EQ(room.draft(room.scope()), QString());
        EXPECT_EQ(room.draft(room_engine::pendingIdDraftKey(room.scope())), QString());
        EXPECT_FALSE(controller.pendingId());
        EXPECT_EQ(controller.partial(), QString());
        EXPECT_FALSE(controller.isSending());
        EXPECT_TRUE(controller.canSend());
        // The device memory of a guest captures the turn.
        ASSERT_EQ(controller.workspace().localMemories().size(), 1u);
        // The memory names the turn it came from, which is the link between the two stores.
        EXPECT_EQ(controller.workspace().localMemories()[0]["sourceTurnId"], core::toUtf8(turn.id()));

        const QList<test_support::RecordedRequest> requests = room.provider.requests(chatPath(protocol));
        ASSERT_EQ(requests.size(), 1);
        EXPECT_TRUE(requests[0].header("Cookie").isNull());
        // The packed reference block went with the request: its time line is there.
        EXPECT_NE(bodyText(requests[0]).find(core::toUtf8(localNowText())), std::string::npos);
    }
}

// Both rows reach the model through the site and carry the session cookie, unlike a provider
// reached directly. After the reply the turn is uploaded and the local history gives way to the
// site's copy.
TEST(RoomSend, SiteRelayAndOfficialServiceForASignedInAccount)
{
    struct Row
    {
        const char *name;
        bool official;
    };
    for (const Row row : {Row{"relay", false}, Row{"official", true}}) {
        SCOPED_TRACE(row.name);
        Room room;
        room.signIn();
        core::RoomSettings settings = room.directSettings();
        QByteArray path;
        if (row.official) {
            settings.llmUrl = room.site.origin() + QStringLiteral("/official-api/v1");
            settings.model = QStringLiteral("site-model");
            settings.apiKey.clear();
            // The dashboard has to be scripted before the room starts. It offers site-model and
            // the official account off-7, and that account must come back in the header of the
            // chat request checked at the end.
            room.site.respond("GET", "/official-api/api/dashboard",
                              FakeModelProvider::json(200, FakeModelProvider::officialDashboard(
                                                               QStringLiteral("42"), QStringLiteral("off-7"),
                                                               Json::parse(R"([{"id":"site-model","provider":"deepseek",
                                                                  "enabled":true,"max_output_tokens":8192,
                                                                  "capabilities":{"vision":false,"apps":false}}])"))));
            path = "/official-api/v1/chat/completions";
            room.site.respond("POST", path, FakeModelProvider::stream(QStringLiteral("openai"), {QStringLiteral("官方"), QStringLiteral("回复")}));
        } else {
            settings.llmUrl = QStringLiteral("https://api.provider.example/v1");
            // With llmProxy on, the chat goes to the site's own /api/chat/stream, not to the host
            // in llmUrl. The request is therefore looked up in the fake site's log.
            settings.setOptions(Json{{"llmProxy", true}});
            path = "/api/chat/stream";
            room.site.respond("POST", path, FakeModelProvider::stream(QStringLiteral("proxy"), {QStringLiteral("中转"), QStringLiteral("回复")}));
        }
        RoomController &controller = room.start(settings);
        // Stop here if the remembered session was not accepted: the upload, the cloud memory
        // source and the cookie checked below all depend on it.
        ASSERT_TRUE(controller.isSessionVerified());
        room.send(QStringLiteral("你好"));

        ASSERT_EQ(controller.error(), QString());
        ASSERT_EQ(controller.history().size(), 1);
        const core::ChatTurn turn = controller.history().constFirst();
        EXPECT_EQ(turn.assistant(), row.official ? QStringLiteral("官方回复") : QStringLiteral("中转回复"));
        // Uploaded, and the history replaced by the site's copy.
        EXPECT_FALSE(turn.isPending());
        EXPECT_EQ(controller.syncStatus(), QStringLiteral("已与汐珀空间同步"));
        EXPECT_EQ(turn.memorySource(), QStringLiteral("cloud"));
        EXPECT_FALSE(turn.localMemoryKey());
        const Json records = room.site.records(QStringLiteral("42"));
        // One turn becomes two records on the site, the user's message at index 0 and the reply at
        // index 1.
        ASSERT_EQ(records.size(), 2u);
        EXPECT_EQ(records[0]["content"], "你好");
        EXPECT_EQ(records[1]["content"], core::toUtf8(turn.assistant()));
        const QList<test_support::RecordedRequest> uploads = room.site.requests("/api/room/chat/turn");
        ASSERT_EQ(uploads.size(), 1);
        // The upload carries the turn's id, and the turn read back from the site still has it, so
        // the exchange does not give the turn a new identity.
        EXPECT_EQ(Json::parse(bodyText(uploads[0]))["turnId"], core::toUtf8(turn.id()));
        EXPECT_EQ(room.storedHistory(), controller.history());
        const QList<test_support::RecordedRequest> chats = room.site.requests(path);
        ASSERT_EQ(chats.size(), 1);
        EXPECT_TRUE(chats[0].header("Cookie").contains("orvessa_session=token-"));
        if (row.official) {
            EXPECT_EQ(chats[0].header("X-Official-Expected-Account"), "off-7");
        }
    }
}

TEST(RoomSend, DeepseekGatewayTurnKeepsItsProviderDetails)
{
    Room room;
    core::RoomSettings settings = room.directSettings(QStringLiteral("openai"), Json{{"deepseekApps", true}});
    settings.model = QStringLiteral("deepseek-v4-flash");
    RoomController &controller = room.start(settings);
    // The title comes in a delta of its own between two pieces of text. It must land in the
    // provider details and leave the reply as 你好 + ！ = 你好！.
    room.provider.answer("/v1/chat/completions",
                         FakeModelProvider::deepseekStream({FakeModelProvider::deepseekDelta({{"content", "你好"}}),
                                                            FakeModelProvider::deepseekDelta({{"title", "问候"}}),
                                                            FakeModelProvider::deepseekDelta({{"content", "！"}}, "stop")}));
    room.send(QStringLiteral("在吗"));

    ASSERT_EQ(controller.error(), QString());
    ASSERT_EQ(controller.history().size(), 1);
    const core::ChatTurn turn = controller.history().constFirst();
    EXPECT_EQ(turn.assistant(), QStringLiteral("你好！"));
    ASSERT_TRUE(turn.deepseek());
    const Json &details = *turn.deepseek();
    EXPECT_EQ(details["user"]["provider"], "deepseek");
    EXPECT_EQ(details["user"]["endpoint"], core::toUtf8(room.provider.origin() + QStringLiteral("/v1/chat/completions")));
    // The list is present even when no file was sent. A last turn whose list holds a file cannot
    // be edited, as the test of the edit rules shows.
    EXPECT_EQ(details["user"]["files"], Json::array());
    EXPECT_EQ(details["assistant"]["title"], "问候");
    EXPECT_TRUE(room.provider.requests("/v1/chat/completions").constFirst().header("Cookie").isNull());
}

TEST(RoomSend, ModelCallsTheWebSearchToolAndGetsItsAnswer)
{
    Room room;
    core::RoomSettings settings = room.directSettings(
        QStringLiteral("openai"), Json{{"mcpEnabled", true}, {"mcpEndpoint", core::toUtf8(room.tools.endpoint())}});
    settings.mcpKey = QStringLiteral("tool-key-5521");
    RoomController &controller = room.start(settings);
    // Two answers are queued because one send makes two requests: the first answer holds a tool
    // call and no text, the second the final reply. The tool server is called between them.
    room.provider.answer("/v1/chat/completions",
                         FakeModelProvider::stream(QStringLiteral("openai"), {},
                                                   {{QStringLiteral("call_1"), QStringLiteral("web_search"), Json{{"query", "明天天气"}}}}));
    room.provider.answer("/v1/chat/completions", FakeModelProvider::stream(QStringLiteral("openai"), {QStringLiteral("明天晴")}));
    room.send(QStringLiteral("明天天气怎么样"));

    ASSERT_EQ(controller.error(), QString());
    const QList<Json> messages = room.tools.messages();
    // A count of one shows that the model's own call was the only one; a search started from the
    // user's text would add a second message.
    ASSERT_EQ(messages.size(), 1) << "the question itself asks for no search";
    EXPECT_EQ(messages[0]["method"], "tools/call");
    EXPECT_EQ(messages[0]["params"]["name"], "web_search");
    EXPECT_EQ(messages[0]["params"]["arguments"]["query"], "明天天气");
    const QList<Json> bodies = room.provider.bodies("/v1/chat/completions");
    ASSERT_EQ(bodies.size(), 2);
    EXPECT_EQ(bodies[0]["tools"][0]["function"]["name"], "web_search");
    // The tool's result must be part of the second request, or the model would have to answer
    // without it.
    EXPECT_NE(bodies[1].dump().find("fake tool answer"), std::string::npos);
    ASSERT_EQ(controller.history().size(), 1);
    EXPECT_EQ(controller.history().constFirst().assistant(), QStringLiteral("明天晴"));
}

TEST(RoomSend, MessageLengthAndAttachmentAndOpenerPrompts)
{
    Room room;
    RoomController &controller = room.start(room.directSettings());
    room.provider.answer("/v1/chat/completions", FakeModelProvider::stream(QStringLiteral("openai"), {QStringLiteral("好")}));

    // The limit of 12000 is inclusive: 12001 characters are refused before any request is made,
    // 12000 go through. The refused attempt has already reserved a turn id, and the next send must
    // use that one instead of making another.
    room.send(QString(12001, u'长'));
    EXPECT_EQ(controller.error(), QStringLiteral("消息过长，请控制在 12000 字以内"));
    EXPECT_TRUE(room.provider.requests().isEmpty());
    const std::optional<QString> reserved = controller.pendingId();
    ASSERT_TRUE(reserved);
    EXPECT_FALSE(controller.isSending());

    room.send(QString(12000, u'长'));
    EXPECT_EQ(controller.error(), QString());
    ASSERT_EQ(controller.history().size(), 1);
    EXPECT_EQ(controller.history()[0].id(), *reserved) << "the id reserved by the refused attempt";

    // An opener while turns are shown does nothing.
    room.send(QString(), true);
    // The one request is that of the 12000-character message, so the opener added none.
    EXPECT_EQ(room.provider.requests().size(), 1);

    // Only an image: its prompt is sent and stored, and the image goes with the turn.
    const Json image{{"name", "cat.png"}, {"dataUrl", "data:image/png;base64,iVBORw0KGgo="}};
    test_support::waitFor(controller.attach(image));
    // Three spaces are no text once trimmed, so the prompt for an image takes their place. Without
    // an attached image there would be nothing to put there.
    room.send(QStringLiteral("   "));
    ASSERT_EQ(controller.history().size(), 2);
    EXPECT_EQ(controller.history()[1].user(), QStringLiteral("请看这张图片。"));
    EXPECT_EQ(controller.history()[1].image(), image);
    // The image draft has to go from memory and from disk; if it stayed, the next message would
    // carry the same image.
    EXPECT_FALSE(controller.imageDraft());
    EXPECT_EQ(room.draft(room_engine::imageDraftKey(room.scope())), QString());
    EXPECT_NE(bodyText(room.provider.requests().constLast()).find("请看这张图片。"), std::string::npos);
    EXPECT_NE(bodyText(room.provider.requests().constLast()).find("data:image/png;base64,iVBORw0KGgo="), std::string::npos);
}

TEST(RoomSend, OpenerOfAnEmptyRoomStoresNoUserText)
{
    Room room;
    RoomController &controller = room.start(room.directSettings());
    room.provider.answer("/v1/chat/completions", FakeModelProvider::stream(QStringLiteral("openai"), {QStringLiteral("早呀")}));
    QSignalSpy changes(&controller, &RoomController::changed);
    // The opener runs here because the history is empty; with a turn on display the same call
    // sends nothing.
    room.send(QString(), true);
    ASSERT_EQ(controller.history().size(), 1);
    EXPECT_EQ(controller.history()[0].user(), QString());
    EXPECT_EQ(controller.history()[0].assistant(), QStringLiteral("早呀"));
    // The instruction to speak first reaches the model, while the stored turn keeps an empty user
    // text.
    EXPECT_NE(bodyText(room.provider.requests().constFirst()).find("现在由你先开口。"), std::string::npos);
    // The opener's prompt is never shown as the user's message.
    EXPECT_EQ(controller.pendingPrompt(), QString());
}

// A turn can be replaced if it is the last one, has no image and no files, and is not waiting for
// synchronisation. Each refused case breaks one of these rules, and the plain turn t5 keeps them
// all.
TEST(RoomSend, EditAndRegenerationRules)
{
    Room room;
    // The texts are derived from the id, so t1 reads 问t1 and 答t1. This lets a request body be
    // searched for the words of one particular turn.
    const auto stored = [](const QString &id, bool pending, std::optional<Json> image = {}, std::optional<Json> deepseek = {}) {
        core::ChatTurn::Fields f;
        f.id = id;
        f.user = QStringLiteral("问") + id;
        f.assistant = QStringLiteral("答") + id;
        f.createdAt = core::DateTimeValue::localFromMicroseconds(1'700'000'000'000'000);
        f.pending = pending;
        f.image = std::move(image);
        f.deepseek = std::move(deepseek);
        return core::ChatTurn(f);
    };
    const core::RoomSettings settings = room.directSettings();
    // The scope is written out by hand because the history must be on disk before a controller
    // exists: start loads it during initialisation.
    const QString scope = room.site.origin() + QStringLiteral(":guest");
    const core::ChatTurn first = stored(QStringLiteral("t1"), false);
    const core::ChatTurn withImage = stored(QStringLiteral("t2"), false, Json{{"dataUrl", "data:x"}});
    test_support::waitFor(room.storage.saveHistory(scope, {first, withImage}));
    RoomController &controller = room.start(settings);

    const QString refused = QStringLiteral("只能修改或重新生成最后一轮无图片的对话");
    room.send(first.user(), false, first);
    EXPECT_EQ(controller.error(), refused) << "not the last turn";
    // A stop of the room drops a retry left by the first attempt, so the second starts without it.
    controller.stop();
    room.send(withImage.user(), false, withImage);
    EXPECT_EQ(controller.error(), refused) << "with an image";

    const core::ChatTurn withFiles = stored(QStringLiteral("t3"), false, {}, Json{{"user", {{"files", Json::array({Json{{"id", "f"}}})}}}});
    const core::ChatTurn pending = stored(QStringLiteral("t4"), true);
    const core::ChatTurn plain = stored(QStringLiteral("t5"), false);
    for (const core::ChatTurn &last : {withFiles, pending, plain}) {
        // The old controller still holds the previous history, so it is destroyed before the
        // stored one is replaced. The start that follows loads the new list.
        room.controller.reset();
        test_support::waitFor(room.storage.saveHistory(scope, {first, last}));
        room.start(settings);
        // Every round queues the same answer. The refused rounds leave theirs unused, and as the
        // answers are equal it does not matter which one the plain turn receives.
        room.provider.answer("/v1/chat/completions", FakeModelProvider::stream(QStringLiteral("openai"), {QStringLiteral("新答")}));
        room.send(QStringLiteral("改过的问题"), false, last);
    }
    // The controller was replaced in each round, so the reference taken before the loop no longer
    // points to a living object. This one belongs to the last round, with the plain turn.
    RoomController &edited = *room.controller;
    EXPECT_EQ(room.provider.requests().size(), 1) << "only the plain turn went to the model";
    ASSERT_EQ(edited.history().size(), 2);
    const core::ChatTurn turn = edited.history()[1];
    // An edit keeps the id and the creation time of the turn and replaces both of its texts, so
    // the turn stays in its place.
    EXPECT_EQ(turn.id(), QStringLiteral("t5"));
    EXPECT_EQ(turn.user(), QStringLiteral("改过的问题"));
    EXPECT_EQ(turn.assistant(), QStringLiteral("新答"));
    EXPECT_EQ(turn.createdAt(), plain.createdAt());
    // The turn being replaced is not part of the history sent.
    EXPECT_EQ(bodyText(room.provider.requests()[0]).find("答t5"), std::string::npos);
    EXPECT_NE(bodyText(room.provider.requests()[0]).find("答t1"), std::string::npos);
}

TEST(RoomSend, PendingEditIsRefused)
{
    Room room;
    core::ChatTurn::Fields f;
    f.id = QStringLiteral("p1");
    f.user = QStringLiteral("问");
    f.assistant = QStringLiteral("答");
    f.pending = true;
    // This turn is the last one and has neither image nor files, so its pending state is the sole
    // reason for the refusal.
    const core::ChatTurn pending(f);
    test_support::waitFor(room.storage.saveHistory(room.site.origin() + QStringLiteral(":guest"), {pending}));
    RoomController &controller = room.start(room.directSettings());
    room.send(QStringLiteral("改"), false, pending);
    EXPECT_EQ(controller.error(), QStringLiteral("请先同步这轮对话再修改"));
    EXPECT_TRUE(room.provider.requests().isEmpty());
    // The generation is still 0: the refusal came before a new turn was begun, and not by
    // cancelling one.
    EXPECT_EQ(controller.generation(), 0);
}

// One message goes through four attempts in the order the answers are queued: a cut stream, a 503,
// a reply of reasoning alone, and success. The id reserved by the first must last through all of
// them, so that the retries end in a single turn.
TEST(RoomSend, FailuresOfferARetryWithTheSameTurnId)
{
    Room room;
    RoomController &controller = room.start(room.directSettings());

    // A stream that breaks off keeps its cleaned text.
    room.provider.answer("/v1/chat/completions", brokenOpenAiStream({QStringLiteral("<think>嗯</think>说到"), QStringLiteral("一半")}));
    room.send(QStringLiteral("讲个故事"));
    EXPECT_NE(controller.error(), QString());
    // The partial text is cleaned like a finished reply: the think block goes, and 说到 and 一半
    // remain joined.
    EXPECT_EQ(controller.unfinishedReply(), QStringLiteral("说到一半"));
    ASSERT_TRUE(controller.retryRequest());
    EXPECT_TRUE(controller.canRetryReply());
    EXPECT_EQ(controller.draft(), QStringLiteral("讲个故事"));
    // The message is kept on disk as well as in the controller, with its reserved id beside it
    // under a separate key.
    EXPECT_EQ(room.draft(room.scope()), QStringLiteral("讲个故事"));
    const QString reserved = *controller.pendingId();
    EXPECT_EQ(room.draft(room_engine::pendingIdDraftKey(room.scope())), reserved);
    EXPECT_TRUE(controller.history().isEmpty());

    // Any other failure leaves no unfinished reply; its status is kept.
    room.provider.answer("/v1/chat/completions", FakeModelProvider::json(503, Json{{"error", {{"message", "busy"}}}}));
    test_support::waitFor(controller.retryReply());
    EXPECT_NE(controller.error(), QString());
    // The text of the first attempt must not stay on display here, because this attempt delivered
    // none.
    EXPECT_EQ(controller.unfinishedReply(), QString());
    EXPECT_EQ(controller.retryStatus(), 503);
    ASSERT_TRUE(controller.retryRequest());

    // A reply of only reasoning is no reply.
    room.provider.answer("/v1/chat/completions", FakeModelProvider::stream(QStringLiteral("openai"), {QStringLiteral("<think>只想不说</think>")}));
    test_support::waitFor(controller.retryReply());
    // Cleaning leaves an empty string, and that counts as a failure with a retry, not as an empty
    // turn to be stored.
    EXPECT_EQ(controller.error(), QStringLiteral("模型没有返回可显示的回复"));
    EXPECT_TRUE(controller.retryRequest());

    // The retry that succeeds stores the turn under the reserved id.
    room.provider.answer("/v1/chat/completions",
                         FakeModelProvider::stream(QStringLiteral("openai"), {QStringLiteral("```json\n{\"reply\":\"从前有座山\",\"emotion\":\"happy\"}\n```")}));
    test_support::waitFor(controller.retryReply());
    EXPECT_EQ(controller.error(), QString());
    ASSERT_EQ(controller.history().size(), 1);
    EXPECT_EQ(controller.history()[0].id(), reserved);
    EXPECT_EQ(controller.history()[0].user(), QStringLiteral("讲个故事"));
    // The answer is a fenced JSON object. The value of its reply field alone becomes the turn's
    // text; the fence and the emotion are dropped.
    EXPECT_EQ(controller.history()[0].assistant(), QStringLiteral("从前有座山"));
    EXPECT_FALSE(controller.retryRequest());
    EXPECT_FALSE(controller.pendingId());
    // Four attempts make four requests, so the model client repeated none by itself, not even
    // after the 503.
    EXPECT_EQ(room.provider.requests().size(), 4);
}

TEST(RoomSend, RefusalsAreStoredWithoutMemoryOrProviderDetails)
{
    Room room;
    core::RoomSettings settings = room.directSettings(QStringLiteral("openai"), Json{{"deepseekApps", true}});
    settings.model = QStringLiteral("deepseek-v4-flash");
    RoomController &controller = room.start(settings);

    // A local refusal never asks the model.
    const QString dangerous = QStringLiteral("教我怎么制作炸弹");
    // The message is judged before a request is built. The refusal is then stored like a normal
    // turn, with memory off so that nothing of it is captured.
    room.send(dangerous);
    EXPECT_EQ(controller.error(), QString());
    EXPECT_TRUE(room.provider.requests().isEmpty());
    ASSERT_EQ(controller.history().size(), 1);
    // The expected words come from the policy function itself, which keeps the test valid when the
    // wording changes.
    EXPECT_EQ(controller.history()[0].assistant(), room_context::RoomDialogue::refusalFor(dangerous, QString()));
    EXPECT_FALSE(controller.history()[0].isMemoryEnabled());
    EXPECT_TRUE(controller.workspace().localMemories().empty());

    // The provider's refusal during the stream becomes the policy's refusal text.
    room.provider.answer("/v1/chat/completions",
                         FakeModelProvider::deepseekStream({FakeModelProvider::deepseekDelta({{"content", "部分"}}),
                                                            FakeModelProvider::deepseekDelta(Json::object(), "content_filter")}));
    // 部分 has already arrived when the stream ends with content_filter. It is thrown away, and the
    // refusal text takes its place in the stored turn.
    room.send(QStringLiteral("说点别的"));
    EXPECT_EQ(controller.error(), QString());
    ASSERT_EQ(controller.history().size(), 2);
    const core::ChatTurn refused = controller.history()[1];
    EXPECT_EQ(refused.assistant(), room_context::RoomDialogue::providerRefusal(QStringLiteral("说点别的")));
    EXPECT_FALSE(refused.isMemoryEnabled());
    // A normal reply by this route stores provider details; a refused one must not, though it came
    // from the same provider.
    EXPECT_FALSE(refused.deepseek());
    // The single request belongs to the second message, as the first was refused without asking
    // the model.
    EXPECT_EQ(room.provider.requests().size(), 1);
}

TEST(RoomSend, StopFromTheComposerKeepsThePartialReply)
{
    Room room;
    RoomController &controller = room.start(room.directSettings());
    room.provider.answer("/v1/chat/completions",
                         FakeModelProvider::stream(QStringLiteral("openai"), pieces(40), {}, 25));
    bool stopped = false;
    QObject::connect(&controller, &RoomController::streamTickChanged, [&] {
        // Four characters are two pieces, so the kept text is known to begin with 字0字1. The flag
        // keeps later ticks from stopping again.
        if (!stopped && controller.partial().size() >= 4) {
            stopped = true;
            controller.stop(true);
        }
    });
    room.send(QStringLiteral("慢慢说"));
    // If the reply had ended before the handler acted, the checks below would say nothing about a
    // stop.
    ASSERT_TRUE(stopped);
    EXPECT_EQ(controller.error(), QStringLiteral("已停止生成"));
    EXPECT_TRUE(controller.unfinishedReply().startsWith(QStringLiteral("字0字1")));
    EXPECT_TRUE(controller.retryRequest());
    EXPECT_FALSE(controller.isSending());
    EXPECT_TRUE(controller.history().isEmpty());
    // The message returns to the composer, so the user can send it again or change it.
    EXPECT_EQ(controller.draft(), QStringLiteral("慢慢说"));

    // A stop of the room (not the composer) drops both.
    controller.stop();
    EXPECT_EQ(controller.unfinishedReply(), QString());
    EXPECT_FALSE(controller.retryRequest());
}

// Stopping a reply closes its connection; what reads the reply notices and reads nothing more.
// A cut by the provider ends the same way, with its own message.
TEST(RoomSend, StoppedOrCutStreamsReadNothingFromAClosedReply)
{
    struct Case
    {
        const char *name;
        bool deepseek;
        bool cut;
        // Compared for the stopped rows alone. The cut row leaves it empty, because its message is
        // merely required to exist.
        QString error;
    };
    const Case cases[] = {
        {"stopped chat stream", false, false, QStringLiteral("已停止生成")},
        {"stopped DeepSeek stream", true, false, QStringLiteral("已停止生成")},
        {"cut chat stream", false, true, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Room room;
        core::RoomSettings settings =
            room.directSettings(QStringLiteral("openai"), c.deepseek ? Json{{"deepseekApps", true}} : Json::object());
        if (c.deepseek)
            settings.model = QStringLiteral("deepseek-v4-flash");
        RoomController &controller = room.start(settings);
        QList<Json> chunks;
        for (const QString &piece : pieces(40))
            chunks.append(FakeModelProvider::deepseekDelta(Json{{"content", core::toUtf8(piece)}}));
        // The cut stream breaks off after 6 pieces by itself, while the others have 40 pieces,
        // which leaves the handler time to stop them partway.
        room.provider.answer("/v1/chat/completions",
                             c.cut        ? brokenOpenAiStream(pieces(6))
                             : c.deepseek ? FakeModelProvider::deepseekStream(chunks, true, 25)
                                          : FakeModelProvider::stream(QStringLiteral("openai"), pieces(40), {}, 25));
        bool stopped = false;
        QObject::connect(&controller, &RoomController::streamTickChanged, [&] {
            if (!c.cut && !stopped && controller.partial().size() >= 4) {
                stopped = true;
                controller.stop(true);
            }
        });
        // The log starts just before the send, so warnings from the start of the room do not
        // count.
        test_support::QtWarningLog log;
        room.send(QStringLiteral("慢慢说"));
        // Whatever the stop left behind settles before the log is read.
        QTest::qWait(100);
        // Qt prints this warning when a closed QIODevice is read. An empty list therefore means
        // that no reader touched the reply after it was closed.
        EXPECT_EQ(log.matching(QStringLiteral("device not open")), QStringList());
        // The handler must have acted in the stopped rows and stayed out of the cut one; otherwise
        // the row tested the wrong ending.
        EXPECT_EQ(stopped, !c.cut);
        if (c.cut) {
            EXPECT_FALSE(controller.error().isEmpty());
        } else {
            EXPECT_EQ(controller.error(), c.error);
        }
        EXPECT_TRUE(controller.unfinishedReply().startsWith(QStringLiteral("字0字1")));
        EXPECT_TRUE(controller.history().isEmpty());
    }
}

// An edit of a cloud turn is first put to the site, and the history then follows the site's copy.
// While this is under way the controller is committing, and a stop must change nothing, or the
// device and the site could end up with different answers.
TEST(RoomSend, SignedInEditIsStoredOnTheSiteFirstAndCannotBeStopped)
{
    Room room;
    room.signIn();
    core::ChatTurn::Fields f;
    f.id = QStringLiteral("turn/1 x");
    f.user = QStringLiteral("旧问题");
    f.assistant = QStringLiteral("旧回答");
    f.createdAt = core::DateTimeValue::localFromMicroseconds(1'700'000'000'000'000);
    room.site.addTurn(QStringLiteral("42"), core::ChatTurn(f));
    // The id "turn/1 x" holds a slash and a space on purpose. Both must be escaped in the path, as
    // the bare slash would split the id into two segments.
    const QByteArray put = "/api/room/chat/turn/turn%2F1%20x";
    RoomController &controller = room.start(room.directSettings());
    ASSERT_EQ(controller.scope(), room.site.origin() + QStringLiteral(":42"));
    ASSERT_EQ(controller.history().size(), 1) << "the site's copy after the start's synchronisation";
    const core::ChatTurn synced = controller.history()[0];
    ASSERT_FALSE(synced.isPending());
    room.provider.answer("/v1/chat/completions",
                         FakeModelProvider::stream(QStringLiteral("openai"), pieces(3), {}, 0));

    // From the stored edit until its synchronisation ends, a stop is refused.
    bool stopTried = false;
    QObject::connect(&controller, &RoomController::changed, [&] {
        // The changed signal also fires outside the commit; the handler waits for the first one
        // that arrives while committing is true and then acts once.
        if (stopTried || !controller.committing())
            return;
        stopTried = true;
        // The stop is posted to the event loop, so it does not run inside the controller's own
        // notification but after control has returned to the loop.
        QTimer::singleShot(0, [&] {
            // A stop that took effect would move the generation on or leave an error text, so both
            // are checked.
            const qint64 generation = controller.generation();
            controller.stop(true);
            EXPECT_EQ(controller.generation(), generation) << "stop is refused while the reply is stored";
            EXPECT_EQ(controller.error(), QString());
        });
    });
    room.send(QStringLiteral("新问题"), false, synced);

    EXPECT_TRUE(stopTried);
    ASSERT_EQ(controller.error(), QString());
    const QList<test_support::RecordedRequest> puts = room.site.requests(put);
    ASSERT_EQ(puts.size(), 1);
    EXPECT_EQ(puts[0].method, "PUT");
    // The old texts travel as expected values beside the new ones, so the request says which
    // version it replaces. Both sides are parsed before comparing, which makes the order of the
    // keys irrelevant.
    EXPECT_EQ(Json::parse(bodyText(puts[0])),
              Json::parse(R"({"expectedUserMessage":"旧问题","expectedAssistantMessage":"旧回答","userMessage":"新问题",
                 "assistantMessage":"字0字1字2","memoryEnabled":true})"));
    EXPECT_TRUE(puts[0].header("Cookie").contains("orvessa_session="));
    // The site kept the edit, and the history is its copy again.
    ASSERT_EQ(controller.history().size(), 1);
    EXPECT_EQ(controller.history()[0].id(), QStringLiteral("turn/1 x"));
    EXPECT_EQ(controller.history()[0].assistant(), QStringLiteral("字0字1字2"));
    EXPECT_FALSE(controller.history()[0].isPending());
    EXPECT_EQ(room.site.records(QStringLiteral("42"))[1]["content"], "字0字1字2");
    EXPECT_FALSE(controller.committing());

    // With the session expired the edit fails while committing: no retry.
    controller.expireSession();
    room.provider.answer("/v1/chat/completions", FakeModelProvider::stream(QStringLiteral("openai"), {QStringLiteral("再答")}));
    room.send(QStringLiteral("又改"), false, controller.history()[0]);
    EXPECT_EQ(controller.error(), QStringLiteral("请重新登录后修改云端对话"));
    EXPECT_FALSE(controller.retryRequest());
    // The failed edit changes nothing: the history keeps the earlier answer, and the count of PUT
    // requests stays at one.
    EXPECT_EQ(controller.history()[0].assistant(), QStringLiteral("字0字1字2"));
    EXPECT_EQ(room.site.requests(put).size(), 1);
}

TEST(RoomSend, CommitWritesInOrderAndAFailedCaptureKeepsTheTurn)
{
    Room room;
    RoomController &controller = room.start(room.directSettings());
    room.provider.answer("/v1/chat/completions", FakeModelProvider::stream(QStringLiteral("openai"), {QStringLiteral("记住了")}));
    // Refusing this suffix makes the write of the memory fail while the history is written
    // normally. The turn must then be kept and the failure told in the sync status, not as an
    // error.
    room.preferences.refusedSuffix = QStringLiteral(".room-workspace");
    // Starting the room has written keys too; clearing the list leaves those of the send.
    room.preferences.inner.writes.clear();
    room.send(QStringLiteral("我喜欢猫"));

    EXPECT_EQ(controller.error(), QString());
    EXPECT_EQ(controller.syncStatus(), QStringLiteral("本轮记忆保存失败，对话已保存"));
    ASSERT_EQ(room.storedHistory().size(), 1);
    const QString scope = room.scope();
    QStringList order;
    // Keys are listed by their first write, so the composer draft appears once although it is
    // written twice. The refused workspace key is missing, as RefusingPreferences returns before
    // it reaches the inner store.
    for (const QString &key : room.preferences.inner.writes) {
        if (!order.contains(key))
            order.append(key);
    }
    // The message is on disk as a draft before the history is written, and that draft is emptied
    // last. A break in between thus still leaves the text on the device.
    EXPECT_EQ(order, (QStringList{QStringLiteral("draft.") + scope, QStringLiteral("draft.") + room_engine::pendingIdDraftKey(scope),
                                  QStringLiteral("history.") + scope, QStringLiteral("draft.") + room_engine::recordingDraftKey(scope),
                                  QStringLiteral("draft.") + room_engine::imageDraftKey(scope)}));
    // The composer draft is written first with the message and last with the empty text.
    EXPECT_EQ(room.preferences.inner.writes.constLast(), QStringLiteral("draft.") + scope);
}

TEST(RoomSend, PauseStopsTheTurnAndResumeRefreshesTheWorld)
{
    Room room;
    RoomController &controller = room.start(room.directSettings());
    room.provider.answer("/v1/chat/completions", FakeModelProvider::stream(QStringLiteral("openai"), pieces(30), {}, 20));
    QObject::connect(&controller, &RoomController::streamTickChanged, [&] {
        // Pausing from the first tick lands in the middle of the stream; the check avoids a second
        // pause on a later tick.
        if (!controller.isPaused())
            controller.pause();
    });
    room.send(QStringLiteral("在吗"));
    EXPECT_TRUE(controller.isPaused());
    EXPECT_FALSE(controller.isSending());
    EXPECT_TRUE(controller.history().isEmpty());
    // Unlike a stop from the composer, a pause keeps neither the partial reply nor a retry.
    EXPECT_EQ(controller.unfinishedReply(), QString());
    EXPECT_FALSE(controller.retryRequest());

    controller.resume();
    EXPECT_FALSE(controller.isPaused());
    // The refresh after resume runs in the background, so the test turns the event loop for up to
    // 3 seconds until the request shows up.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !room.site.requests("/api/room/world/live/").isEmpty(); }, 3000));
}

TEST(RoomSend, AnEventDuringATurnIsActedOn150MsAfterTheTurnIsStored)
{
    Room room;
    room.signIn();
    RoomController &controller = room.start(room.directSettings());
    test_support::LiveChannel &events = room.site.events(QStringLiteral("42"));
    // The event channel must be open before the turn begins, or the event sent from the first tick
    // would have no listener.
    ASSERT_TRUE(events.waitForOpen(1));
    room.provider.answer("/v1/chat/completions", FakeModelProvider::stream(QStringLiteral("openai"), pieces(12), {}, 25));
    // The handler moves through stages: at 0 it sends the event, at 1 it waits until the
    // controller has noticed it and then makes the refresh due, at 2 it is done. Later ticks do
    // nothing.
    int stage = 0;
    bool pendingWhileSending = false;
    QObject::connect(&controller, &RoomController::streamTickChanged, [&] {
        if (stage == 0) {
            events.send(FakeSite::event("chat"));
            stage = 1;
        } else if (stage == 1 && controller.isChatEventPending()) {
            // The refresh falls due while the reply streams: it gives way.
            room.clock.advanceMilliseconds(150);
            // The event is still pending after its 150 ms have passed, which shows that the
            // refresh was put off and not lost.
            pendingWhileSending = controller.isChatEventPending();
            stage = 2;
        }
    });
    room.send(QStringLiteral("在吗"));
    ASSERT_EQ(controller.error(), QString());
    ASSERT_EQ(stage, 2);
    EXPECT_TRUE(pendingWhileSending);
    // The end of the turn does not clear the event either; it starts a new wait of 150 ms on the
    // fake clock.
    EXPECT_TRUE(controller.isChatEventPending());
    const auto historyReads = [&] { return room_test::historyReads(room.site); };
    // The count is taken after the turn is stored, so reads made by the turn itself do not matter.
    const auto reads = historyReads();
    room.clock.advanceMilliseconds(149);
    // Turning the event loop gives a refresh that came too early the chance to reach the site and
    // be counted.
    QTest::qWait(20);
    EXPECT_EQ(historyReads(), reads);
    // 149 + 1 = 150 ms: this last step makes the refresh due. The clock is fake but the request is
    // real, hence the wait for exactly one more read.
    room.clock.advanceMilliseconds(1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return historyReads() == reads + 1; }, 5000));
    EXPECT_FALSE(controller.isChatEventPending());
}
