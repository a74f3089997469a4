#pragma once

#include "core/http_exchange.h"
#include "core/room_settings.h"
#include "providers/llm_client.h"
#include "providers/speech/official_tts_client.h"
#include "providers/speech/stopwatch.h"
#include "providers/speech/tts_client.h"
#include "providers/speech/wav_envelope.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace core {
class Clock;
class SiteClient;
} // namespace core

namespace platform {
class AudioPlayer;
class AudioPlayers;
} // namespace platform

namespace providers {

class SpeechSource;

// The envelope of audio that is not 16-bit PCM WAV, measured off the UI thread; none when the
// audio cannot be read. The character stage provides it; start-up hands it over.
using EnvelopeDecoder = std::function<QCoro::Task<std::optional<WavEnvelope>>(QByteArray audio)>;

struct AudioVoiceOptions
{
    TtsTimings tts;
    OfficialVoiceTimings official;
    LlmTimings translation;
    // The whole translation before speech.
    std::chrono::milliseconds translationLimit{60000};
    core::NetworkManagerFactory networkFactory;
    // Runs the stopwatch of the mouth and the official voice's waits; the system's when null.
    const core::Clock *clock = nullptr;
    // Replaces the process-wide decoder when set.
    EnvelopeDecoder envelopeDecoder;
};

// Speaks one text at a time and tells the character stage, frame by frame, how far the mouth is
// open: translates the text into Japanese when the voice needs it, synthesises it, measures its
// loudness envelope, writes it to a private temporary file and plays it. Emits changed() after
// every change of its playing state.
class AudioVoice : public QObject
{
    Q_OBJECT

public:
    static const QString &translationInstruction();

    AudioVoice(platform::AudioPlayers &players, AudioVoiceOptions options = {}, QObject *parent = nullptr);
    ~AudioVoice() override;

    // The decoder every voice uses unless its options name one; set once at start-up.
    static void setEnvelopeDecoder(EnvelopeDecoder decoder);

    // Completes when playback has started, or quietly when a newer speak(), stop() or dispose()
    // overtook it. Failures of the translation and the synthesis pass unchanged; a file or player
    // failure becomes core::ApiFailure "音频已生成但无法播放，请切换 WAV / MP3 格式后重试".
    QCoro::Task<void> speak(core::RoomSettings settings, QString text);
    // Stops playback and whatever an utterance was waiting for, and deletes its file.
    void stop();
    // Releases the player and the file; afterwards speak() does nothing and nothing is emitted.
    void dispose();
    bool isDisposed() const { return m_disposed; }

    // The mouth opening, 0..1, at this moment of playback.
    double mouth() const;
    bool isPlaying() const { return m_playing; }

    void setSiteService(core::SiteClient *site);
    void setSiteCookie(std::optional<QString> cookie);
    void setSiteAccountId(std::optional<QString> accountId);

    // The envelope of what plays, and the folder of its file; for diagnostics.
    const std::optional<WavEnvelope> &envelope() const { return m_envelope; }
    QString speechFolder() const;

signals:
    void changed();

private:
    // The text to speak in language: a text without kana is translated into Japanese first.
    // Static so that a voice destroyed meanwhile is noticed, not touched.
    static QCoro::Task<QString> prepareText(QPointer<AudioVoice> self, qint64 generation, core::RoomSettings settings,
                                            QString text, QString language);
    bool overtaken(qint64 generation) const { return m_disposed || m_generation != generation; }
    void playerStateChanged(int state);

    std::unique_ptr<platform::AudioPlayer> m_player;
    Stopwatch m_stopwatch;
    QList<QMetaObject::Connection> m_playerConnections;
    qint64 m_lastPositionMicros = 0;
    std::optional<WavEnvelope> m_envelope;
    TtsClient *m_tts;
    LlmClient *m_translator;
    // What the translation turns send to the site's model service.
    std::optional<QString> m_siteCookie;
    std::optional<QString> m_siteAccountId;
    std::unique_ptr<SpeechSource> m_source;
    qint64 m_generation = 0;
    bool m_disposed = false;
    bool m_playing = false;
    std::chrono::milliseconds m_translationLimit;
    EnvelopeDecoder m_envelopeDecoder;
};

} // namespace providers
