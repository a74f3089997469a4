#pragma once

#include "core/json.h"
#include "fake_model_provider.h"

#include <QByteArray>
#include <QString>

namespace test_support {

// Speech providers, the site's speech relay ("/api/tts") and the site's voice service
// ("/api/tts/official/...", with "/api/auth/me") on one loopback server, answering in their real
// wire forms (the site's envelope is FakeSite::ok's); chat answers (a translation, say) come from
// the model provider it extends. Answers are queued per path: the n-th request gets the n-th
// answer and the last one repeats, so a job's states are scripted by queueing them in order.
class FakeSpeechProvider : public FakeModelProvider
{
public:
    using FakeModelProvider::FakeModelProvider;

    // Audio bytes as the body, with their content type.
    static ScriptedResponse audio(const QByteArray &bytes, const QByteArray &contentType = "audio/wav");
    // MiMo's chat answer with audioText under "choices"[0]."message"."audio"."data".
    static ScriptedResponse mimo(const QString &audioText);
    // MiniMax's answer with audioText (hexadecimal) under "data"."audio".
    static ScriptedResponse minimax(const QString &audioText);

    // The signed-in user of "/api/auth/me".
    static core::Json user(const QString &id, const QString &scope = QStringLiteral("user"));
    // The voice service's status.
    static core::Json officialStatus(bool online = true, const QString &language = QStringLiteral("ja"),
                                     const core::Json &maxCharacters = 1000, bool supportsEmotion = false,
                                     const core::Json &models = core::Json::array());
    // A voice job in a state ("processing", "ready", "failed", "expired").
    static core::Json officialJob(const QString &id, const QString &state, const QString &message = {});

    // Mono 16-bit PCM WAV of a sine at amplitude, made in memory.
    static QByteArray wav(double seconds, int rate = 24000, double amplitude = 0.5);
    // Mono MP3 of a sine at amplitude (libsndfile's encoder).
    static QByteArray mp3(double seconds, int rate = 44100, double amplitude = 0.5);
};

} // namespace test_support
