/*
 * Exercises the runtime's physics world and the hull functions that turn costume outlines into
 * convex shapes. World collects sprites, builds the runtime at the first lookup by name and then
 * steps the physics; each step moves the bodies and writes their positions back to the sprites,
 * where the tests read them. A sprite takes part once it has a body, made by enable() or by a call
 * that sets it in motion. Settings such as restitution and walls can affect bodies differently
 * depending on the order of calls.
 */
#include "project_builder.h"

#include "games/runner_game/miralen_hull.h"
#include "printers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace runner_test;
using games::MiralenPhysics;
using games::MiralenSpritePtr;

namespace {

// Sprites with 20 x 20 box costumes spread along the stage, and the runtime's physics world.
struct World
{
    ProjectBuilder project;
    std::unique_ptr<games::MiralenRuntime> runtime;

    TargetBuilder &add(const std::string &name, double x, double y = 0)
    {
        return project.sprite(name).boxCostume("box", 20, 20, 10, 10).set("x", x).set("y", y);
    }
    MiralenSpritePtr operator[](const char *name)
    {
        if (!runtime)
            runtime = project.runtime();
        return runtime->findSprite(name);
    }
    // Reads the runtime directly, so a sprite must have been looked up by name before this is
    // called.
    MiralenPhysics &physics() { return runtime->physics(); }
    void steps(int count)
    {
        for (int i = 0; i < count; ++i)
            physics().tick();
    }
    // Drops the sprite from rest at y = 0 onto the floor and measures how much of its speed the
    // first bounce keeps.
    double bounce(const MiralenSpritePtr &sprite)
    {
        // The height is set on the sprite, and the next step carries it over to the body.
        sprite->y = 0;
        physics().setVelocity(sprite, 0, 0);
        double falling = 0;
        for (int i = 0; i < 200; ++i) {
            physics().tick();
            const double vy = physics().velocity(*sprite).y;
            // Keeps the latest downward speed until the body first moves up. A fall at -8 followed
            // by a rise at 4 gives 0.5. If no bounce comes within 200 steps the result is -1,
            // which no expected ratio matches.
            if (vy < 0)
                falling = vy;
            else if (falling < 0 && vy > 0)
                return vy / -falling;
        }
        return -1;
    }
};

TEST(RunnerPhysics, LeftRightSpritesNeverTurn)
{
    World world;
    world.add("Runner", -100).set("rotationStyle", "left-right");
    world.add("Wheel", 100);
    auto runner = world["Runner"];
    auto wheel = world["Wheel"];
    for (const auto &sprite : {runner, wheel}) {
        // Neither sprite is enabled beforehand: these calls put both under physics. Wheel gets the
        // same push as Runner and shows that it is strong enough to turn a free body.
        world.physics().setAngularVelocity(sprite, 90);
        world.physics().torque(sprite, 50);
    }
    world.steps(10);
    EXPECT_TRUE(world.physics().hasFixedRotation(*runner));
    EXPECT_EQ(runner->direction, 90);
    EXPECT_FALSE(world.physics().hasFixedRotation(*wheel));
    EXPECT_NE(wheel->direction, 90);
    EXPECT_LT(runner->y, 0); // both fall
}

TEST(RunnerPhysics, VelocityBlockPutsASpriteUnderPhysics)
{
    World world;
    auto &faller = world.add("Faller", 0);
    // The script steps the physics itself, once per pass of its endless loop. There is no enable()
    // call, so the velocity block has to create the body.
    const auto step = faller.block("brakvelt_doTick");
    faller.whenFlag({faller.block("brakvelt_setVelocity", {{"sx", numberInput(3)}, {"sy", numberInput(0)}}),
                     faller.block("control_forever", {{"SUBSTACK", substackInput(step)}})});
    auto sprite = world["Faller"];
    world.runtime->greenFlag(false);
    for (int i = 0; i < 10; ++i)
        world.runtime->tick();
    EXPECT_TRUE(world.physics().hasBody(*sprite));
    EXPECT_LT(sprite->y, -1);
    EXPECT_GT(sprite->x, 10); // 0.6 * 3 m/s is 3 stage units a step
}

TEST(RunnerPhysics, RestitutionGoesToLaterBodiesAndRebuiltWalls)
{
    World world;
    world.add("Early", -150);
    world.add("Setter", 0, 100);
    world.add("Late", 150);
    auto early = world["Early"];
    world.physics().enable(early);
    world.physics().setRestitution(world["Setter"], 50);
    EXPECT_EQ(world.physics().restitution(), 0.5);
    auto late = world["Late"];
    // Enabled after the change, so this body gets 0.5, while the body of Early keeps the 0.2 it
    // was made with.
    world.physics().enable(late);

    EXPECT_NEAR(world.bounce(early), 0.2, 0.06); // its own and the old floor's 0.2
    // The larger value of the two partners decides: 0.5 for the body against 0.2 for the floor
    // gives 0.5. Once the walls are rebuilt, Early bounces with 0.5 as well, this time because of
    // the floor.
    EXPECT_NEAR(world.bounce(late), 0.5, 0.06);
    world.physics().setStage(true); // walls rebuilt with 0.5
    EXPECT_NEAR(world.bounce(early), 0.5, 0.06);
}

TEST(RunnerPhysics, WithoutWallsBodiesFallOffTheStage)
{
    World world;
    world.add("Faller", 0);
    auto sprite = world["Faller"];
    world.physics().setStage(false);
    EXPECT_EQ(world.physics().wallCount(), 0);
    world.physics().enable(sprite);
    world.steps(60);
    // The lower edge of the stage is at -180, so a floor would have stopped the sprite long before
    // this.
    EXPECT_LT(sprite->y, -300);

    world.physics().setStage(true);
    EXPECT_EQ(world.physics().wallCount(), 4);
}

TEST(RunnerPhysics, DeletedCloneLosesItsBodyAtTheNextStep)
{
    World world;
    world.add("Source", 0);
    auto source = world["Source"];
    world.runtime->createClone(source);
    // A new clone is added at the end of the sprite list.
    const MiralenSpritePtr clone = world.runtime->sprites().back();
    ASSERT_TRUE(clone->isClone());
    world.physics().enable(clone);
    world.physics().enable(source);
    // Marking a sprite as deleted does not touch the physics world; the body is removed by the
    // next step, so the count is still 2 here.
    clone->deleted = true;
    EXPECT_EQ(world.physics().bodyCount(), 2);
    world.steps(1);
    EXPECT_EQ(world.physics().bodyCount(), 1);
    EXPECT_FALSE(world.physics().hasBody(*clone));
}

TEST(RunnerPhysics, ScriptMovesTeleportTheBodyPastATolerance)
{
    World world;
    world.add("Float", 0);
    auto sprite = world["Float"];
    // Without gravity nothing moves the body by itself, so a change in position can only come from
    // the script side.
    world.physics().gravity(0, 0);
    world.physics().enable(sprite);
    world.steps(1);
    sprite->x += 0.00005;
    world.steps(1);
    EXPECT_EQ(sprite->x, 0); // the body stayed and the sprite went back to it
    // This move is above the tolerance, which lies somewhere between 0.00005 and 0.001, so the
    // body follows the sprite.
    sprite->x += 0.001;
    world.steps(1);
    EXPECT_NEAR(sprite->x, 0.001, 1e-7);

    sprite->direction = 120; // turning counts too
    world.steps(1);
    EXPECT_NEAR(sprite->direction, 120, 1e-4);
}

TEST(RunnerPhysics, FullResetRestoresGravityRestitutionAndWalls)
{
    World world;
    world.add("S", 0);
    auto sprite = world["S"];
    world.physics().gravity(0, 5);
    world.physics().setRestitution(sprite, 80);
    world.physics().setStage(false);
    // A plain reset removes the bodies but keeps gravity, restitution and the missing walls;
    // passing true brings back the defaults too.
    world.physics().reset();
    EXPECT_EQ(world.physics().bodyCount(), 0);
    EXPECT_EQ(world.physics().gravityValue().y, 5);
    EXPECT_NEAR(world.physics().restitution(), 0.8, 1e-12);
    EXPECT_EQ(world.physics().wallCount(), 0);
    world.physics().reset(true);
    EXPECT_EQ(world.physics().gravityValue().y, -10);
    EXPECT_EQ(world.physics().restitution(), 0.2);
    EXPECT_EQ(world.physics().wallCount(), 4);
}

TEST(RunnerPhysics, OutlinesPastEightVerticesKeepTheirArea)
{
    // A regular dodecagon of radius 40 px with two points inside it: area 3 r^2.
    Json hull = Json::array();
    for (int i = 0; i < 12; ++i) {
        const double angle = i * std::numbers::pi / 6;
        hull.push_back(Json::array({50 + 40 * std::cos(angle), 50 + 40 * std::sin(angle)}));
    }
    hull.push_back(Json::array({50, 50}));
    hull.push_back(Json::array({60, 45}));
    World world;
    world.project.sprite("Gem").costume(Json{{"name", "gem"}, {"rotationCenterX", 50}, {"rotationCenterY", 50},
                                              {"imageWidth", 100}, {"imageHeight", 100}, {"physicsHull", hull}});
    auto gem = world["Gem"];
    world.physics().enable(gem);
    // Twelve corners are too many for one shape of at most eight, so the outline is cut in two.
    // The two inner points must not add to it. The mass equals the area in square pixels, 3 * 40 *
    // 40 = 4800, so a lost or doubled piece would show.
    EXPECT_EQ(world.physics().fixtureCount(*gem), 2);
    EXPECT_NEAR(world.physics().mass(*gem), 3 * 40 * 40, 0.5);
    world.steps(5);
    EXPECT_NEAR(gem->x, 0, 1e-3); // symmetric about its centre: no drift sideways
}

TEST(RunnerPhysics, DegenerateValuesNeverReachTheEngine)
{
    World world;
    // Two points 0.001 apart cannot form an outline, so this sprite gets a body without a shape. A
    // size of 0 has the same result for Flat.
    world.project.sprite("Dot").costume(Json{{"name", "dot"}, {"imageWidth", 10}, {"imageHeight", 10},
                                              {"physicsHull", Json::array({Json::array({5, 5}), Json::array({5, 5.001})})}});
    world.add("Lost", 0).set("x", "NaN");
    world.project.sprite("Far").costume(Json{{"name", "far"}, {"rotationCenterX", 1000000}, {"rotationCenterY", 0},
                                              {"imageWidth", 1}, {"imageHeight", 1}});
    world.add("Flat", 50).set("size", 0);
    auto dot = world["Dot"];
    auto lost = world["Lost"];
    auto far = world["Far"];
    auto flat = world["Flat"];
    for (const auto &sprite : {dot, lost, far, flat})
        world.physics().enable(sprite);
    EXPECT_EQ(world.physics().fixtureCount(*dot), 0);
    EXPECT_EQ(world.physics().fixtureCount(*flat), 0);
    // Values that are not finite are passed in through each of these calls. Gravity and
    // restitution must keep their defaults, and the position of Lost must be a finite number after
    // stepping.
    world.physics().setVelocity(lost, std::nan(""), 1);
    world.physics().gravity(INFINITY, 0);
    world.physics().torque(far, INFINITY);
    world.physics().setRestitution(far, std::nan(""));
    world.steps(3);
    EXPECT_TRUE(std::isfinite(lost->x));
    EXPECT_LT(dot->y, 0); // no shape, still a falling body
    EXPECT_EQ(world.physics().gravityValue().y, -10);
    EXPECT_EQ(world.physics().restitution(), 0.2);
}

TEST(RunnerPhysicsHull, WeldsAndDropsCollinearPoints)
{
    // Four corners remain: (0.0001, 0) is merged with (0, 0), being nearer than 0.001, (1, 0) lies
    // on a side and (1, 1) inside. The square of side 2 has area 4.
    const std::vector<games::MiralenPoint> points{{0, 0}, {1, 0}, {2, 0}, {2, 2}, {0, 2}, {0.0001, 0}, {1, 1}};
    const auto hull = games::convexHull(points, 0.001);
    EXPECT_EQ(hull.size(), 4u);
    EXPECT_DOUBLE_EQ(games::polygonArea(hull), 4);
    // Points on one line leave fewer than three corners, so a caller has to check the size before
    // treating the result as a polygon.
    EXPECT_LT(games::convexHull({{0, 0}, {1, 1}, {2, 2}}, 0.001).size(), 3u);

    std::vector<games::MiralenPoint> circle;
    for (int i = 0; i < 20; ++i)
        circle.push_back({std::cos(i * std::numbers::pi / 10), std::sin(i * std::numbers::pi / 10)});
    const auto ring = games::convexHull(circle, 0.001);
    // Neighbouring pieces share the two corners of their cut, so 20 corners need at least three
    // pieces of up to 8. The areas must add up to the whole, or pieces would overlap or leave
    // gaps.
    const auto pieces = games::convexPieces(ring, 8);
    double area = 0;
    for (const auto &piece : pieces) {
        EXPECT_LE(piece.size(), 8u);
        EXPECT_GE(piece.size(), 3u);
        area += games::polygonArea(piece);
    }
    EXPECT_NEAR(area, games::polygonArea(ring), 1e-12);
}

} // namespace
