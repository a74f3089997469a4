/*
 * Follows a recording through the controller: the first toggle starts it, and the second stops it,
 * sends it for transcription and adds the answer to the draft. The sound comes from a Qt recorder,
 * while the transcript is a fixed answer, so the test unpacks the request to see what was really
 * sent.
 */
#include "../room_engine/room_send_fixture.h"

#include "services/qt_audio_recorder.h"

#include <QtEndian>

using namespace room_send_test;

// Runs beside a private PulseAudio daemon whose only input is a null source (scripts/with-pulse):
// the composer's microphone button records through Qt Multimedia until pressed again, and the
// transcript of the recording lands in the composer.
TEST(RoomVoiceToggle, TheMicrophoneRecordsUntilToggledAndItsTextLandsInTheComposer)
{
    Room room;
    platform::QtAudioRecorders microphone;
    // Set up before recording, because the second toggle already makes this request.
    room.provider.answer("/v1/tools/asr", FakeModelProvider::deepseekAsr(QStringLiteral("识别的语音")));
    core::RoomSettings settings = room.directSettings(QStringLiteral("openai"), Json{{"deepseekApps", true}});
    settings.model = QStringLiteral("deepseek-v4-flash");
    test_support::waitFor(room.storage.settings());
    test_support::waitFor(room.storage.saveSettings(settings));
    RoomController controller(room.llm, room.client, room.storage, room.voice, {microphone, nullptr, &room.clock});
    test_support::waitFor(controller.initialize());
    // The earlier draft shows that the transcript is added after a blank line and does not replace
    // what was written.
    test_support::waitFor(controller.saveComposerDraft(QStringLiteral("开头")));

    test_support::waitFor(controller.toggleVoiceInput());
    ASSERT_EQ(controller.error(), QString());
    ASSERT_TRUE(controller.isListening());
    QTest::qWait(400);
    test_support::waitFor(controller.toggleVoiceInput());

    EXPECT_EQ(controller.error(), QString());
    EXPECT_FALSE(controller.isListening());
    EXPECT_FALSE(controller.isInputBusy());
    EXPECT_EQ(controller.draft(), QStringLiteral("开头\n\n识别的语音"));
    const QList<test_support::RecordedRequest> sent = room.provider.requests("/v1/tools/asr");
    ASSERT_EQ(sent.size(), 1);
    QByteArray wav;
    for (const test_support::MultipartPart &part : test_support::multipartParts(sent[0])) {
        if (part.name == "file")
            wav = part.data;
    }
    ASSERT_GT(wav.size(), 44);
    EXPECT_TRUE(wav.startsWith("RIFF"));
    EXPECT_EQ(wav.mid(8, 4), QByteArray("WAVE"));
    // The four bytes at offset 40 give the length of the samples after the 44-byte header: a file
    // of 12,844 bytes must state 12,800.
    EXPECT_EQ(qFromLittleEndian<quint32>(wav.constData() + 40), quint32(wav.size() - 44));
}
