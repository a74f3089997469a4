/*
 * Plays speech through a real audio output and checks that the mouth follows it. The fake provider
 * serves the audio over HTTP, AudioVoice requests and plays it, and play() samples mouth() on the
 * event loop until playback ends. The tests then compare those samples with the envelope that the
 * decoder measured from the same bytes. The voice, the players and the provider live as long as
 * one test.
 */
#include "speech_test_fixture.h"

#include "live2d_stage/bindings/speech_envelope.h"
#include "providers/speech/audio_voice.h"
#include "services/qt_audio_player.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QtEndian>

using namespace speech_test;
using providers::AudioVoice;

namespace {

// Runs the event loop until done() holds or limitMs passed; calls each() on every turn.
bool spinUntil(const std::function<bool()> &done, int limitMs, const std::function<void()> &each = {})
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (!done() && elapsed.elapsed() < limitMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (each)
            each();
    }
    return done();
}

class PlaybackTest : public ::testing::Test
{
protected:
    FakeSpeechProvider provider;
    platform::QtAudioPlayers players;
    // Declared after players, which it is built from, so it is destroyed before them.
    std::unique_ptr<AudioVoice> voice;

    void SetUp() override
    {
        // A fatal failure here makes GoogleTest skip the test body, so voice is not used while it
        // is still null.
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("PULSE_SERVER")) << "run under scripts/with-pulse";
        providers::AudioVoiceOptions options;
        options.envelopeDecoder = &live2d_stage::decodeSpeechEnvelope;
        voice = std::make_unique<AudioVoice>(players, options);
    }

    // Speaks audio and follows the mouth until playback ends; returns every opening read while
    // the voice was playing.
    std::vector<double> play(const QByteArray &audio, const QByteArray &type)
    {
        provider.http().respondOnly("POST", "/v1/audio/speech", FakeSpeechProvider::audio(audio, type));
        test_support::waitFor(voice->speak(speechSettings(provider.origin() + QStringLiteral("/v1"), QStringLiteral("openai")),
                                           QStringLiteral("你好")));
        EXPECT_TRUE(spinUntil([this] { return voice->isPlaying(); }, 5000)) << "playback never started";
        std::vector<double> openings;
        spinUntil([this] { return !voice->isPlaying(); }, 8000, [&] {
            // processEvents may have ended playback since the last done() check, and a reading
            // taken after the end does not belong in the list.
            if (voice->isPlaying())
                openings.push_back(voice->mouth());
        });
        EXPECT_FALSE(voice->isPlaying()) << "playback never ended";
        EXPECT_EQ(voice->mouth(), 0.0);
        return openings;
    }
};

} // namespace

TEST_F(PlaybackTest, AWavPlaysToItsEndAndTheMouthFollowsItsEnvelope)
{
    // 0.5 s: a loud first half, a silent second half.
    QByteArray wav = FakeSpeechProvider::wav(0.25, 24000, 0.4);
    const QByteArray silent = FakeSpeechProvider::wav(0.25, 24000, 0.0);
    // Only the samples are appended. The second file's 44-byte header would otherwise be played as
    // sound.
    wav.append(silent.mid(44));
    // The header still describes the first half alone. The data size at offset 40 leaves out the
    // 44 header bytes, and the RIFF size at offset 4 leaves out its own 8, so both are written
    // again for the joined file.
    qToLittleEndian<quint32>(quint32(wav.size() - 44), wav.data() + 40);
    qToLittleEndian<quint32>(quint32(wav.size() - 8), wav.data() + 4);

    const std::vector<double> openings = play(wav, "audio/wav");
    ASSERT_TRUE(voice->envelope());
    // 0.5 s in 25 levels is one level for every 20 ms.
    EXPECT_EQ(voice->envelope()->levels.size(), 25u);
    ASSERT_FALSE(openings.empty());
    // Every opening is a level of the envelope, or 0 past its end; the loud half is heard.
    const std::vector<double> &levels = voice->envelope()->levels;
    EXPECT_GT(levels.front(), 0.5);
    EXPECT_EQ(levels.back(), 0.0);
    bool heardLoud = false;
    for (double opening : openings) {
        // The comparison is exact, so an opening interpolated between two levels would fail.
        EXPECT_TRUE(opening == 0.0 || std::find(levels.begin(), levels.end(), opening) != levels.end()) << opening;
        heardLoud = heardLoud || opening > 0.5;
    }
    EXPECT_TRUE(heardLoud);
}

TEST_F(PlaybackTest, AnMp3PlaysWithTheNativeEnvelope)
{
    const std::vector<double> openings = play(FakeSpeechProvider::mp3(0.5, 44100, 0.3), "audio/mpeg");
    ASSERT_TRUE(voice->envelope()) << "the native decoder measured the MP3";
    EXPECT_EQ(voice->envelope()->levels.size(), 25u);
    // 500,000 microseconds over 25 levels is again 20 ms a level, as for the WAV.
    EXPECT_EQ(voice->envelope()->durationMicros, 500'000);
    EXPECT_FALSE(openings.empty());
}
