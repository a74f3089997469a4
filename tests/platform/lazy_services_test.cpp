/*
 * Checks that the lazy wrappers answer simple calls themselves and load their backend only when a
 * call needs it, and that what was set before then carries over.
 */
#include "services/lazy_audio.h"
#include "services/lazy_system_services.h"
#include "wait_for.h"

#include <QUrl>

#include <gtest/gtest.h>

#include <thread>

#include <dlfcn.h>

TEST(LazyAudioPlayer, KeepsItsSettingsUntilItFirstPlaysThenHandsThemOn)
{
    platform::LazyAudioPlayers players;
    std::unique_ptr<platform::AudioPlayer> player = players.create();
    // The cast is unchecked and holds only as long as create() returns a LazyAudioPlayer.
    auto *lazy = static_cast<platform::LazyAudioPlayer *>(player.get());
    player->setVolume(0.25);
    player->setLooping(true);
    player->pause();
    player->stop();
    player->seek(300);
    EXPECT_FALSE(lazy->isLoaded());
    EXPECT_DOUBLE_EQ(player->volume(), 0.25);
    EXPECT_EQ(player->state(), platform::AudioPlayerState::Stopped);
    EXPECT_EQ(player->source(), QUrl());

    // Setting a source is the call that loads the real player, even for a file that does not
    // exist. The volume set earlier must come back from it.
    player->setSource(QUrl::fromLocalFile(QStringLiteral("/nonexistent/orvessa.wav")));
    EXPECT_TRUE(lazy->isLoaded());
    EXPECT_NEAR(player->volume(), 0.25, 0.01);
    EXPECT_EQ(player->source(), QUrl::fromLocalFile(QStringLiteral("/nonexistent/orvessa.wav")));
}

TEST(LazyKeepAwake, LettingGoBeforeAnyHoldLoadsNothing)
{
    platform::LazyKeepAwake keepAwake(QStringLiteral("orvessa-test"));
    EXPECT_TRUE(test_support::waitFor(keepAwake.setEnabled(false)));
    EXPECT_FALSE(keepAwake.isEnabled());
}

TEST(LazySecureStore, PreparedOnAnotherThreadLoadsTheKeychainBackendAndStillReads)
{
    // RTLD_NOLOAD makes dlopen report a library only if it is already loaded. A hit still raises
    // its reference count, so dlclose lowers it again.
    const auto mapped = [](const char *file) {
        void *handle = dlopen(file, RTLD_LAZY | RTLD_NOLOAD);
        if (handle)
            dlclose(handle);
        return handle != nullptr;
    };
    // No keychain job has run in this process yet.
    ASSERT_FALSE(mapped("libsecret-1.so.0"));
    platform::LazySecureStore store;
    std::thread worker([&store] { store.prepare(); });
    // Joining first makes sure that loading has finished before the check, and that the read below
    // runs on a different thread from prepare().
    worker.join();
    EXPECT_TRUE(mapped("libsecret-1.so.0"));
    EXPECT_EQ(test_support::waitFor(store.read(QStringLiteral("orvessa.prepared-never-written"))), std::nullopt);
}
