/*
 * Runs the room twice over the same preferences file and keychain service, and checks that the
 * session saved by the first run signs the second one in without a password. The first run saves
 * the site's address, starts as a guest and signs in through the site client. Its objects are
 * destroyed before the second run opens the same stores, so the second can know the account only
 * from the file, the keychain and the fake site, which lives through both.
 */
#include "core/device_room_storage.h"
#include "core/site/site_client.h"
#include "fake_media_services.h"
#include "fake_site.h"
#include "keychain_secure_store.h"
#include "printers.h"
#include "providers/llm_client.h"
#include "providers/speech/audio_voice.h"
#include "room_engine/room_controller.h"
#include "sqlite_preferences_store.h"
#include "wait_for.h"

#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <gtest/gtest.h>

using core::Json;
using room_engine::RoomController;

namespace {

// One run of the application's room: the real preferences file and keychain, a site client and
// a controller of its own.
struct AppRun
{
    AppRun(const QString &preferencesFile, const QString &keychainService)
        : preferences(platform::SqlitePreferencesStore::open(preferencesFile)), keychain(keychainService)
    {
    }

    // The order of these members matters: the storage is built from the two stores above it, and
    // the controller from the members before it. They are destroyed in reverse, so the controller
    // goes first and the stores last.
    std::unique_ptr<platform::SqlitePreferencesStore> preferences;
    platform::KeychainSecureStore keychain;
    core::DeviceRoomStorage storage{*preferences, keychain};
    core::SiteClient client;
    providers::LlmClient llm;
    platform_fakes::FakeAudioRecorders recorders;
    platform_fakes::FakeAudioPlayers players;
    providers::AudioVoice voice{players};
    RoomController controller{llm, client, storage, voice, {recorders}};
};

} // namespace

TEST(RoomStartUp, SessionWrittenByOneRunSignsTheNextOneIn)
{
    test_support::FakeSite site;
    site.addAccount(Json{{"id", 42}, {"username", "user42"}, {"nickname", "四十二"}}, QStringLiteral("pw"));
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString file = folder.filePath(QStringLiteral("preferences.sqlite"));
    const QString service = QStringLiteral("orvessa_vizid_room_") + QUuid::createUuid().toString(QUuid::Id128);
    const QString sessionItem = QStringLiteral("orvessa.session.") + site.origin();

    {
        AppRun first(file, service);
        core::RoomSettings settings;
        settings.siteUrl = site.origin();
        test_support::waitFor(first.storage.saveSettings(settings));
        test_support::waitFor(first.controller.initialize());
        ASSERT_EQ(first.controller.error(), QString());
        EXPECT_EQ(first.controller.scope(), site.origin() + ":guest");

        // A sign-in through the site client hands its cookie to the controller, which keeps it.
        test_support::waitFor(first.client.authenticate(site.origin(), Json{{"username", "user42"}, {"password", "pw"}}));
        // The wait above covers the sign-in itself, not the controller's writing of the cookie to
        // the keychain. The item is therefore polled about every 20 ms, for at most ten seconds,
        // and the loop ends as soon as a value is read.
        std::optional<QString> stored;
        const QDeadlineTimer deadline(10000);
        while (!stored && !deadline.hasExpired()) {
            QTest::qWait(20);
            std::optional<QString> read = test_support::waitFor(first.keychain.read(sessionItem));
            stored = std::move(read);
        }
        ASSERT_TRUE(stored.has_value());
        EXPECT_EQ(stored, first.client.cookie());
    }

    AppRun next(file, service);
    test_support::waitFor(next.controller.initialize());
    EXPECT_EQ(next.controller.error(), QString());
    EXPECT_TRUE(next.controller.isSessionVerified());
    ASSERT_TRUE(next.controller.account().has_value());
    EXPECT_EQ(next.controller.account()->nickname, QStringLiteral("四十二"));
    EXPECT_EQ(next.controller.scope(), site.origin() + ":42");
    EXPECT_TRUE(next.controller.canSend());
    // The account is remembered in the preferences file for the start after this one.
    EXPECT_EQ(Json::parse(core::toUtf8(test_support::waitFor(next.storage.draft("account." + site.origin()))))["id"], "42");

    // The service name is random, so no later run would find or replace this item; it is removed
    // here to leave nothing in the real keychain.
    test_support::waitFor(next.keychain.remove(sessionItem));
}
