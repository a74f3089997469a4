/*
 * Checks which track index the playback order hands out as next or previous in its four modes. It
 * is given the current index, the track count, the mode and whether the step is automatic, and it
 * keeps a history with a cursor between calls. Most tests therefore feed each returned index back
 * in as the current one. An index or count that does not fit the history starts a new one. The
 * random generator is passed in with a fixed seed, so shuffled runs repeat.
 */
#include "room_screens/music/music_playback_order.h"

#include <gtest/gtest.h>

#include <QSet>

using room_screens::MusicPlaybackMode;
using room_screens::MusicPlaybackOrder;

namespace {

// A fixed seed makes the shuffle draws the same in every run. Tests that depend on several draws
// pass their own seed.
MusicPlaybackOrder seeded(quint32 seed = 7)
{
    return MusicPlaybackOrder(QRandomGenerator(seed));
}

} // namespace

TEST(MusicPlaybackOrderTest, ModesKeepTheirStoredNames)
{
    // Each name must survive the way out and back, since a stored name is what selects the mode
    // again later.
    for (const auto &[mode, name] : {std::pair{MusicPlaybackMode::Sequence, "sequence"},
                                     std::pair{MusicPlaybackMode::Loop, "loop"},
                                     std::pair{MusicPlaybackMode::Shuffle, "shuffle"},
                                     std::pair{MusicPlaybackMode::Single, "single"}}) {
        EXPECT_EQ(room_screens::musicPlaybackModeName(mode), QString::fromLatin1(name));
        EXPECT_EQ(room_screens::musicPlaybackModeNamed(QString::fromLatin1(name)), mode);
    }
    // The lookup is case-sensitive and answers nullopt for a name it does not know, leaving the
    // fallback to the caller.
    EXPECT_EQ(room_screens::musicPlaybackModeNamed(QStringLiteral("Loop")), std::nullopt);
    EXPECT_EQ(room_screens::musicPlaybackModeText(MusicPlaybackMode::Shuffle), u"MusicPlaybackMode.shuffle");
}

TEST(MusicPlaybackOrderTest, ShufflePlaysEveryOtherTrackOnceBeforeANewPass)
{
    // Several seeds show that the rule holds for different draws and not just for one lucky order.
    for (quint32 seed : {1u, 2u, 3u, 99u}) {
        SCOPED_TRACE(seed);
        MusicPlaybackOrder order = seeded(seed);
        int current = 2;
        QList<int> pass;
        for (int i = 0; i < 4; ++i) {
            // The automatic flag alternates because shuffle must treat the end of a track and the
            // next button alike.
            current = *order.next(current, 5, MusicPlaybackMode::Shuffle, i % 2 == 0);
            pass.append(current);
        }
        // Track 2 was current when the pass was filled, so the four draws are 0, 1, 3 and 4 in
        // some order.
        EXPECT_EQ(QSet<int>(pass.begin(), pass.end()), (QSet<int>{0, 1, 3, 4}));
        // The next pass leaves out the track current when it is filled.
        const int last = current;
        // If the first pass ended on 3, this one must be 0, 1, 2 and 4 in some order, so no track
        // plays twice in a row across the border.
        QList<int> second;
        for (int i = 0; i < 4; ++i) {
            current = *order.next(current, 5, MusicPlaybackMode::Shuffle, false);
            second.append(current);
        }
        EXPECT_FALSE(second.contains(last));
        EXPECT_EQ(QSet<int>(second.begin(), second.end()).size(), 4);
    }
}

TEST(MusicPlaybackOrderTest, ShuffleOverOneTrackRepeatsIt)
{
    MusicPlaybackOrder order = seeded();
    // With no other track to draw, the current one comes back instead of nullopt, for the user as
    // well as at the end of the track.
    EXPECT_EQ(order.next(0, 1, MusicPlaybackMode::Shuffle, false), 0);
    EXPECT_EQ(order.next(0, 1, MusicPlaybackMode::Shuffle, true), 0);
}

TEST(MusicPlaybackOrderTest, GoingBackInShuffleReplaysTheHistoryBeforeNewTracks)
{
    MusicPlaybackOrder order = seeded(11);
    // The first call records the starting track 0 before its own draw, so the history becomes 0,
    // a, b, c.
    const int a = *order.next(0, 8, MusicPlaybackMode::Shuffle, false);
    const int b = *order.next(a, 8, MusicPlaybackMode::Shuffle, false);
    const int c = *order.next(b, 8, MusicPlaybackMode::Shuffle, false);
    // Going back only moves the cursor. The later entries stay, which is why the two next calls
    // below return b and c again before anything new is drawn.
    EXPECT_EQ(order.previous(c, 8, MusicPlaybackMode::Shuffle), b);
    EXPECT_EQ(order.previous(b, 8, MusicPlaybackMode::Shuffle), a);
    EXPECT_EQ(order.next(a, 8, MusicPlaybackMode::Shuffle, false), b);
    EXPECT_EQ(order.next(b, 8, MusicPlaybackMode::Shuffle, false), c);
    const int fresh = *order.next(c, 8, MusicPlaybackMode::Shuffle, false);
    EXPECT_FALSE(QList<int>({0, a, b, c}).contains(fresh));
    // The replayed steps added no entries: only the fresh draw made at the end of the history did.
    EXPECT_EQ(order.history(), QList<int>({0, a, b, c, fresh}));
}

TEST(MusicPlaybackOrderTest, PreviousInShuffleAtTheStartOfTheHistoryKeepsTheCurrentTrack)
{
    MusicPlaybackOrder order = seeded();
    // The history is still empty here, so the call first records track 3. Nothing lies before it,
    // and the cursor stays on that single entry.
    EXPECT_EQ(order.previous(3, 5, MusicPlaybackMode::Shuffle), 3);
    EXPECT_EQ(order.history(), QList<int>{3});
    EXPECT_EQ(order.cursor(), 0);
}

TEST(MusicPlaybackOrderTest, SequenceSingleAndLoopMoveByTheTable)
{
    struct Case
    {
        // The automatic field is true when a track ended by itself and false for a user's action.
        // The rows that go back do not use it.
        const char *name;
        MusicPlaybackMode mode;
        int current;
        bool automatic;
        bool previous;
        std::optional<int> expected;
    };
    // All rows use five tracks, indexes 0 to 4. A step past an end wraps, so 4 goes to 0 and 0
    // goes back to 4. The exception is an automatic step in sequence mode at track 4, where
    // nullopt means that playback is over.
    const Case cases[] = {
        {"sequence ends by itself at the last", MusicPlaybackMode::Sequence, 4, true, false, std::nullopt},
        {"sequence wraps on the user's next", MusicPlaybackMode::Sequence, 4, false, false, 0},
        {"sequence moves on before the end", MusicPlaybackMode::Sequence, 1, true, false, 2},
        {"single repeats at the end of a track", MusicPlaybackMode::Single, 2, true, false, 2},
        {"single moves on for the user", MusicPlaybackMode::Single, 2, false, false, 3},
        {"single wraps for the user", MusicPlaybackMode::Single, 4, false, false, 0},
        {"loop wraps by itself", MusicPlaybackMode::Loop, 4, true, false, 0},
        {"loop previous from 0 is the last", MusicPlaybackMode::Loop, 0, false, true, 4},
        {"sequence previous from 0 is the last", MusicPlaybackMode::Sequence, 0, false, true, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new order for each row keeps the history of one case out of the next.
        MusicPlaybackOrder order = seeded();
        const std::optional<int> got =
            c.previous ? order.previous(c.current, 5, c.mode) : order.next(c.current, 5, c.mode, c.automatic);
        EXPECT_EQ(got, c.expected);
    }
}

TEST(MusicPlaybackOrderTest, AnEmptyListHasNoNextOrPrevious)
{
    MusicPlaybackOrder order = seeded();
    // A count of zero must be answered before any wrapping, as there is no index to wrap to.
    EXPECT_EQ(order.next(0, 0, MusicPlaybackMode::Loop, false), std::nullopt);
    EXPECT_EQ(order.previous(0, 0, MusicPlaybackMode::Shuffle), std::nullopt);
    // Resetting to an empty list records no entry, and the cursor is -1 because there is no entry
    // to point at.
    order.reset(0, 0);
    EXPECT_TRUE(order.history().isEmpty());
    EXPECT_EQ(order.cursor(), -1);
}

TEST(MusicPlaybackOrderTest, TheHistoryKeepsTheLatestHundredEntries)
{
    MusicPlaybackOrder order = seeded();
    int current = 0;
    // Step i lands on track i % 7, and with the starting track this makes 151 entries, more than
    // the history holds.
    for (int i = 0; i < 150; ++i)
        current = *order.next(current, 7, MusicPlaybackMode::Loop, false);
    ASSERT_EQ(order.history().size(), MusicPlaybackOrder::kHistoryLimit);
    EXPECT_EQ(order.history().last(), current);
    // Steps 51 to 150 remain, so the oldest entry is 51 % 7 = 2 and the newest is 150 % 7 = 3.
    EXPECT_EQ(order.history().first(), (150 - 99) % 7);
    // The cursor has to move along when old entries drop off the front, or it would point past the
    // end.
    EXPECT_EQ(order.cursor(), MusicPlaybackOrder::kHistoryLimit - 1);
}

TEST(MusicPlaybackOrderTest, AnotherCountOrATrackChosenOutsideStartsANewHistory)
{
    MusicPlaybackOrder order = seeded(5);
    int current = 0;
    for (int i = 0; i < 3; ++i)
        current = *order.next(current, 6, MusicPlaybackMode::Shuffle, false);
    // The list grew: the old history is gone, so going back stays on the current track.
    order.next(current, 9, MusicPlaybackMode::Shuffle, false);
    // The new history holds just the current track and the one drawn after it.
    EXPECT_EQ(order.history().size(), 2);
    EXPECT_EQ(order.history().first(), current);
    // The user picked a row the order did not give.
    int outside = 0;
    // Two entries are recorded, so the search ends at 0, 1 or 2, which is a valid index among the
    // nine tracks.
    while (order.history().contains(outside))
        ++outside;
    EXPECT_EQ(order.previous(outside, 9, MusicPlaybackMode::Shuffle), outside);
    EXPECT_EQ(order.history(), QList<int>{outside});
}
