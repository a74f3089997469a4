#pragma once

#include "core/http_exchange.h"
#include "core/room_settings.h"
#include "providers/speech/official_tts_client.h"
#include "providers/speech/speech_audio.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace core {
class SiteClient;
}

namespace providers {

class TurnConnection;

// Time limits of a synthesis; tests shorten them.
struct TtsTimings
{
    // Until the head of the answer.
    std::chrono::milliseconds head{30000};
    // Until the head of a GPT-SoVITS answer (it synthesises before it answers).
    std::chrono::milliseconds gptSovitsHead{70000};
    // Between two chunks of the audio.
    std::chrono::milliseconds chunk{45000};
    // Reading and dropping the answer of a GPT-SoVITS weight switch.
    std::chrono::milliseconds weightDrain{10000};
};

// Turns one text into one piece of audio through the speech provider the settings name: OpenAI
// speech and compatible servers, MiMo, MiniMax, ElevenLabs, Fish Audio and GPT-SoVITS directly or
// through the site's speech relay, and the site's own voice service. One synthesis at a time.
class TtsClient : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 kMaxAudioBytes = 24 * 1024 * 1024;

    explicit TtsClient(TtsTimings timings = {}, core::NetworkManagerFactory networkFactory = {},
                       OfficialVoiceTimings officialTimings = {}, const core::Clock *clock = nullptr,
                       QObject *parent = nullptr);
    ~TtsClient() override;

    // The audio of text. prepare is used only by the site's voice service, which knows the
    // language it speaks; callers prepare text themselves for every other provider. Throws
    // core::FormatError for an address the rules refuse and core::ApiFailure for the rest.
    QCoro::Task<SpeechAudio> synthesize(core::RoomSettings settings, QString text, PrepareText prepare = {});

    // Ends the running synthesis: it fails with the connection failure. Returns at once.
    void cancel();

    // The site client of the site's voice service; a different one cancels it first.
    void setSiteService(core::SiteClient *site) { m_official->setSite(site); }
    // The session cookie sent to the site's speech relay.
    std::optional<QString> cookie;

    OfficialTtsClient &official() { return *m_official; }

private:
    TtsTimings m_timings;
    core::NetworkManagerFactory m_networkFactory;
    OfficialTtsClient *m_official;
    std::shared_ptr<TurnConnection> m_connection;
};

} // namespace providers
