/*
 * Tests the game's sound output against fake players that record their calls. Plays, stops, pauses
 * and volume changes are queued, so a test issues its requests, calls settle() to let the queue
 * finish and only then inspects the players. Leaving settle() out between two requests is
 * deliberate: it puts both into the same stretch of pending work.
 */
#include "games/runner_game/miralen_audio.h"
#include "games/runner_game/miralen_runtime.h"
#include "fake_media_services.h"
#include "project_builder.h"
#include "wait_for.h"

#include <gtest/gtest.h>

using namespace runner_test;
using games::MiralenAudio;
using platform_fakes::FakeAudioPlayer;
using platform_fakes::FakeAudioPlayers;

namespace {

struct AudioRig
{
    AudioRig()
    {
        ProjectBuilder project;
        // Volume is a percentage, so 50 scales the hero's sounds by 0.5.
        project.sprite("hero").set("volume", 50);
        runtime = project.runtime();
        // The callback captures this, so a rig has to stay where it was constructed.
        audio = std::make_unique<MiralenAudio>(*runtime, players, [this](const QString &text) { notices.append(text); });
    }

    games::MiralenSprite &hero() const { return spriteNamed(*runtime, QStringLiteral("hero")); }
    void settle() const { test_support::waitFor(audio->settled()); }
    // Players are numbered in the order they were created. One must exist at that index, which
    // usually means calling settle() first.
    FakeAudioPlayer &player(int i = 0) const { return *players->made.at(i); }
    // Matches any recorded call whose text contains "play", not just calls equal to it.
    QStringList plays(int i = 0) const { return player(i).calls.filter(QStringLiteral("play")); }

    std::shared_ptr<FakeAudioPlayers> players = std::make_shared<FakeAudioPlayers>();
    std::unique_ptr<games::MiralenRuntime> runtime;
    // Declared after runtime so that it is destroyed first, since it was constructed with a
    // reference to that runtime.
    std::unique_ptr<MiralenAudio> audio;
    QStringList notices;
};

const core::Json jump = core::Json{{"name", "跳"}, {"assetId", "jump"}, {"file", "jump.wav"}};
const core::Json hit = core::Json{{"name", "撞"}, {"assetId", "hit"}, {"md5ext", "hit.wav"}};

} // namespace

// Goes through the runtime, not the audio object, and so also shows that constructing MiralenAudio
// connected the two. The expected volume is the initial master volume 0.7 times the sprite's 50 /
// 100, which is 0.35.
TEST(RunnerAudio, TwoPlaysInOneFrameStartOnceAndTheRuntimeCallsIn)
{
    AudioRig rig;
    rig.runtime->playSound(rig.hero(), jump, false);
    rig.runtime->playSound(rig.hero(), jump, false);
    rig.settle();
    ASSERT_EQ(rig.players->made.size(), 1);
    EXPECT_EQ(rig.plays(), QStringList{QStringLiteral("play")});
    EXPECT_TRUE(rig.player().source().toLocalFile().endsWith(QStringLiteral("/game/jump.wav")));
    EXPECT_DOUBLE_EQ(rig.player().volume(), 0.7 * 0.5);
    EXPECT_TRUE(rig.notices.isEmpty());
}

TEST(RunnerAudio, ASoundWithoutFilePlaysItsMd5ext)
{
    AudioRig rig;
    rig.audio->play(rig.hero(), hit);
    rig.settle();
    EXPECT_TRUE(rig.player().source().toLocalFile().endsWith(QStringLiteral("/game/hit.wav")));
}

TEST(RunnerAudio, AStopRightAfterAPlayLeavesSilence)
{
    AudioRig rig;
    rig.audio->play(rig.hero(), jump);
    rig.settle();
    // Nothing settles between this play and the stop, so the stop arrives while the play is still
    // pending.
    rig.audio->play(rig.hero(), jump);
    rig.runtime->stopSounds();
    rig.settle();
    EXPECT_EQ(rig.plays().size(), 1); // the second play gave way before reaching the player
    EXPECT_EQ(rig.player().state(), platform::AudioPlayerState::Stopped);
}

TEST(RunnerAudio, APlayWhilePausedStartsPausedAndResumesWithTheGame)
{
    AudioRig rig;
    rig.audio->pause(true);
    rig.audio->play(rig.hero(), jump);
    rig.settle();
    EXPECT_EQ(rig.player().state(), platform::AudioPlayerState::Paused);
    rig.audio->pause(false);
    rig.settle();
    EXPECT_EQ(rig.player().state(), platform::AudioPlayerState::Playing);
}

TEST(RunnerAudio, MuteSilencesEveryVoiceAndUnmuteRestoresSpriteVolume)
{
    AudioRig rig;
    rig.audio->play(rig.hero(), jump);
    rig.audio->play(rig.hero(), hit);
    rig.settle();
    // Muting wins over the master volume of 0.9 given with it.
    rig.audio->configure(true, 0.9);
    rig.settle();
    EXPECT_EQ(rig.player(0).volume(), 0);
    EXPECT_EQ(rig.player(1).volume(), 0);
    // Changed while muted; the next configure() must use the new value, so the result is 1 * 40 /
    // 100 = 0.4.
    rig.hero().volume = 40;
    rig.audio->configure(false, 2); // clamped to 1
    rig.settle();
    EXPECT_DOUBLE_EQ(rig.audio->masterVolume(), 1);
    EXPECT_DOUBLE_EQ(rig.player(0).volume(), 0.4);
    EXPECT_DOUBLE_EQ(rig.player(1).volume(), 0.4);
}

TEST(RunnerAudio, FailuresShowOneNoticeAndTheGameGoesOn)
{
    AudioRig rig;
    const core::Json missing{{"name", "x"}, {"assetId", "x"}, {"file", "no-such.wav"}};
    // A path leading out of the game folder counts as one more failure, and two failures together
    // still give a single notice.
    const core::Json outside{{"name", "y"}, {"assetId", "y"}, {"file", "../../etc/passwd"}};
    rig.audio->play(rig.hero(), missing);
    rig.audio->play(rig.hero(), outside);
    rig.settle();
    EXPECT_EQ(rig.notices, QStringList{QStringLiteral("声音暂不可用，可继续游戏")});
    // A player that reports a failure counts too, and still shows nothing more.
    rig.audio->play(rig.hero(), jump);
    rig.settle();
    EXPECT_EQ(rig.notices.size(), 1);
}

TEST(RunnerAudio, AfterDisposeNothingPlaysAndTheHooksAreGone)
{
    AudioRig rig;
    rig.audio->play(rig.hero(), jump);
    // Called without settling first, so the play is still queued when the audio is disposed.
    rig.audio->dispose();
    rig.settle();
    // The queued play saw the flag; the voice's player was released.
    EXPECT_TRUE(rig.players->made.isEmpty() || rig.players->made.front().isNull());
    rig.runtime->playSound(rig.hero(), jump, false);
    rig.audio->play(rig.hero(), jump);
    rig.settle();
    // Neither the runtime nor a direct play may create a player after dispose(); at most the one
    // from the first play was ever made.
    EXPECT_LE(rig.players->made.size(), 1);
    EXPECT_TRUE(rig.notices.isEmpty());
}
