/*
 * Signs in and out through the room controller against a fake site while the session is kept in
 * the real keychain. The keychain is read directly, past the controller, to see the item appear
 * and go. The settings naming the site are saved before the controller is initialised, and the
 * login follows once that has finished.
 */
#include "core/device_room_storage.h"
#include "core/site/site_client.h"
#include "fake_media_services.h"
#include "fake_site.h"
#include "keychain_secure_store.h"
#include "memory_preferences_store.h"
#include "printers.h"
#include "providers/llm_client.h"
#include "providers/speech/audio_voice.h"
#include "room_engine/room_controller.h"
#include "wait_for.h"

#include <QUuid>

#include <gtest/gtest.h>

using core::Json;

TEST(RoomSessionKeychain, SignInStoresTheSessionItemAndSignOutRemovesIt)
{
    test_support::FakeSite site;
    site.addAccount(Json{{"id", 42}, {"username", "user42"}}, QStringLiteral("pw"));
    test_support::MemoryPreferencesStore preferences;
    // The random suffix gives each run a service name of its own, so an item left by another run
    // cannot satisfy the read below.
    const QString service = QStringLiteral("orvessa_vizid_session_") + QUuid::createUuid().toString(QUuid::Id128);
    platform::KeychainSecureStore keychain(service);
    core::DeviceRoomStorage storage(preferences, keychain);
    core::SiteClient client;
    providers::LlmClient llm;
    platform_fakes::FakeAudioRecorders recorders;
    platform_fakes::FakeAudioPlayers players;
    providers::AudioVoice voice(players);
    room_engine::RoomController controller(llm, client, storage, voice, {recorders});
    core::RoomSettings settings;
    settings.siteUrl = site.origin();
    test_support::waitFor(storage.saveSettings(settings));
    test_support::waitFor(controller.initialize());
    // The item's name contains the site's origin, so the test has to build it from the running
    // fake site.
    const QString sessionItem = QStringLiteral("orvessa.session.") + site.origin();

    test_support::waitFor(controller.login(QStringLiteral("/api/auth/login"), Json{{"username", "user42"}, {"password", "pw"}}));
    ASSERT_TRUE(controller.isSessionVerified());
    const std::optional<QString> stored = test_support::waitFor(keychain.read(sessionItem));
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored, client.cookie());

    test_support::waitFor(controller.logout());
    EXPECT_EQ(controller.account(), std::nullopt);
    EXPECT_EQ(test_support::waitFor(keychain.read(sessionItem)), std::nullopt);
}
