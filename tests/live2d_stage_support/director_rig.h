#pragma once

#include "core/device_room_storage.h"
#include "core/room_settings.h"
#include "core/site/site_client.h"
#include "fake_clock.h"
#include "fake_media_services.h"
#include "fake_site.h"
#include "fake_speech_provider.h"
#include "live2d_stage/director/live2d_director_controller.h"
#include "memory_preferences_store.h"
#include "memory_secure_store.h"
#include "providers/speech/audio_voice.h"
#include "quick_llm_timings.h"
#include "room_engine/room_controller.h"
#include "wait_for.h"

#include <QTest>

#include <memory>

namespace director_test {

using core::Json;
using test_support::FakeModelProvider;
using test_support::FakeSpeechProvider;

inline constexpr qint64 kNowMicros = 1'741'064'767'089'000;
inline const QByteArray kChatPath = "/v1/chat/completions";
inline const QByteArray kSpeechPath = "/v1/audio/speech";

// The room a Live2D director runs beside: the fake site with accounts 42 and 7, a chat provider and an
// OpenAI-style speech provider on loopback, the real room controller, model client and voice
// over fake audio players, and a clock that moves only when the test moves it.
struct DirectorRig
{
    DirectorRig()
    {
        site.addAccount(Json{{"id", 42}, {"username", "user42"}, {"nickname", ""}, {"avatar", nullptr}},
                        QStringLiteral("pw42"));
        site.addAccount(Json{{"id", 7}, {"username", "user7"}, {"nickname", ""}, {"avatar", nullptr}},
                        QStringLiteral("pw7"));
        speech.http().respond("POST", kSpeechPath, FakeSpeechProvider::audio(FakeSpeechProvider::wav(0.1)));
    }

    core::RoomSettings settings(bool demo = false) const
    {
        core::RoomSettings settings;
        settings.siteUrl = site.origin();
        settings.llmUrl = provider.origin() + QString::fromLatin1(kChatPath);
        settings.model = QStringLiteral("director-model");
        settings.apiKey = QStringLiteral("sk-director-1");
        if (withVoice)
            settings.ttsUrl = speech.origin() + QStringLiteral("/v1");
        settings.ttsKey = QStringLiteral("tts-key-1");
        settings.ttsFormat = QStringLiteral("wav");
        settings.demo = demo;
        settings.setOptions(Json{{"ttsProvider", "openai"}, {"systemPrompt", "你是 Venloe。"}});
        return settings;
    }

    // Starts the room with the settings, account 42 signed in when given.
    room_engine::RoomController &startRoom(bool signedIn = true, bool demo = false)
    {
        test_support::waitFor(storage.settings());
        test_support::waitFor(storage.saveSettings(settings(demo)));
        room = std::make_unique<room_engine::RoomController>(llm, client, storage, voice,
                                                             room_engine::RoomControllerPlatform{recorders, nullptr, &clock});
        test_support::waitFor(room->initialize());
        if (signedIn)
            signIn(42);
        return *room;
    }

    static live2d_stage::Live2DDirectorTimings quickTimings()
    {
        live2d_stage::Live2DDirectorTimings timings;
        timings.llm = test_support::quickTimings();
        timings.speechLimit = std::chrono::milliseconds(400);
        return timings;
    }

    // The room, then a director beside it.
    live2d_stage::Live2DDirectorController &start(bool signedIn = true, bool demo = false)
    {
        startRoom(signedIn, demo);
        director = std::make_unique<live2d_stage::Live2DDirectorController>(*room, quickTimings());
        settle();
        return *director;
    }

    void signIn(int id)
    {
        const std::string name = std::to_string(id);
        test_support::waitFor(room->login(QStringLiteral("/api/auth/login"),
                                          Json{{"username", "user" + name}, {"password", "pw" + name}}));
    }

    QString historyKey(const char *account) const
    {
        return QStringLiteral("live2d-director-history:") + site.origin() + u':' + QString::fromLatin1(account);
    }
    QString draft(const QString &key) { return test_support::waitFor(storage.draft(key)); }
    void storeDraft(const QString &key, const QString &text) { test_support::waitFor(storage.saveDraft(key, text)); }

    // A streamed chat answer of the pieces.
    void answer(const QStringList &pieces, int gapMs = 0)
    {
        provider.answer(kChatPath, FakeModelProvider::stream(QStringLiteral("openai"), pieces, {}, gapMs));
    }
    // The last user message the chat provider was sent.
    QString lastPrompt() const
    {
        const QList<Json> bodies = provider.bodies(kChatPath);
        return bodies.isEmpty() ? QString() : core::jsonScalarText(bodies.constLast()["messages"].back()["content"]);
    }

    platform_fakes::FakeAudioPlayer *player() const { return players.made.isEmpty() ? nullptr : players.made.constFirst().data(); }
    // Ends the line that plays.
    void finishLine() const
    {
        if (player())
            player()->finish();
    }

    static void settle(int ms = 30) { QTest::qWait(ms); }

    // Off: the room's settings name no speech service, as before the voice is set up.
    bool withVoice = true;

    test_support::FakeSite site;
    FakeModelProvider provider;
    FakeSpeechProvider speech;
    test_support::MemoryPreferencesStore preferences;
    test_support::MemorySecureStore secrets;
    core::DeviceRoomStorage storage{preferences, secrets};
    core::SiteClient client;
    providers::LlmClient llm{test_support::quickTimings()};
    platform_fakes::FakeAudioRecorders recorders;
    platform_fakes::FakeAudioPlayers players;
    test_support::FakeClock clock{kNowMicros};
    providers::AudioVoice voice{players, {.clock = &clock}};
    std::unique_ptr<room_engine::RoomController> room;
    std::unique_ptr<live2d_stage::Live2DDirectorController> director;
};

} // namespace director_test
