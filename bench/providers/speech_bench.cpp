// The lip-sync hot paths: the envelope of a spoken WAV is measured on the UI thread (whose frame is
// 16 ms), and the stage reads the mouth opening on every frame.

#include "audio_samples.h"
#include "fake_media_services.h"
#include "fake_speech_provider.h"
#include "providers/speech/audio_voice.h"
#include "providers/speech/wav_envelope.h"
#include "wait_for.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>

namespace {

// One mono 16-bit channel with a 180 Hz tone at 0.3 amplitude, multiplied by a slow sine so that
// its loudness swells and fades about once a second instead of staying flat. At 60 seconds and
// 24,000 Hz that is 1,440,000 samples, or 2,880,000 bytes of PCM.
QByteArray speechWav(double seconds, int rate)
{
    std::vector<double> samples(std::size_t(seconds * rate));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.3 * std::sin(2 * std::numbers::pi * 180.0 * double(i) / rate) * std::sin(double(i) / rate * 3);
    return test_support::asBytes(test_support::makeWav(test_support::WavSample::Pcm16, 1, uint32_t(rate), samples));
}

void BM_WavEnvelopeOf60Seconds(benchmark::State &state)
{
    const QByteArray wav = speechWav(60, 24000);
    for (auto _ : state) {
        // QByteArray shares its buffer on copy, so this line adds a reference count to the timed
        // work, not a copy of the samples.
        QByteArray bytes = wav;
        const providers::WavEnvelope envelope = providers::WavEnvelope::parse(bytes);
        benchmark::DoNotOptimize(envelope.levels.data());
    }
    state.SetBytesProcessed(state.iterations() * wav.size());
}
BENCHMARK(BM_WavEnvelopeOf60Seconds)->Unit(benchmark::kMillisecond);

void BM_MouthWhilePlaying(benchmark::State &state)
{
    test_support::FakeSpeechProvider provider;
    provider.answer("/v1/audio/speech", test_support::FakeSpeechProvider::audio(speechWav(60, 24000)));
    platform_fakes::FakeAudioPlayers players;
    providers::AudioVoice voice(players);
    core::RoomSettings settings;
    // Stops at /v1, while the answer above is registered under the full /v1/audio/speech path.
    settings.ttsUrl = provider.origin() + QStringLiteral("/v1");
    settings.setOptions(core::Json{{"ttsProvider", "openai"}});
    test_support::waitFor(voice.speak(settings, QStringLiteral("你好")));
    // Without this check a failed start would go on to the loop and report the cost of an idle
    // voice.
    if (!voice.isPlaying() || !voice.envelope()) {
        state.SkipWithError("the voice did not start playing");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(voice.mouth());
}
BENCHMARK(BM_MouthWhilePlaying)->Unit(benchmark::kNanosecond);

} // namespace
