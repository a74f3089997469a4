/*
 * Checks the flag that says whether the user is busy with the room by typing, scrolling or moving
 * the keyboard. Typing and keyboard transitions hold it for a fixed time, while scrolling holds it
 * until told otherwise. A fake clock moves time by hand, and the rig records each change that is
 * announced.
 */
#include "fake_clock.h"
#include "room_screens/base/room_interaction.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using room_screens::RoomInteraction;

namespace {

struct InteractionRig
{
    // Declared before interaction, which keeps a pointer to it, so the clock is also destroyed
    // after it.
    test_support::FakeClock clock;
    RoomInteraction interaction{&clock};
    QList<bool> notices;

    InteractionRig()
    {
        QObject::connect(&interaction, &RoomInteraction::valueChanged, &interaction,
                         [this](bool value) { notices.append(value); });
    }
    void advance(int ms) { clock.advanceMilliseconds(ms); }
};

} // namespace

TEST(RoomInteractionTest, TypingTwiceStaysTrueUntil120msAfterTheLastCallAndNotifiesTwice)
{
    InteractionRig rig;
    rig.interaction.typing();
    rig.advance(100);
    EXPECT_TRUE(rig.interaction.value());
    rig.interaction.typing();
    // The second call came at 100 ms and restarted the 120 ms, so the flag ends at 220. This is
    // 219, and one more millisecond ends it.
    rig.advance(119);
    EXPECT_TRUE(rig.interaction.value());
    rig.advance(1);
    EXPECT_FALSE(rig.interaction.value());
    EXPECT_EQ(rig.notices, (QList<bool>{true, false}));
}

TEST(RoomInteractionTest, ScrollingFalseLeavesTheOtherFlagsInCharge)
{
    InteractionRig rig;
    rig.interaction.scrolling(true);
    rig.interaction.typing();
    rig.interaction.scrolling(false);
    EXPECT_TRUE(rig.interaction.value());
    rig.advance(120);
    EXPECT_FALSE(rig.interaction.value());
    EXPECT_EQ(rig.notices, (QList<bool>{true, false}));

    // Scrolling has no timer: it stays as last set.
    rig.interaction.scrolling(true);
    rig.advance(10'000);
    EXPECT_TRUE(rig.interaction.value());
}

TEST(RoomInteractionTest, KeyboardTransitionOutlastsAScrollThatEndsEarlier)
{
    InteractionRig rig;
    rig.interaction.scrolling(true);
    rig.interaction.keyboardTransition();
    rig.advance(50);
    rig.interaction.scrolling(false);
    EXPECT_TRUE(rig.interaction.value());
    // 50 + 129 = 179 ms after the keyboard transition began. It lasts 180 ms, counted from its
    // start and not from the end of the scroll.
    rig.advance(129);
    EXPECT_TRUE(rig.interaction.value());
    rig.advance(1);
    EXPECT_FALSE(rig.interaction.value());
    EXPECT_EQ(rig.notices, (QList<bool>{true, false}));
}

TEST(RoomInteractionTest, NoTimerFiresAfterDispose)
{
    InteractionRig rig;
    rig.interaction.typing();
    rig.interaction.keyboardTransition();
    rig.interaction.dispose();
    rig.advance(1000);
    // Dispose cancels the timers without settling the flag, so it keeps its last value and
    // announces nothing more.
    EXPECT_TRUE(rig.interaction.value());
    EXPECT_EQ(rig.notices, (QList<bool>{true}));
}
