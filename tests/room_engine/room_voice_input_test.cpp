/*
 * Drives a voice recording with fake recorders and a fake clock, and checks the WAV bytes it
 * returns, its requests to finish, and how refused, cancelled or replaced starts end. The callback
 * the fixture passes only counts, so a request to finish does not end the recording: the test must
 * still call stop to get the bytes. Chunks go in through the recorder made last, so a start has to
 * come before the first chunk.
 */
#include "room_engine/room_voice_input.h"

#include "fake_clock.h"
#include "fake_media_services.h"
#include "failure_text.h"
#include "printers.h"
#include "wait_for.h"

#include <QtEndian>

#include <gtest/gtest.h>

using room_engine::RoomVoiceInput;
using test_support::failureText;

namespace {

quint32 le32(const QByteArray &bytes, int offset)
{
    return qFromLittleEndian<quint32>(bytes.constData() + offset);
}

quint16 le16(const QByteArray &bytes, int offset)
{
    return qFromLittleEndian<quint16>(bytes.constData() + offset);
}

class RoomVoiceInputTest : public ::testing::Test
{
protected:
    platform_fakes::FakeAudioRecorders recorders;
    test_support::FakeClock clock;
    // Declared after the recorders and the clock it is built from, so both exist before it and are
    // destroyed after it.
    RoomVoiceInput voice{recorders, clock};
    int finishRequests = 0;

    void start() { test_support::waitFor(voice.start([this] { ++finishRequests; })); }
    // Needs a start first, since the list is empty until then. After a second start it returns the
    // new recorder, not the earlier one.
    platform_fakes::FakeAudioRecorder &recorder() { return *recorders.made.last(); }
};

TEST_F(RoomVoiceInputTest, RecordsTheAskedFormatIntoOneWav)
{
    start();
    ASSERT_TRUE(recorder().format);
    EXPECT_EQ(recorder().format->sampleRate, 16000);
    EXPECT_EQ(recorder().format->channels, 1);
    EXPECT_FALSE(recorder().format->autoGain || recorder().format->echoCancel || recorder().format->noiseSuppress);

    recorder().deliver(QByteArray(20'000, '\1'));
    recorder().deliver(QByteArray(12'000, '\2'));
    const QByteArray wav = test_support::waitFor(voice.stop());
    // The samples follow a 44-byte header, in the order the chunks arrived.
    EXPECT_EQ(wav.mid(44), QByteArray(20'000, '\1') + QByteArray(12'000, '\2'));
    EXPECT_FALSE(voice.isRecording());
    EXPECT_EQ(finishRequests, 0);
    // Stopped and discarded: nothing is left for a second stop.
    EXPECT_EQ(failureText(voice.stop()), QStringLiteral("ApiFailure: 没有录到声音，请重试"));
}

TEST_F(RoomVoiceInputTest, WavHeaderOf32000Bytes)
{
    const QByteArray wav = RoomVoiceInput::wav(QByteArray(32'000, '\0'));
    ASSERT_EQ(wav.size(), 32'044);
    EXPECT_EQ(wav.left(4), QByteArray("RIFF"));
    // The RIFF size leaves out its own tag and size field: 32,044 - 8 = 32,036.
    EXPECT_EQ(le32(wav, 4), 32'036u);
    EXPECT_EQ(wav.mid(8, 8), QByteArray("WAVEfmt "));
    EXPECT_EQ(le32(wav, 16), 16u);
    EXPECT_EQ(le16(wav, 20), 1u);
    EXPECT_EQ(le16(wav, 22), 1u);
    EXPECT_EQ(le32(wav, 24), 16'000u);
    // Bytes per second: 16,000 samples x 1 channel x 2 bytes. That it equals the data length at
    // offset 40 only means the input is one second long.
    EXPECT_EQ(le32(wav, 28), 32'000u);
    EXPECT_EQ(le16(wav, 32), 2u);
    EXPECT_EQ(le16(wav, 34), 16u);
    EXPECT_EQ(wav.mid(36, 4), QByteArray("data"));
    EXPECT_EQ(le32(wav, 40), 32'000u);
}

TEST_F(RoomVoiceInputTest, AFullBufferAsksToFinishOnEveryLaterChunk)
{
    start();
    recorder().deliver(QByteArray(3'000'000, 'a'));
    EXPECT_EQ(finishRequests, 0);
    // Only 840,000 of these bytes fit, as 3,000,000 are already held and the limit is 3,840,000.
    // The chunk is cut rather than dropped whole, and the two small chunks after it add one
    // request each.
    recorder().deliver(QByteArray(1'000'000, 'b'));
    EXPECT_EQ(finishRequests, 1);
    recorder().deliver(QByteArray(10, 'c'));
    recorder().deliver(QByteArray(1, 'd'));
    EXPECT_EQ(finishRequests, 3);

    const QByteArray wav = test_support::waitFor(voice.stop());
    EXPECT_EQ(wav.size(), 44 + RoomVoiceInput::kMaxBytes);
    EXPECT_EQ(wav.mid(44 + 3'000'000), QByteArray(840'000, 'b'));
}

TEST_F(RoomVoiceInputTest, TheTwoMinuteLimitAndAStreamErrorAskToFinish)
{
    start();
    recorder().deliver(QByteArray(100, 'a'));
    // One millisecond short of 120,000, so the next step lands exactly on the limit.
    clock.advanceMilliseconds(119'999);
    EXPECT_EQ(finishRequests, 0);
    clock.advanceMilliseconds(1);
    EXPECT_EQ(finishRequests, 1);
    emit recorder().failed(QStringLiteral("device gone"));
    EXPECT_EQ(finishRequests, 2);
    // Neither request dropped the data: 44 header bytes plus the 100 delivered.
    EXPECT_EQ(test_support::waitFor(voice.stop()).size(), 144);
}

TEST_F(RoomVoiceInputTest, StopBeforeAnyChunkRecordsNothing)
{
    start();
    EXPECT_EQ(failureText(voice.stop()), QStringLiteral("ApiFailure: 没有录到声音，请重试"));
    EXPECT_FALSE(voice.isRecording());
    // The stopped recording's time limit went with it.
    clock.advanceMilliseconds(200'000);
    EXPECT_EQ(finishRequests, 0);
}

TEST_F(RoomVoiceInputTest, RefusedOrFailingMicrophone)
{
    recorders.permitted = false;
    EXPECT_EQ(failureText(voice.start([] {})), QStringLiteral("ApiFailure: 请允许使用麦克风后重试"));
    EXPECT_FALSE(voice.isRecording());

    recorders.permitted = true;
    recorders.startFailure = QStringLiteral("no input device");
    EXPECT_EQ(failureText(voice.start([] {})), QStringLiteral("PlatformError: no input device"));
    EXPECT_FALSE(voice.isRecording());
}

TEST_F(RoomVoiceInputTest, CancelDuringThePermissionQuestionAbandonsThatStart)
{
    platform::Completion<bool> answer;
    recorders.permissionAnswer = answer;
    // The start stays suspended on the open permission question. Its recorder has already been
    // made by then, which is why the list holds one.
    QCoro::Task<void> starting = voice.start([this] { ++finishRequests; });
    ASSERT_EQ(recorders.made.size(), 1);
    test_support::waitFor(voice.cancel());
    answer.complete(true);
    EXPECT_EQ(failureText(std::move(starting)), test_support::kNoFailure);
    EXPECT_FALSE(voice.isRecording());
    // The abandoned recorder never started, and is released.
    ASSERT_FALSE(recorders.made.first().isNull());
    EXPECT_FALSE(recorders.made.first()->format);
    // Deferred deletes run only when their event is delivered, so it is flushed by hand here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(recorders.made.first().isNull());

    // A later start records as usual.
    recorders.permissionAnswer.reset();
    start();
    recorder().deliver(QByteArray(2, 'x'));
    EXPECT_EQ(test_support::waitFor(voice.stop()).size(), 46);
}

TEST_F(RoomVoiceInputTest, ANewStartDiscardsTheRunningRecording)
{
    start();
    // A QPointer turns null when its object is deleted, so the check below accepts a recorder that
    // is either gone or merely stopped.
    QPointer<platform_fakes::FakeAudioRecorder> first = &recorder();
    first->deliver(QByteArray(10, 'a'));
    start();
    EXPECT_TRUE(first.isNull() || !first->isRecording());
    recorder().deliver(QByteArray(4, 'b'));
    EXPECT_EQ(test_support::waitFor(voice.stop()).mid(44), QByteArray(4, 'b'));
}

} // namespace
