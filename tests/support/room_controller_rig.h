#pragma once

#include "core/build_settings.h"
#include "core/device_room_storage.h"
#include "core/site/site_client.h"
#include "fake_clock.h"
#include "fake_media_services.h"
#include "fake_site.h"
#include "memory_preferences_store.h"
#include "memory_secure_store.h"
#include "providers/llm_client.h"
#include "providers/speech/audio_voice.h"
#include "room_engine/room_controller.h"

namespace test_support {

// The room controller over the loopback fake site, in-memory preferences and keychain, fake audio
// and a clock moved by hand (starting at 2025-03-04T05:06:07.089Z). Nothing is stored or signed
// in yet. Users link room_engine and platform_fakes.
struct RoomControllerRig
{
    static constexpr qint64 kStartMicros = 1'741'064'767'089'000;

    explicit RoomControllerRig(core::BuildSettings buildSettings = core::buildSettings(), int siteLifetimeMs = 60000)
        : site(siteLifetimeMs), client(std::move(buildSettings))
    {
    }

    // Declared in construction order: each uses those above it.
    FakeSite site;
    MemoryPreferencesStore preferences;
    MemorySecureStore secrets;
    core::DeviceRoomStorage storage{preferences, secrets};
    core::SiteClient client;
    providers::LlmClient llm;
    platform_fakes::FakeAudioRecorders recorders;
    platform_fakes::FakeAudioPlayers players;
    FakeClock clock{kStartMicros};
    providers::AudioVoice voice{players, {.clock = &clock}};
    room_engine::RoomController controller{llm, client, storage, voice, {recorders, nullptr, &clock}};
};

} // namespace test_support
