/*
 * Checks that decoding audio yields one loudness value per 20 ms and the duration those values
 * cover. Input that is empty or over the size cap is answered without suspending; other input is
 * awaited through an event loop. Expected levels are the root mean square times 3.2.
 */
#include "audio_samples.h"
#include "live2d_stage/bindings/audio_envelope.h"
#include "wait_for.h"

#include <QtEndian>

#include <gtest/gtest.h>

using namespace live2d_stage;

namespace {

// A 12-minute recording must stay under the 40 MiB cap: 8-bit mono at 44.1 kHz is 31.75 MB.
QByteArray eightBitWav(qint64 frames, quint32 rate)
{
    // Samples are unsigned with silence at 128, so filling with 0xA0 (160) gives a constant level
    // of 32 / 128 = 0.25.
    QByteArray file(44 + frames, char(0xA0));
    char *at = file.data();
    std::memcpy(at, "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 44 + frames - 8.
    qToLittleEndian<quint32>(quint32(36 + frames), at + 4);
    std::memcpy(at + 8, "WAVEfmt ", 8);
    qToLittleEndian<quint32>(16, at + 16);
    qToLittleEndian<quint16>(1, at + 20);
    qToLittleEndian<quint16>(1, at + 22);
    qToLittleEndian<quint32>(rate, at + 24);
    qToLittleEndian<quint32>(rate, at + 28);
    qToLittleEndian<quint16>(1, at + 32);
    qToLittleEndian<quint16>(8, at + 34);
    std::memcpy(at + 36, "data", 4);
    qToLittleEndian<quint32>(quint32(frames), at + 40);
    return file;
}

} // namespace

TEST(AudioEnvelope, NothingToMeasureAnswersAtOnce)
{
    for (const qsizetype size : {qsizetype(0), kMaxEnvelopeAudioBytes + 1}) {
        SCOPED_TRACE(size);
        QCoro::Task<std::optional<NativeAudioEnvelope>> task = decodeAudioEnvelope(QByteArray(size, 'x'));
        // Ready before the event loop ran: no worker was involved.
        EXPECT_TRUE(task.isReady());
        EXPECT_FALSE(test_support::waitFor(std::move(task)).has_value());
    }
    // Within the size limits, but no audio.
    EXPECT_FALSE(test_support::waitFor(decodeAudioEnvelope(QByteArray(4096, 'z'))).has_value());
}

TEST(AudioEnvelope, MeasuresWavAndMp3OnAWorker)
{
    const QByteArray mp3 = test_support::asBytes(test_support::makeMp3(1, 44100, test_support::sine(1, 44100, 1.0, 0.25, 440)));
    const std::optional<NativeAudioEnvelope> envelope = test_support::waitFor(decodeAudioEnvelope(mp3));
    ASSERT_TRUE(envelope.has_value());
    EXPECT_EQ(envelope->values.size(), 50u);
    EXPECT_EQ(envelope->durationMicros, 1'000'000);
    EXPECT_NEAR(envelope->values[25], 0.25 * std::sqrt(0.5) * 3.2, 0.03);

    // Twelve minutes: the values stop at ten, and so does the duration they cover.
    const std::optional<NativeAudioEnvelope> long_ = test_support::waitFor(decodeAudioEnvelope(eightBitWav(12 * 60 * 44100, 44100)));
    ASSERT_TRUE(long_.has_value());
    // 600 s at 50 values a second.
    EXPECT_EQ(long_->values.size(), 30000u);
    EXPECT_EQ(long_->durationMicros, 600'000'000);
    EXPECT_NEAR(long_->values.front(), (0xA0 - 128) / 128.0 * 3.2, 1e-6);
}
