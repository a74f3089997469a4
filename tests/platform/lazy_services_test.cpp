#include "services/lazy_audio.h"
#include "services/lazy_system_services.h"
#include "wait_for.h"

#include <QUrl>

#include <gtest/gtest.h>

TEST(LazyAudioPlayer, KeepsItsSettingsUntilItFirstPlaysThenHandsThemOn)
{
    platform::LazyAudioPlayers players;
    std::unique_ptr<platform::AudioPlayer> player = players.create();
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
