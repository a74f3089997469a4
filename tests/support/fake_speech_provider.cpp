/*
 * Builds canned answers and test audio for a speech provider, all through static functions that
 * share no state. The answer builders wrap text or bytes in a provider's reply shape, while the
 * JSON builders return bare objects that a caller still has to put into a response. The audio
 * makers synthesise a 220 Hz tone in memory, so no recorded sound is needed.
 */
#include "fake_speech_provider.h"

#include "audio_samples.h"

#include <cmath>
#include <numbers>

namespace test_support {

using core::Json;

ScriptedResponse FakeSpeechProvider::audio(const QByteArray &bytes, const QByteArray &contentType)
{
    return ScriptedResponse(200).header("Content-Type", contentType).body(bytes);
}

ScriptedResponse FakeSpeechProvider::mimo(const QString &audioText)
{
    // The audio text sits in the single element of "choices", so a reader has to go through index
    // 0 to reach it.
    return json(200, Json{{"id", "mimo-1"},
                          {"choices", Json::array({Json{{"index", 0},
                                                        {"message", Json{{"role", "assistant"},
                                                                         {"audio", Json{{"id", "a1"},
                                                                                        {"data", core::toUtf8(audioText)}}}}}}})}});
}

ScriptedResponse FakeSpeechProvider::minimax(const QString &audioText)
{
    return json(200, Json{{"data", Json{{"audio", core::toUtf8(audioText)}, {"status", 2}}},
                          {"base_resp", Json{{"status_code", 0}, {"status_msg", "success"}}}});
}

Json FakeSpeechProvider::user(const QString &id, const QString &scope)
{
    return Json{{"id", core::toUtf8(id)}, {"username", "speaker"}, {"role", "user"}, {"scope", core::toUtf8(scope)}};
}

Json FakeSpeechProvider::officialStatus(bool online, const QString &language, const Json &maxCharacters,
                                        bool supportsEmotion, const Json &models)
{
    return Json{{"online", online},
                {"language", core::toUtf8(language)},
                {"maxCharacters", maxCharacters},
                {"supportsEmotion", supportsEmotion},
                {"models", models}};
}

Json FakeSpeechProvider::officialJob(const QString &id, const QString &state, const QString &message)
{
    Json job{{"id", core::toUtf8(id)}, {"state", core::toUtf8(state)}};
    // An empty message leaves the key out altogether, so readers meet a missing "message" and not
    // an empty string.
    if (!message.isEmpty())
        job["message"] = core::toUtf8(message);
    return job;
}

QByteArray FakeSpeechProvider::wav(double seconds, int rate, double amplitude)
{
    // The conversion drops any fraction of a sample: 0.5 s at 24000 Hz gives 12000 samples, and
    // sample i lies i / rate seconds into the tone.
    std::vector<double> samples(std::size_t(seconds * rate));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = amplitude * std::sin(2 * std::numbers::pi * 220.0 * double(i) / rate);
    return asBytes(makeWav(WavSample::Pcm16, 1, uint32_t(rate), samples));
}

QByteArray FakeSpeechProvider::mp3(double seconds, int rate, double amplitude)
{
    return asBytes(makeMp3(1, rate, sine(1, rate, seconds, amplitude, 220.0)));
}

} // namespace test_support
