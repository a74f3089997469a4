/*
 * Builds small WAV files in memory, alters their bytes and checks what WavEnvelope::parse makes of
 * them: loudness levels for windows of 20 ms, a duration in microseconds, or a refusal text. The
 * helpers rely on the plain 44-byte header: RIFF size at byte 4, first chunk after "fmt " at 36,
 * data size at 40. parse can write to the bytes it is given, so the tests hand it a named array
 * and may inspect it afterwards. The last test needs no file and looks levels up by position.
 */
#include "audio_samples.h"
#include "failure_text.h"
#include "providers/speech/wav_envelope.h"

#include <QtEndian>

#include <gtest/gtest.h>

using providers::WavEnvelope;
using test_support::WavSample;
using test_support::asBytes;
using test_support::failureText;
using test_support::makeWav;

namespace {

QByteArray wav16(uint16_t channels, uint32_t rate, const std::vector<double> &samples)
{
    return asBytes(makeWav(WavSample::Pcm16, channels, rate, samples));
}

// A chunk inserted before the "data" chunk of a plain file (its header starts at 36).
QByteArray withChunkBeforeData(QByteArray file, const QByteArray &id, const QByteArray &body, quint32 declared)
{
    QByteArray chunk = id + QByteArray(4, '\0') + body;
    // declared is independent of body.size(), so a caller can leave a pad byte uncounted or claim
    // more than is there. The RIFF size at byte 4 stays as it was.
    qToLittleEndian<quint32>(declared, chunk.data() + 4);
    file.insert(36, chunk);
    return file;
}

// Takes a copy because parse needs bytes it can change, while the table in Refusals is const.
QString parseFailure(QByteArray bytes)
{
    return failureText([&] { WavEnvelope::parse(bytes); });
}

} // namespace

TEST(WavEnvelope, LevelsAndDuration)
{
    // Mono 16-bit at 24 kHz: windows of 480 frames; 1,000 frames make three levels.
    std::vector<double> samples(1000, 0.25);
    // A level is the root mean square times 3.2, so 0.25 gives 0.8. 1000 / 24000 s is 41,666.7
    // microseconds, rounded up below.
    std::fill(samples.begin() + 480, samples.begin() + 960, 0.0);
    QByteArray file = wav16(1, 24000, samples);
    const WavEnvelope envelope = WavEnvelope::parse(file);
    ASSERT_EQ(envelope.levels.size(), 3u);
    EXPECT_NEAR(envelope.levels[0], 0.8, 1e-9);
    EXPECT_EQ(envelope.levels[1], 0.0);
    EXPECT_NEAR(envelope.levels[2], 0.8, 1e-9) << "the last window averages its own 40 frames";
    EXPECT_EQ(envelope.durationMicros, 41667);

    // A full-scale square is capped at 1; channels are interleaved and averaged together.
    std::vector<double> square(2 * 882);
    // i / 2 is the frame number, so both channels flip together; 882 frames at 44.1 kHz fill
    // exactly one window.
    for (std::size_t i = 0; i < square.size(); ++i)
        square[i] = (i / 2) % 2 ? 1.0 : -1.0;
    QByteArray stereo = wav16(2, 44100, square);
    EXPECT_EQ(WavEnvelope::parse(stereo).levels, std::vector<double>{1.0});
    std::vector<double> leftOnly(2 * 160);
    for (std::size_t i = 0; i < leftOnly.size(); i += 2)
        leftOnly[i] = 0.25;
    QByteArray half = wav16(2, 8000, leftOnly);
    const WavEnvelope halfEnvelope = WavEnvelope::parse(half);
    ASSERT_EQ(halfEnvelope.levels.size(), 1u);
    // The silent right channel halves the mean square, hence sqrt(0.5): the level is about 0.566.
    EXPECT_NEAR(halfEnvelope.levels[0], 0.25 * std::sqrt(0.5) * 3.2, 1e-9);
    EXPECT_EQ(halfEnvelope.durationMicros, 20000);
}

TEST(WavEnvelope, AStreamedFileGetsItsTrueSizes)
{
    QByteArray file = wav16(1, 8000, std::vector<double>(400, 0.5));
    const QByteArray original = file;
    // A streaming writer does not know the size in advance and leaves this placeholder. parse
    // counts the 800 bytes present instead: 400 frames in windows of 160, 160 and 80.
    qToLittleEndian<quint32>(0xFFFFFFFFu, file.data() + 40);
    qToLittleEndian<quint32>(0xFFFFFFFFu, file.data() + 4);
    const WavEnvelope envelope = WavEnvelope::parse(file);
    EXPECT_EQ(envelope.levels.size(), 3u);
    EXPECT_EQ(envelope.durationMicros, 50000);
    EXPECT_EQ(file, original) << "RIFF and data sizes are written back";
    EXPECT_EQ(qFromLittleEndian<quint32>(file.constData() + 40), 800u);
}

TEST(WavEnvelope, ChunksAreWalkedByTheirSizes)
{
    const QByteArray plain = wav16(1, 8000, std::vector<double>(160, 0.25));
    // An odd-sized chunk is followed by a pad byte.
    const QByteArray padded = withChunkBeforeData(plain, "LIST", QByteArray("abc") + '\0', 3);
    QByteArray copy = padded;
    EXPECT_EQ(WavEnvelope::parse(copy).levels.size(), 1u);

    // A later "fmt " overrides an earlier one; one shorter than 16 bytes is ignored.
    QByteArray floatFmt(16, '\0');
    qToLittleEndian<quint16>(3, floatFmt.data());
    // The chunk lands behind the file's own "fmt ". Format tag 3 is IEEE float, so the refusal
    // shows that the later chunk was used.
    QByteArray overridden = withChunkBeforeData(plain, "fmt ", floatFmt, 16);
    EXPECT_EQ(parseFailure(overridden), QStringLiteral("FormatError: 口型分析目前支持 16-bit PCM WAV"));
    QByteArray shortFmt = withChunkBeforeData(plain, "fmt ", floatFmt.left(14), 14);
    EXPECT_EQ(parseFailure(shortFmt), test_support::kNoFailure);
}

TEST(WavEnvelope, Refusals)
{
    const QString notWav = QStringLiteral("FormatError: TTS 必须返回 PCM WAV 音频");
    const QString unsupported = QStringLiteral("FormatError: 口型分析目前支持 16-bit PCM WAV");
    const QString incomplete = QStringLiteral("FormatError: WAV 音频不完整");
    const QByteArray plain = wav16(1, 8000, std::vector<double>(160, 0.25));
    QByteArray rf64 = plain;
    rf64.replace(0, 4, "RF64");
    QByteArray cut = plain;
    // 319 of the 320 declared data bytes remain. Unlike the placeholder 0xFFFFFFFF, an ordinary
    // size that overruns the file is refused.
    cut.chop(1);
    // 43 bytes is one short of the plain header. The file without samples has that header in full,
    // so it passes the length check and is refused as unsupported.
    const struct
    {
        const char *name;
        QByteArray bytes;
        QString failure;
    } cases[] = {
        {"43 bytes", plain.left(43), notWav},
        {"not RIFF", rf64, notWav},
        {"24-bit", asBytes(makeWav(WavSample::Pcm24, 1, 8000, std::vector<double>(160, 0.1))), unsupported},
        {"float", asBytes(makeWav(WavSample::Float32, 1, 8000, std::vector<double>(160, 0.1))), unsupported},
        {"9 channels", wav16(9, 8000, std::vector<double>(9 * 160, 0.1)), unsupported},
        {"4,000 Hz", wav16(1, 4000, std::vector<double>(160, 0.1)), unsupported},
        {"no samples", wav16(1, 8000, {}), unsupported},
        {"data cut short", cut, incomplete},
        {"a LIST chunk past the end", withChunkBeforeData(plain, "LIST", "ab", 1000), incomplete},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseFailure(c.bytes), c.failure);
    }
}

TEST(WavEnvelope, LevelAtAPosition)
{
    // Three levels over 60,000 microseconds make 20,000 each: 39000 is still index 1, 40000 starts
    // index 2. Positions outside are held to the first or last level.
    const WavEnvelope envelope{{0.1, 0.2, 0.3}, 60000};
    EXPECT_EQ(envelope.at(0), 0.1);
    EXPECT_EQ(envelope.at(19999), 0.1);
    EXPECT_EQ(envelope.at(39000), 0.2);
    EXPECT_EQ(envelope.at(40000), 0.3);
    EXPECT_EQ(envelope.at(10'000'000), 0.3);
    EXPECT_EQ(envelope.at(-5000), 0.1);
    EXPECT_EQ(WavEnvelope().at(0), 0.0);
}
