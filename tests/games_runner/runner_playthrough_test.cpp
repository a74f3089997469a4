/*
 * Drives the complete runner game headlessly through its runtime, with fake players in place of
 * real audio output. Input goes in as clicks and key events, time goes in through advance(), and
 * the score, the clones, the failure flag and the audio calls are read back. The checks after the
 * loop rely on maxima and ids gathered during it.
 */
#include "games/runner_game/miralen_assets.h"
#include "games/runner_game/miralen_audio.h"
#include "games/runner_game/miralen_runtime.h"
#include "fake_media_services.h"
#include "wait_for.h"

#include <gtest/gtest.h>

#include <QSet>

// The shipped game, played without a page: restart, the start button, then a minute of a
// scripted key pattern.
TEST(RunnerPlaythrough, TheShippedGamePlaysAMinuteWithoutFailing)
{
    const auto assets = test_support::waitFor(games::MiralenAssets::load());
    auto runtime = assets->runtime();
    auto players = std::make_shared<platform_fakes::FakeAudioPlayers>();
    QStringList notices;
    // Declared after the runtime, players and notices it uses, so it is destroyed before them.
    games::MiralenAudio audio(*runtime, players, [&](const QString &text) { notices.append(text); });
    runtime->restart();

    const games::MiralenSprite &heroine = *runtime->findSprite(QStringLiteral("珀音"));
    const games::MiralenBlockTable &table = heroine.blockTable();
    EXPECT_EQ(table.id(table.next(table.indexOf("lM"))), "orvessa-dismount-falling");
    const auto start = runtime->findSprite(QStringLiteral("开始游戏"));
    ASSERT_TRUE(start && start->visible);
    runtime->click(start->x, start->y);
    runtime->advance(1.0 / 30);
    EXPECT_FALSE(start->visible);

    int mostClones = 0;
    qint64 bestScore = 0;
    QSet<int> clonesSeen;
    // 3600 frames of 1/60 s. The first key is held for 4 of every 90 frames, the down arrow for 30
    // of every 240.
    for (int frame = 0; frame < 60 * 60; ++frame) {
        if (frame % 90 == 10)
            runtime->key(QStringLiteral("vizid"), true);
        if (frame % 90 == 14)
            runtime->key(QStringLiteral("vizid"), false);
        if (frame % 240 == 100)
            runtime->key(QStringLiteral("down arrow"), true);
        if (frame % 240 == 130)
            runtime->key(QStringLiteral("down arrow"), false);
        runtime->advance(1.0 / 60);
        ASSERT_FALSE(runtime->failure()) << "frame " << frame;
        bestScore = std::max(bestScore, runtime->score());
        mostClones = std::max(mostClones, runtime->cloneCount());
        // Collects distinct ids, because cloneCount() only tells how many exist at one moment.
        for (const auto &sprite : runtime->sprites()) {
            if (sprite->isClone())
                clonesSeen.insert(sprite->cloneId);
        }
        // The loop never returns to Qt's event loop, so queued events get their turn here.
        if (frame % 30 == 0)
            QCoreApplication::processEvents();
    }
    test_support::waitFor(audio.settled());
    EXPECT_GT(bestScore, 100);
    EXPECT_GT(clonesSeen.size(), 10); // clones came
    EXPECT_LT(runtime->cloneCount(), mostClones + 1);
    EXPECT_LT(runtime->cloneCount(), 10); // and went
    EXPECT_FALSE(players->made.isEmpty());
    bool played = false;
    for (const auto &player : players->made)
        played = played || (player && player->calls.contains(QStringLiteral("play")));
    EXPECT_TRUE(played);
    EXPECT_TRUE(notices.isEmpty());
}
