/*
 * Plays a real sound file through the voice and the Qt player, and checks the volume and that the
 * voice stops reporting playback once the player completes.
 */
#include "games/runner_game/miralen_audio.h"
#include "services/audio_player.h"
#include "services/qt_audio_player.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

namespace {

// Hands out real players and keeps an eye on the last one.
class WatchedPlayers final : public platform::AudioPlayers
{
public:
    std::unique_ptr<platform::AudioPlayer> create() override
    {
        auto player = std::make_unique<platform::QtAudioPlayer>();
        // Ownership goes to the caller; the QPointer turns null if the player is destroyed, which
        // the test asserts against.
        last = player.get();
        // The spy is attached before the player is handed out, so no completion can slip past it.
        completions = std::make_unique<QSignalSpy>(player.get(), &platform::AudioPlayer::completed);
        return player;
    }
    QPointer<platform::AudioPlayer> last;
    std::unique_ptr<QSignalSpy> completions;
};

} // namespace

TEST(RunnerSound, AShippedSoundPlaysToItsEndWithTheRealPlayer)
{
    auto players = std::make_shared<WatchedPlayers>();
    games::MiralenPlayerVoice voice(players);
    QCoro::waitFor(voice.playAsset(QStringLiteral("game/jump.wav"), 0.5));
    ASSERT_TRUE(players->last);
    EXPECT_TRUE(voice.playing());
    EXPECT_DOUBLE_EQ(players->last->volume(), 0.5);
    // Keeps the event loop running for up to ten seconds, and returns as soon as the completion
    // arrives.
    EXPECT_TRUE(QTest::qWaitFor([&] { return players->completions->size() == 1; }, 10000));
    EXPECT_FALSE(voice.playing());
}
