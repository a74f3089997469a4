/*
 * Exercises what a user can add to a room besides typed text: uploaded files, text recognised from
 * images or speech, microphone recordings, and the pausing of background music around them. The
 * room controller talks to a scripted provider on loopback and to fake recorders, so tests check
 * both the requests it sent and the files, draft and error it shows. Most tests start the room
 * with working answers, replace the one they care about and then attach or record. A shared
 * pattern is that a failure ends in an error text with the input free again.
 */
#include "room_send_fixture.h"

#include "failure_text.h"
#include "room_engine/room_attachments.h"
#include "room_engine/room_voice_input.h"

using namespace room_send_test;

namespace {

// Written over the model chosen by directSettings, since these tests need a room where the
// applications are supported.
const QString kModel = QStringLiteral("deepseek-v4-flash");

// The part of a multipart request with the given name.
std::optional<test_support::MultipartPart> part(const test_support::RecordedRequest &request, const QByteArray &name)
{
    // The first part with the name wins and is returned as a copy, so it stays valid after the
    // parsed list is gone. A missing part gives nullopt, which a test also uses to show that a
    // field was not sent.
    for (const test_support::MultipartPart &p : test_support::multipartParts(request)) {
        if (p.name == name)
            return p;
    }
    return std::nullopt;
}

// Takes the controller, provider, storage and recorders from Room; the helpers below only shorten
// the calls that the tests repeat.
class RoomAttachmentsTest : public ::testing::Test, public Room
{
protected:
    // A DeepSeek flash model reached directly on the loopback provider, with its applications on.
    core::RoomSettings deepseekSettings(Json options = Json{{"deepseekApps", true}}) const
    {
        core::RoomSettings settings = directSettings(QStringLiteral("openai"), std::move(options));
        settings.model = kModel;
        return settings;
    }

    // Scripts a successful answer for upload, OCR and speech before the room starts, so a test
    // needs to override only the endpoint it examines. The upload answer has the same file id each
    // time.
    RoomController &startDeepseek()
    {
        provider.answer("/v1/files", FakeModelProvider::deepseekFile(QStringLiteral("file-fake-1")));
        provider.answer("/v1/tools/ocr", FakeModelProvider::deepseekOcr({QStringLiteral("识别的文字")}));
        provider.answer("/v1/tools/asr", FakeModelProvider::deepseekAsr(QStringLiteral("识别的语音")));
        return start(deepseekSettings());
    }

    // The two flags choose the route: neither uploads a file to keep, ocr or asr sends it for
    // recognition and puts the text into the draft. The default content is 14 bytes long, the size
    // the file list must report.
    void attach(const QString &name, bool ocr = false, bool asr = false, const QByteArray &bytes = "document bytes")
    {
        test_support::waitFor(
            controller->attachDocument(bytes, name, QStringLiteral("application/octet-stream"), ocr, asr));
    }

    // Replaces what the provider answers at path from now on.
    void answerOnly(const QByteArray &path, ScriptedResponse response) { provider.http().respondOnly("POST", path, std::move(response)); }

    // The first call starts recording; the next one stops it and waits until the transcription is
    // done.
    void toggleVoice() { test_support::waitFor(controller->toggleVoiceInput()); }
    // Valid only after a recorder has been made, as last needs a list that is not empty.
    platform_fakes::FakeAudioRecorder &recorder() { return *recorders.made.last(); }
};

// Only the final extension counts, in either case: "a.pdf.txt" is data, "pdf" has no extension at
// all, and "a.docxx" shows that a known extension must match in full.
TEST(RoomAttachmentPurpose, DocumentsArePagesEverythingElseIsData)
{
    const struct
    {
        const char *name;
        const char *purpose;
    } cases[] = {
        {"report.pdf", "text_recognition"}, {"REPORT.PDF", "text_recognition"}, {"a.doc", "text_recognition"},
        {"a.docx", "text_recognition"},     {"slides.ppt", "text_recognition"}, {"slides.PPTX", "text_recognition"},
        {"notes.txt", "user_data"},         {"a.pdf.txt", "user_data"},         {"pdf", "user_data"},
        {"a.docxx", "user_data"},           {"a.xlsx", "user_data"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(room_engine::attachmentPurpose(QString::fromLatin1(c.name)), QString::fromLatin1(c.purpose)) << c.name;
}

// The limit covers attached files only. With five in the list a sixth is refused before any
// request is sent, while recognition still runs because its result goes to the draft and not to
// the list.
TEST_F(RoomAttachmentsTest, FiveFilesAtMostWhileRecognitionStillWorks)
{
    RoomController &room = startDeepseek();
    ASSERT_TRUE(room.deepseekSupported());
    const QStringList names{"a.PDF", "b.docx", "c.pptx", "d.txt", "e.csv"};
    for (const QString &name : names)
        attach(name);
    ASSERT_EQ(room.error(), QString());
    ASSERT_EQ(room.files().size(), 5u);
    // The entry stores the endpoint it was uploaded for beside the id, and the size is the 14
    // bytes of "document bytes".
    EXPECT_EQ(room.files()[0], (Json{{"id", "file-fake-1"}, {"name", "a.PDF"}, {"size", 14}, {"purpose", "text_recognition"},
                                     {"endpoint", core::toUtf8(provider.origin() + "/v1/chat/completions")}}));
    EXPECT_EQ(room.files()[3]["purpose"], "user_data");
    const QList<test_support::RecordedRequest> uploads = provider.requests("/v1/files");
    ASSERT_EQ(uploads.size(), 5);
    EXPECT_EQ(part(uploads[1], "purpose")->data, "text_recognition");
    EXPECT_EQ(part(uploads[4], "purpose")->data, "user_data");

    attach(QStringLiteral("f.txt"));
    EXPECT_EQ(room.error(), QStringLiteral("每次最多附加 5 个文件"));
    // Still five requests, so the refusal came from the room and not from the provider.
    EXPECT_EQ(provider.requests("/v1/files").size(), 5);
    EXPECT_EQ(room.files().size(), 5u);

    attach(QStringLiteral("scan.png"), true);
    EXPECT_EQ(room.error(), QString());
    EXPECT_EQ(room.draft(), QStringLiteral("识别的文字"));
    // OCR requests carry this purpose for a PNG too.
    EXPECT_EQ(part(provider.requests("/v1/tools/ocr").first(), "purpose")->data, "text_recognition");

    room.removeFile(QStringLiteral("file-fake-1"));
    // All five uploads were given the same id by the scripted answer, so removing that id once
    // empties the list.
    EXPECT_TRUE(room.files().empty());
    EXPECT_FALSE(room.isInputBusy());
}

// The id comes from the provider, so it is checked before use. The table marks the edges: 200
// characters pass and 201 do not, letters, digits, underscore and hyphen are accepted, a slash or
// an empty id is refused.
TEST_F(RoomAttachmentsTest, AFileIdMustBeAPlainToken)
{
    RoomController &room = startDeepseek();
    const struct
    {
        QString id;
        bool accepted;
    } cases[] = {
        {QStringLiteral("file/1"), false},
        {QString(201, u'a'), false},
        {QString(), false},
        {QString(200, u'a'), true},
        {QStringLiteral("A_b-9"), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id.toStdString());
        answerOnly("/v1/files", FakeModelProvider::deepseekFile(c.id));
        attach(QStringLiteral("notes.txt"));
        EXPECT_EQ(room.error(), c.accepted ? QString() : QStringLiteral("文件上传未完成"));
        EXPECT_EQ(room.files().size(), c.accepted ? 1u : 0u);
        // Empties the list again, so the expected count stays one or zero in each round.
        if (c.accepted)
            room.removeFile(c.id);
    }
}

// Recognised text is added after what is already in the draft, with a blank line between draft and
// text and between pages. An empty draft gets the text alone.
TEST_F(RoomAttachmentsTest, RecognisedTextJoinsTheDraft)
{
    RoomController &room = startDeepseek();
    attach(QStringLiteral("scan.png"), true);
    EXPECT_EQ(room.draft(), QStringLiteral("识别的文字"));

    test_support::waitFor(room.saveComposerDraft(QStringLiteral("我的草稿")));
    // Ending with "length" means the text was cut short. It is still added to the draft, and the
    // error tells the user to recognise smaller parts.
    answerOnly("/v1/tools/ocr", FakeModelProvider::deepseekOcr({QStringLiteral("第一页"), QStringLiteral("第二页")},
                                                                    QStringLiteral("length")));
    attach(QStringLiteral("book.pdf"), true);
    EXPECT_EQ(room.draft(), QStringLiteral("我的草稿\n\n第一页\n\n第二页"));
    // The joined draft is also stored, not just shown.
    EXPECT_EQ(draft(scope()), room.draft());
    EXPECT_EQ(room.error(), QStringLiteral("部分页面文字被截断，请分段识别"));

    // The answer is valid JSON with status 200, but its page has no text. That counts as a failure
    // and must leave the earlier draft alone, as must the speech answer without text below.
    answerOnly("/v1/tools/ocr", FakeModelProvider::json(200, Json{{"pages", Json::array({Json{{"index", 0}}})}}));
    attach(QStringLiteral("blank.png"), true);
    EXPECT_EQ(room.error(), QStringLiteral("接口没有返回可读取的文字"));
    answerOnly("/v1/tools/asr", FakeModelProvider::json(200, Json{{"object", "asr.result"}}));
    attach(QStringLiteral("silence.wav"), false, true);
    EXPECT_EQ(room.error(), QStringLiteral("接口没有返回可读取的文字"));
    EXPECT_EQ(room.draft(), QStringLiteral("我的草稿\n\n第一页\n\n第二页"));
    EXPECT_FALSE(room.isInputBusy());
}

// A message from the service is shown word for word. Where there is none to show, the general text
// takes its place.
TEST_F(RoomAttachmentsTest, FailuresShowTheServicesWordsOrTheFallback)
{
    RoomController &room = startDeepseek();
    answerOnly("/v1/files", FakeModelProvider::json(400, Json{{"error", {{"message", "file type not allowed"}}}}));
    attach(QStringLiteral("notes.txt"));
    EXPECT_EQ(room.error(), QStringLiteral("file type not allowed"));

    // A broken connection is not the service's answer.
    answerOnly("/v1/files", ScriptedResponse(200).header("Content-Type", "application/json").piece("{\"id\":").closeMidBody());
    // The status was 200, but the body stops in the middle of the object, so no file may be added.
    attach(QStringLiteral("notes.txt"));
    EXPECT_EQ(room.error(), QStringLiteral("处理失败，请重试"));
    EXPECT_FALSE(room.isInputBusy());
    EXPECT_TRUE(room.files().empty());
}

// An upload belongs to the settings it was started with. If they change before the answer arrives,
// the result is dropped without an error and the input is released.
TEST_F(RoomAttachmentsTest, ASettingsChangeDuringAnUploadDropsItsResult)
{
    RoomController &room = startDeepseek();
    // The delay of 400 ms leaves time to change the settings while the request is still open.
    answerOnly("/v1/files", FakeModelProvider::deepseekFile(QStringLiteral("file-late")).headDelay(400));
    bool done = false;
    // The lambda must stay in a variable: its coroutine reaches the captures through the closure,
    // which has to live until the coroutine ends.
    auto uploading = [&]() -> QCoro::Task<void> {
        co_await room.attachDocument("bytes", QStringLiteral("notes.txt"), QStringLiteral("text/plain"));
        done = true;
    };
    QCoro::Task<void> running = uploading();
    // Waits until the request has reached the provider; changing the settings earlier would not
    // test an upload in progress.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !provider.requests("/v1/files").isEmpty(); }, 5000));
    EXPECT_TRUE(room.isInputBusy());
    test_support::waitFor(room.configure(deepseekSettings(Json{{"deepseekApps", true}, {"deepseekSearch", true}})));
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 5000));

    EXPECT_TRUE(room.files().empty());
    EXPECT_FALSE(room.isInputBusy());
    EXPECT_EQ(room.error(), QString());
}

// The starting options name neither key. The first toggle turns deepseekReadUrl off and
// deepseekSearch on, so a missing key counts as on for the one and off for the other. Each change
// is written to storage as well.
TEST_F(RoomAttachmentsTest, TogglesFlipTheDeepseekOptions)
{
    RoomController &room = startDeepseek();
    test_support::waitFor(room.toggleDeepseek(QStringLiteral("deepseekReadUrl")));
    test_support::waitFor(room.toggleDeepseek(QStringLiteral("deepseekSearch")));
    EXPECT_EQ(room.settings().options()["deepseekReadUrl"], false);
    EXPECT_EQ(room.settings().options()["deepseekSearch"], true);
    const core::RoomSettings stored = test_support::waitFor(storage.settings());
    EXPECT_EQ(stored.options()["deepseekReadUrl"], false);
    test_support::waitFor(room.toggleDeepseek(QStringLiteral("deepseekSearch")));
    EXPECT_EQ(room.settings().options()["deepseekSearch"], false);
}

TEST_F(RoomAttachmentsTest, VoiceInputRecordsThenTranscribesIntoTheComposer)
{
    RoomController &room = startDeepseek();
    toggleVoice();
    ASSERT_TRUE(room.isListening());
    // Sending is blocked while the microphone is open.
    EXPECT_FALSE(room.canSend());
    recorder().deliver(QByteArray(6400, '\1'));
    toggleVoice();

    EXPECT_FALSE(room.isListening());
    EXPECT_FALSE(room.isInputBusy());
    EXPECT_EQ(room.error(), QString());
    EXPECT_EQ(room.draft(), QStringLiteral("识别的语音"));
    const QList<test_support::RecordedRequest> sent = provider.requests("/v1/tools/asr");
    ASSERT_EQ(sent.size(), 1);
    const std::optional<test_support::MultipartPart> file = part(sent[0], "file");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->fileName, "recording.wav");
    // The recorder delivers raw samples; the upload must contain them wrapped by wav, under a
    // matching file name.
    EXPECT_EQ(file->data, room_engine::RoomVoiceInput::wav(QByteArray(6400, '\1')));
    // Unlike uploads and OCR, the speech request has no purpose field.
    EXPECT_FALSE(part(sent[0], "purpose"));
}

// Reaching the byte limit ends the recording and starts the transcription without a second toggle.
// The 320 bytes that arrive afterwards must not cause another request.
TEST_F(RoomAttachmentsTest, ARecordingAtItsLimitStopsByItself)
{
    RoomController &room = startDeepseek();
    toggleVoice();
    ASSERT_TRUE(room.isListening());
    recorder().deliver(QByteArray(room_engine::RoomVoiceInput::kMaxBytes, '\2'));
    recorder().deliver(QByteArray(320, '\2'));
    // Nothing here awaits the transcription, as the room started it itself, so the test polls
    // until the text appears.
    ASSERT_TRUE(QTest::qWaitFor([&] { return room.draft() == u"识别的语音"; }, 5000));
    EXPECT_FALSE(room.isListening());
    EXPECT_FALSE(room.isInputBusy());
    EXPECT_EQ(provider.requests("/v1/tools/asr").size(), 1);
}

// Three ways to end without audio, each with its own text: the device does not start, permission
// is denied, or recording stops before any bytes arrive. None of them reaches the speech endpoint.
TEST_F(RoomAttachmentsTest, MicrophoneFailuresShowTheirTexts)
{
    RoomController &room = startDeepseek();
    recorders.startFailure = QStringLiteral("device busy");
    toggleVoice();
    EXPECT_EQ(room.error(), QStringLiteral("无法使用麦克风，请检查设备权限"));
    EXPECT_FALSE(room.isListening());
    EXPECT_FALSE(room.isInputBusy());

    // The failed start left the room not listening, so the next toggle tries to start again and
    // does not stop.
    recorders.startFailure.clear();
    recorders.permitted = false;
    toggleVoice();
    EXPECT_EQ(room.error(), QStringLiteral("请允许使用麦克风后重试"));

    recorders.permitted = true;
    toggleVoice();
    ASSERT_TRUE(room.isListening());
    toggleVoice();
    EXPECT_EQ(room.error(), QStringLiteral("没有录到声音，请重试"));
    EXPECT_FALSE(room.isInputBusy());
    EXPECT_TRUE(provider.requests("/v1/tools/asr").isEmpty());
}

// With the plain settings, attaching and voice input do nothing at all: no request is sent and no
// recorder is even created.
TEST_F(RoomAttachmentsTest, NothingHappensWithoutDeepseekApplications)
{
    RoomController &room = start(directSettings());
    EXPECT_FALSE(room.deepseekSupported());
    attach(QStringLiteral("notes.txt"));
    toggleVoice();
    EXPECT_FALSE(room.isListening());
    EXPECT_TRUE(recorders.made.isEmpty());
    EXPECT_TRUE(provider.requests().isEmpty());
}

// A player whose pauses and plays are logged.
struct Player
{
    // Its address identifies the player when registering and unregistering; the object itself does
    // nothing else.
    QObject owner{};
    QStringList *log;
    QString name;

    // The callback keeps a pointer to this player, so the player must outlive its use by the room.
    // It logs the name with "-" for a pause and "+" for a resume.
    room_engine::RoomController::MusicSuspender suspender()
    {
        return [this](bool suspend) -> QCoro::Task<void> {
            log->append(name + (suspend ? u'-' : u'+'));
            co_return;
        };
    }
};

// Suspensions are counted. Two suspends pause the players once, the first resume lowers the count
// from 2 to 1 and plays nothing, and the second reaches 0 and plays. Resuming at 0 has no effect
// and does not go negative.
TEST_F(RoomAttachmentsTest, MusicPlaysOnlyOnceEverySuspensionIsResumed)
{
    RoomController &room = start(directSettings());
    QStringList log;
    Player a{.log = &log, .name = QStringLiteral("a")};
    Player b{.log = &log, .name = QStringLiteral("b")};
    room.registerBackgroundMusic(&a.owner, a.suspender());
    room.registerBackgroundMusic(&b.owner, b.suspender());

    test_support::waitFor(room.resumeBackgroundMusic());
    EXPECT_EQ(room.musicSuspensions(), 0);
    EXPECT_TRUE(log.isEmpty());

    test_support::waitFor(room.suspendBackgroundMusic());
    test_support::waitFor(room.suspendBackgroundMusic());
    EXPECT_EQ(log, (QStringList{"a-", "b-"}));
    test_support::waitFor(room.resumeBackgroundMusic());
    EXPECT_EQ(log, (QStringList{"a-", "b-"}));

    // Registered while suspended: paused at once. Registered again: replaced in place.
    Player c{.log = &log, .name = QStringLiteral("c")};
    room.registerBackgroundMusic(&c.owner, c.suspender());
    EXPECT_EQ(log.last(), QStringLiteral("c-"));
    Player a2{.log = &log, .name = QStringLiteral("A")};
    // The owner is that of a, so a2 takes its place at the front of the list instead of joining at
    // the end.
    room.registerBackgroundMusic(&a.owner, a2.suspender());
    room.unregisterBackgroundMusic(&b.owner);
    log.clear();

    test_support::waitFor(room.resumeBackgroundMusic());
    // A comes before c because it kept the first position, and b is absent because it was
    // unregistered while paused.
    EXPECT_EQ(log, (QStringList{"A+", "c+"}));
    EXPECT_EQ(room.musicSuspensions(), 0);
}

} // namespace
