/*
 * Checks the free functions that work out where a sprite is, what it touches, which costume it
 * switches to, how it is layered and what text it shows. The Stage helper collects sprites in a
 * project and turns them into a runtime at the first lookup by name, so sprites are added first
 * and looked up afterwards. From then on the tests change fields of the live sprites directly and
 * call the functions again. Hit tests use the bounds alone until setMasks supplies a pixel buffer
 * for the runtime.
 */
#include "project_builder.h"

#include "failure_text.h"
#include "printers.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace runner_test;
using games::MiralenRect;

namespace {

struct Stage
{
    ProjectBuilder project;
    std::unique_ptr<games::MiralenRuntime> runtime;

    // The rotation centre is the middle of the box, so a sprite at (0, 0) reaches half its size to
    // each side. maskOffset is where its pixels start in the mask buffer, counted in bytes;
    // without a value the costume has no mask.
    TargetBuilder &add(const std::string &name, int width, int height, std::optional<int> maskOffset = std::nullopt)
    {
        return project.sprite(name).boxCostume("c", width, height, width / 2.0, height / 2.0, maskOffset);
    }
    games::MiralenSprite &operator[](const char *name)
    {
        // The runtime is built once and kept, so changes made to a sprite through the returned
        // reference last until the end of the test.
        if (!runtime)
            runtime = project.runtime();
        return spriteNamed(*runtime, name);
    }
};

// Turning goes through sines and cosines, so the sides are compared with a small tolerance instead
// of exactly.
void expectRect(const MiralenRect &rect, const MiralenRect &expected)
{
    EXPECT_NEAR(rect.left, expected.left, 1e-9);
    EXPECT_NEAR(rect.top, expected.top, 1e-9);
    EXPECT_NEAR(rect.right, expected.right, 1e-9);
    EXPECT_NEAR(rect.bottom, expected.bottom, 1e-9);
}

TEST(RunnerGeometry, SquareCostumeBoundsAndMaskBits)
{
    Stage stage;
    stage.add("Box", 100, 100, 0);
    auto &box = stage["Box"];
    expectRect(games::spriteBounds(box), {-50, -50, 50, 50});

    // Only pixel (0, 50) is opaque: bit 0 + 50 * 100 = byte 625, bit 0.
    QByteArray masks(1250, '\0');
    // Pixels are packed without gaps between rows, lowest bit first: 100 * 100 bits fill the 1250
    // bytes, and pixel 5000 is the lowest bit of byte 625.
    masks[625] = 1;
    stage.runtime->setMasks(masks);
    EXPECT_FALSE(games::containsPoint(box, 50, 0));    // right edge excluded
    EXPECT_TRUE(games::containsPoint(box, -50, 0));    // pixel (0, 50)
    EXPECT_TRUE(games::containsPoint(box, -49.5, 0));  // still pixel 0
    EXPECT_FALSE(games::containsPoint(box, -48, 0));   // pixel 2 is clear
    EXPECT_FALSE(games::containsPoint(box, -50, 1));   // row 49 is clear
}

TEST(RunnerGeometry, RotationStyles)
{
    const struct
    {
        const char *style;
        double direction;
        // topLeft is where costume pixel (0, 0) lands on the stage. In bounds, whose order is
        // left, top, right, bottom, top holds the smaller y. A quarter turn clockwise takes (-20,
        // 10) to (10, 20) and swaps the box's width and height.
        games::MiralenPoint topLeft;
        MiralenRect bounds;
    } cases[] = {
        {"all around", 90, {-20, 10}, {-20, -10, 20, 10}},
        {"all around", 180, {10, 20}, {-10, -20, 10, 20}}, // a quarter turn clockwise
        {"left-right", -90, {20, 10}, {-20, -10, 20, 10}}, // mirrored, not turned
        {"left-right", 90, {-20, 10}, {-20, -10, 20, 10}},
        {"don't rotate", 180, {-20, 10}, {-20, -10, 20, 10}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.style) + " " + std::to_string(c.direction));
        Stage stage;
        stage.add("Bar", 40, 20).set("rotationStyle", c.style).set("direction", c.direction);
        auto &bar = stage["Bar"];
        const auto corner = games::worldPoint(bar, 0, 0);
        EXPECT_NEAR(corner.x, c.topLeft.x, 1e-9);
        EXPECT_NEAR(corner.y, c.topLeft.y, 1e-9);
        expectRect(games::spriteBounds(bar), c.bounds);
    }
}

TEST(RunnerGeometry, ZeroScaleIsUntouchable)
{
    for (const auto &[key, value] : {std::pair{"size", 0.0}, std::pair{"stretchX", 0.0}, std::pair{"stretchY", 0.0}}) {
        SCOPED_TRACE(key);
        Stage stage;
        stage.add("Flat", 20, 20);
        stage.add("Other", 20, 20);
        auto &flat = stage["Flat"];
        // Each pass sets one of the three scale factors to zero and leaves the other two as
        // loaded. Both sprites share the same centre, so only the zero scale can keep them from
        // touching.
        if (std::string(key) == "size")
            flat.size = value;
        else if (std::string(key) == "stretchX")
            flat.stretchX = value;
        else
            flat.stretchY = value;
        EXPECT_FALSE(games::containsPoint(flat, 0, 0));
        EXPECT_FALSE(games::touching(flat, stage["Other"]));
        EXPECT_FALSE(games::touching(stage["Other"], flat));
    }
}

TEST(RunnerGeometry, MasksOptionalAndShort)
{
    Stage stage;
    stage.add("Plain", 10, 10);
    stage.add("Far", 10, 10, 1000000);
    auto &plain = stage["Plain"];
    // This check has to come before setMasks: once a buffer is set, the bounds alone no longer
    // decide for any sprite of this runtime.
    EXPECT_TRUE(games::containsPoint(plain, 4.9, 4.9)); // no buffer: the bounds decide
    stage.runtime->setMasks(QByteArray(16, '\xff'));
    EXPECT_FALSE(games::containsPoint(stage["Far"], 0, 0)); // past the end: transparent
    // Without a mask offset the hit test over a buffer cannot work.
    EXPECT_EQ(test_support::failureText([&] { games::containsPoint(plain, 0, 0); }).section(':', 0, 0), "FormatError");
}

TEST(RunnerGeometry, Touching)
{
    Stage stage;
    stage.add("A", 20, 20);
    // A ends at x = 10 and B starts there. Moving B to 19.5 makes the boxes overlap by half a
    // unit.
    stage.add("B", 20, 20).set("x", 20);
    auto &a = stage["A"];
    auto &b = stage["B"];
    EXPECT_FALSE(games::touching(a, b)); // only an edge in common
    b.x = 19.5;
    EXPECT_TRUE(games::touching(a, b));
    a.visible = false;
    EXPECT_TRUE(games::touching(a, b)); // a hidden sprite still touches
    EXPECT_FALSE(games::touching(b, a)); // but nothing touches it
    // Make A visible again, so that the last check depends on B being deleted and on nothing else.
    a.visible = true;
    b.deleted = true;
    EXPECT_FALSE(games::touching(a, b));
}

TEST(RunnerGeometry, TouchingWithMasksNeedsOpaquePixelsInTheSameSquare)
{
    Stage stage;
    stage.add("Left", 4, 4, 0);  // mask bits 0..15: only column 0
    stage.add("Right", 4, 4, 2); // only column 3
    QByteArray masks(4, '\0');
    // Each byte holds two rows of four pixels, lowest bit leftmost. 0b00010001 sets bits 0 and 4,
    // column 0 of both rows; 0b10001000 sets bits 3 and 7, column 3.
    masks[0] = char(0b00010001);
    masks[1] = char(0b00010001);
    masks[2] = char(0b10001000);
    masks[3] = char(0b10001000);
    auto &left = stage["Left"];
    auto &right = stage["Right"];
    stage.runtime->setMasks(masks);
    EXPECT_FALSE(games::touching(left, right)); // boxes overlap, opaque pixels do not
    // Right now spans -5 to -1, which puts its column 3 at -2 to -1, the same place as column 0 of
    // Left.
    right.x = -3;                                // right's column 3 over left's column 0
    EXPECT_TRUE(games::touching(left, right));
}

TEST(RunnerGeometry, Edge)
{
    Stage stage;
    stage.add("E", 20, 20);
    auto &e = stage["E"];
    EXPECT_FALSE(games::touchingEdge(e));
    // The right side is then exactly 240, half the stage width, and that does not count yet; at
    // 231 it is 241. Downwards the same holds: y = -171 puts the lower side at -181, past -180.
    e.x = 230;
    EXPECT_FALSE(games::touchingEdge(e));
    e.x = 231;
    EXPECT_TRUE(games::touchingEdge(e));
    e.x = 0;
    e.y = -171;
    EXPECT_TRUE(games::touchingEdge(e));
}

TEST(RunnerGeometry, BoundsCacheFollowsTheTransformOnly)
{
    Stage stage;
    stage.add("S", 10, 10);
    auto &sprite = stage["S"];
    games::spriteBounds(sprite);
    ASSERT_TRUE(sprite.boundsCache.has_value());
    // A rectangle the sprite could not really have. While spriteBounds returns it the cache is in
    // use; once the true bounds come back they were computed anew.
    const MiralenRect marker{1, 2, 3, 4};
    sprite.boundsCache->second = marker;
    sprite.effects["ghost"] = 50;
    EXPECT_EQ(games::spriteBounds(sprite), marker); // an effect keeps the cached rectangle
    sprite.x = 1;
    expectRect(games::spriteBounds(sprite), {-4, -5, 6, 5}); // x is part of the key
}

TEST(RunnerGeometry, SwitchCostume)
{
    Stage stage;
    auto &t = stage.project.sprite("T");
    for (const char *name : {"a", "b", "c", "7"})
        t.boxCostume(name, 10, 10, 5, 5);
    stage.add("Bare", 1, 1);
    stage.project.sprite("None");
    auto &sprite = stage["T"];
    // Four costumes, a, b, c and 7, at indexes 0 to 3. A text is tried as a name first, so "7"
    // gives 3. Numbers count from 1, lose their fraction and wrap round: 5 gives 4 mod 4 = 0, and
    // -1 gives -2 mod 4 = 2. An unknown name ends at the same index as 0.
    const std::pair<games::MiralenValue, int> cases[] = {
        {"b", 1}, {"7", 3}, {qint64(2), 1}, {"zzz", 3}, {qint64(0), 3}, {qint64(5), 0}, {qint64(-1), 2}, {2.9, 1},
    };
    for (const auto &[value, index] : cases)
        EXPECT_EQ(games::costumeIndexFor(sprite, value), index) << value.text().toStdString();
    // With no costumes the wrap would divide by a count of zero, which is reported as an error.
    EXPECT_EQ(test_support::failureText([&] { games::costumeIndexFor(stage["None"], "a"); }).section(':', 0, 0),
              "ModuloByZeroError");
}

TEST(RunnerGeometry, DrawOrderLayers)
{
    Stage stage;
    for (const char *name : {"One", "Two", "Three"})
        stage.add(name, 4, 4);
    // The result is dropped: this lookup is made to create the runtime that the next line uses.
    stage["One"];
    auto &order = stage.runtime->drawOrderForChange();
    const auto names = [&] {
        QStringList list;
        for (const auto &sprite : order)
            list << QString("%1:%2").arg(sprite->name()).arg(sprite->layer);
        return list.join(' ');
    };
    EXPECT_EQ(names(), "One:1 Two:2 Three:3");
    order.back()->layer = 9;
    games::moveLayer(order, *order.back(), 99); // already in front: same order, numbers renewed
    EXPECT_EQ(names(), "One:1 Two:2 Three:3");
    // The order runs from back to front. A move past either end stops at that end, and layers are
    // numbered from 1 again.
    games::moveLayer(order, stage["Three"], -5);
    EXPECT_EQ(names(), "Three:1 One:2 Two:3");
    games::moveLayer(order, *stage.runtime->findStage(), 0); // not in the order: nothing
    EXPECT_EQ(names(), "Three:1 One:2 Two:3");
}

TEST(RunnerGeometry, TextDisplay)
{
    Stage stage;
    stage.add("Talker", 4, 4);
    auto &talker = stage["Talker"];
    talker.text = "hello";
    talker.textStart = 1;
    talker.textAnimation = "type";
    // The first letter shows at the start time itself. Two letters at 1.07 and four at 1.21 mean,
    // at a steady pace, more than 0.0525 and at most 0.07 per letter.
    const std::pair<double, QString> typed[] = {{0.5, ""}, {1, "h"}, {1.07, "he"}, {1.21, "hell"}, {3, "hello"}};
    for (const auto &[time, text] : typed)
        EXPECT_EQ(games::displayedText(talker, time), text) << time;
    EXPECT_FALSE(games::isTextShaking(talker, 1.1));
    talker.textAnimation = "shake";
    EXPECT_EQ(games::displayedText(talker, 0), "hello");
    // The shake lasts from the start time up to but not including half a second later. The text
    // itself is shown in full even before the start.
    EXPECT_FALSE(games::isTextShaking(talker, 0.99));
    EXPECT_TRUE(games::isTextShaking(talker, 1));
    EXPECT_TRUE(games::isTextShaking(talker, 1.49));
    EXPECT_FALSE(games::isTextShaking(talker, 1.5));
}

} // namespace
