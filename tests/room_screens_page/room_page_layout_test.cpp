/*
 * Checks the pure geometry of the room page. One function turns width, height, the height covered
 * from below and a text scale into rectangles and flags, so the expected values can be worked out
 * by hand.
 */
#include "room_screens/page/room_page_layout.h"

#include <gtest/gtest.h>

namespace {

using room_screens::roomPageLayout;

TEST(RoomPageLayout, BreaksAtTouchWidthAndCentresTheHeader)
{
    // The limit is inclusive: 860 is still a touch layout and 861 is not.
    EXPECT_TRUE(roomPageLayout(860, 820).mobile);
    EXPECT_FALSE(roomPageLayout(861, 820).mobile);

    const auto wide = roomPageLayout(2000, 900);
    // The header is at most 1320 wide and centred, so its left edge is (2000 - 1320) / 2 = 340. In
    // a narrower window a margin of 24 remains.
    EXPECT_DOUBLE_EQ(wide.header.left(), 340);
    EXPECT_DOUBLE_EQ(wide.header.width(), 1320);
    EXPECT_DOUBLE_EQ(roomPageLayout(1000, 900).header.left(), 24);
    // Stage and card share the row 138 : 100 with 17 between them.
    EXPECT_NEAR(wide.stage.width() / wide.workspace.width(), 1.38, 1e-9);
    EXPECT_DOUBLE_EQ(wide.workspace.left() - wide.stage.right(), 17);
    EXPECT_DOUBLE_EQ(wide.stage.top(), 104);
    EXPECT_DOUBLE_EQ(wide.stage.bottom(), 880);
}

TEST(RoomPageLayout, HeaderHeightFollowsTheTextScale)
{
    // Two text lines and 24 of padding give 25.2 + 12 + 24 = 61.2 at scale 1.0, and the wide
    // layout raises this to 68. At scale 1.3 the sum is 72.36, which is above both values.
    const struct
    {
        double width;
        double scale;
        double height;
    } cases[] = {
        {420, 1.0, 61.2},
        {1280, 1.0, 68},
        {420, 1.3, 1.2 * 21 * 1.3 + 1.2 * 10 * 1.3 + 24},
        {1280, 1.3, 1.2 * 21 * 1.3 + 1.2 * 10 * 1.3 + 24},
    };
    for (const auto &c : cases)
        EXPECT_NEAR(roomPageLayout(c.width, 820, 0, c.scale).headerHeight, c.height, 1e-9) << c.width << " " << c.scale;
    EXPECT_GT(roomPageLayout(1280, 820, 0, 1.3).headerHeight, 68);
}

TEST(RoomPageLayout, TouchCardTopsForKeyboardLandscapeAndShortWindows)
{
    const auto keyboard = roomPageLayout(420, 800, 300);
    EXPECT_FALSE(keyboard.squeezed);
    EXPECT_DOUBLE_EQ(keyboard.conversationCard.top(), 134);
    EXPECT_FALSE(keyboard.showsHeader);
    EXPECT_TRUE(keyboard.showsTools);
    // The 300 covered by the keyboard and a margin of 12 come off the height, so the card ends at
    // 488.
    EXPECT_DOUBLE_EQ(keyboard.conversationCard.bottom(), 800 - 12 - 300);

    // With 600 covered, a card starting at 134 would have little room, so it moves up to 8 and the
    // header and tools give way.
    const auto squeezed = roomPageLayout(420, 800, 600);
    EXPECT_TRUE(squeezed.squeezed);
    EXPECT_DOUBLE_EQ(squeezed.conversationCard.top(), 8);
    EXPECT_FALSE(squeezed.showsHeader);
    EXPECT_FALSE(squeezed.showsTools);

    const auto landscape = roomPageLayout(800, 420);
    EXPECT_TRUE(landscape.landscapePhone);
    EXPECT_DOUBLE_EQ(landscape.conversationCard.top(), 134);
    EXPECT_DOUBLE_EQ(landscape.conversationCard.left(), 0.35 * 800);

    // The share depends on the window height: 0.39 of 650 is 253.5, while 0.44 of 820 is 360.8.
    EXPECT_DOUBLE_EQ(roomPageLayout(420, 650).conversationCard.top(), 0.39 * 650);
    EXPECT_DOUBLE_EQ(roomPageLayout(420, 820).conversationCard.top(), 0.44 * 820);
    EXPECT_DOUBLE_EQ(roomPageLayout(420, 820).toolsButton.y(), 61.2 + 22);
}

} // namespace
