#include "printers.h"
#include "room_engine/room_voice_input.h"
#include "services/qt_audio_recorder.h"
#include "wait_for.h"

#include <QTest>
#include <QtEndian>

#include <gtest/gtest.h>

using room_engine::RoomVoiceInput;

namespace {

quint32 u32(const QByteArray &bytes, int at)
{
    return qFromLittleEndian<quint32>(bytes.constData() + at);
}

quint16 u16(const QByteArray &bytes, int at)
{
    return qFromLittleEndian<quint16>(bytes.constData() + at);
}

} // namespace

// Runs beside a private PulseAudio daemon whose only input is a null source (scripts/with-pulse).
TEST(RoomVoiceRecording, HalfASecondFromTheMicrophoneBecomesAWav)
{
    platform::QtAudioRecorders recorders;
    RoomVoiceInput input(recorders);
    bool finishAsked = false;
    std::function<void()> finish = [&finishAsked] { finishAsked = true; };
    test_support::waitFor(input.start(finish));
    ASSERT_TRUE(input.isRecording());
    QTest::qWait(500);
    const QByteArray wav = test_support::waitFor(input.stop());
    EXPECT_FALSE(input.isRecording());
    EXPECT_FALSE(finishAsked);

    ASSERT_GT(wav.size(), 44);
    const quint32 dataBytes = u32(wav, 40);
    EXPECT_EQ(wav.left(4), QByteArray("RIFF"));
    EXPECT_EQ(u32(wav, 4), quint32(wav.size() - 8));
    EXPECT_EQ(wav.mid(8, 8), QByteArray("WAVEfmt "));
    EXPECT_EQ(u32(wav, 16), 16u);
    EXPECT_EQ(u16(wav, 20), 1) << "PCM";
    EXPECT_EQ(u16(wav, 22), 1) << "mono";
    EXPECT_EQ(u32(wav, 24), 16000u);
    EXPECT_EQ(u32(wav, 28), 32000u) << "bytes per second";
    EXPECT_EQ(u16(wav, 32), 2) << "block alignment";
    EXPECT_EQ(u16(wav, 34), 16) << "bits per sample";
    EXPECT_EQ(wav.mid(36, 4), QByteArray("data"));
    EXPECT_EQ(dataBytes, quint32(wav.size() - 44));
    EXPECT_GT(dataBytes, 0u);
    EXPECT_EQ(dataBytes % 2, 0u);
    // Half a second is 16,000 bytes; the device's buffering may hold back part of it, never add
    // more than the elapsed time allows.
    EXPECT_LE(dataBytes, 64000u);
}
