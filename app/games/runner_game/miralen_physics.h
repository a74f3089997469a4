#pragma once

#include "games/runner_game/miralen_geometry.h"

#include <memory>

namespace games {

// The rigid-body world of one runner game: sprites put under physics get a body that falls,
// collides with the others and with walls around the stage, and after each step hands its
// position and turn back to the sprite. 50 stage units make one metre. The world moves only when
// tick() is called.
class MiralenPhysics
{
public:
    MiralenPhysics();
    ~MiralenPhysics();
    MiralenPhysics(const MiralenPhysics &) = delete;
    MiralenPhysics &operator=(const MiralenPhysics &) = delete;

    // Forgets every sprite body; resetSettings also restores gravity (0, -10), restitution 0.2
    // and the four walls.
    void reset(bool resetSettings = false);
    // Removes the walls; boxed builds the four anew with the current restitution.
    void setStage(bool boxed);
    void gravity(double gx, double gy);
    // (Re)makes the sprite's body from its current costume and transform.
    void enable(const MiralenSpritePtr &sprite);
    void disable(const MiralenSprite &sprite);
    // These put a sprite without a body under physics first.
    void setVelocity(const MiralenSpritePtr &sprite, double sx, double sy, bool change = false);
    void setAngularVelocity(const MiralenSpritePtr &sprite, double velocity);
    void torque(const MiralenSpritePtr &sprite, double torque);
    void setRestitution(const MiralenSpritePtr &sprite, double restitution);
    // One step of 1/30 s.
    void tick();

    // For the painter and tests.
    double restitution() const;
    MiralenPoint gravityValue() const;
    int bodyCount() const;
    int wallCount() const;
    bool hasBody(const MiralenSprite &sprite) const;
    // Velocity in stage units per step, mass in square stage units (density 1), fixture count.
    MiralenPoint velocity(const MiralenSprite &sprite) const;
    double mass(const MiralenSprite &sprite) const;
    int fixtureCount(const MiralenSprite &sprite) const;
    bool hasFixedRotation(const MiralenSprite &sprite) const;

private:
    struct World;
    std::unique_ptr<World> m_world;
};

} // namespace games
