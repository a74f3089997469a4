#pragma once

#include "core/async.h"
#include "core/device_room_storage.h"
#include "core/room_settings.h"
#include "core/site/site_client.h"
#include "fake_clock.h"
#include "fake_mcp_server.h"
#include "fake_media_services.h"
#include "fake_model_provider.h"
#include "fake_site.h"
#include "memory_preferences_store.h"
#include "memory_secure_store.h"
#include "printers.h"
#include "quick_llm_timings.h"
#include "providers/llm_client.h"
#include "providers/speech/audio_voice.h"
#include "room_engine/room_controller.h"
#include "room_engine/room_workspace.h"
#include "wait_for.h"

#include <QElapsedTimer>
#include <QTest>

#include <memory>

namespace room_send_test {

using core::Json;
using test_support::FakeModelProvider;
using test_support::FakeSite;
using test_support::ScriptedResponse;

// 2025-03-04T05:06:07.089Z
using room_engine::RoomController;

inline constexpr qint64 kNowMicros = 1'741'064'767'089'000;

using test_support::quickTimings;

// The chat path of each protocol on a provider reached directly.
inline QByteArray chatPath(const QString &protocol)
{
    if (protocol == u"responses")
        return "/v1/responses";
    if (protocol == u"anthropic")
        return "/v1/messages";
    if (protocol == u"ollama")
        return "/api/chat";
    return "/v1/chat/completions";
}

// Preferences in memory whose writes of keys ending in refusedSuffix fail, as a full disk would;
// writes of keys ending in heldSuffix wait for the held gate, as a slow disk would.
class RefusingPreferences final : public platform::PreferencesStore
{
public:
    std::optional<platform::PreferenceValue> value(const QString &key) const override { return inner.value(key); }
    QStringList keys() const override { return inner.keys(); }
    QCoro::Task<bool> setValue(const QString &key, platform::PreferenceValue value) override
    {
        const QString name = key;
        writtenKeys.append(name);
        if (!refusedSuffix.isEmpty() && name.endsWith(refusedSuffix))
            co_return false;
        if (held && !heldSuffix.isEmpty() && name.endsWith(heldSuffix)) {
            std::shared_ptr<core::Gate> gate = held;
            co_await *gate;
        }
        const bool stored = co_await inner.setValue(name, std::move(value));
        co_return stored;
    }
    QCoro::Task<bool> remove(const QString &key) override { return inner.remove(key); }

    test_support::MemoryPreferencesStore inner;
    QString refusedSuffix;
    QString heldSuffix;
    std::shared_ptr<core::Gate> held;
    // Every key written, in order.
    QStringList writtenKeys;
};

// A room over the real model client, site client, device store and voice, with the site, a model
// provider and a tool server on loopback. Players are given by the test (fake or real audio).
class Room
{
public:
    explicit Room(platform::AudioPlayers *players = nullptr)
        : m_players(players ? players : &m_fakePlayers)
        , voice(*m_players, {.clock = &clock})
    {
        site.addAccount(Json{{"id", 42}, {"username", "user42"}, {"nickname", "四十二"}, {"avatar", nullptr}},
                        QStringLiteral("pw42"));
    }

    // Settings of a provider of the protocol reached directly, site on the fake site.
    core::RoomSettings directSettings(const QString &protocol = QStringLiteral("openai"),
                                      Json options = Json::object()) const
    {
        core::RoomSettings settings;
        settings.siteUrl = site.origin();
        settings.llmUrl = provider.origin() + QString::fromLatin1(chatPath(protocol));
        settings.model = QStringLiteral("test-model");
        settings.apiKey = QStringLiteral("sk-test-key-4411");
        settings.setOptions(std::move(options));
        return settings;
    }

    // The account 42 remembered with a live session, as after an earlier sign-in.
    void signIn()
    {
        test_support::waitFor(storage.saveDraft(
            QStringLiteral("account.") + site.origin(),
            QStringLiteral(R"({"id":"42","username":"user42","nickname":"四十二","avatar":""})")));
        secrets.items.insert(QStringLiteral("orvessa.session.") + site.origin(), site.openSession(QStringLiteral("42")));
    }

    RoomController &start(const core::RoomSettings &settings)
    {
        // Past the first run, which would switch demo mode off.
        test_support::waitFor(storage.settings());
        test_support::waitFor(storage.saveSettings(settings));
        controller = std::make_unique<room_engine::RoomController>(llm, client, storage, voice,
                                                                   room_engine::RoomControllerPlatform{recorders, nullptr, &clock});
        controller->workspace().setContextLimits({std::chrono::milliseconds(300), std::chrono::milliseconds(200)});
        test_support::waitFor(controller->initialize());
        return *controller;
    }

    void send(const QString &text, bool opener = false, std::optional<core::ChatTurn> replacement = {})
    {
        test_support::waitFor(controller->send(text, opener, std::move(replacement)));
    }

    QString scope() const { return controller->scope(); }
    QList<core::ChatTurn> storedHistory() { return test_support::waitFor(storage.history(scope())); }
    QString draft(const QString &key) { return test_support::waitFor(storage.draft(key)); }

    FakeSite site;
    FakeModelProvider provider;
    test_support::FakeMcpServer tools;
    RefusingPreferences preferences;
    test_support::MemorySecureStore secrets;
    core::DeviceRoomStorage storage{preferences, secrets};
    core::SiteClient client;
    providers::LlmClient llm{quickTimings()};
    platform_fakes::FakeAudioRecorders recorders;

private:
    platform_fakes::FakeAudioPlayers m_fakePlayers;
    platform::AudioPlayers *m_players;

public:
    test_support::FakeClock clock{kNowMicros};
    providers::AudioVoice voice;
    std::unique_ptr<room_engine::RoomController> controller;
};

} // namespace room_send_test
