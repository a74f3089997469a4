/*
 * Couples sprites to Box2D bodies inside a walled world. Enabling a sprite turns its costume
 * outline into a convex hull, cuts that into polygons and attaches them to a new body; the
 * velocity, torque and restitution setters create the body when it is missing. Each tick first
 * pushes positions changed by scripts into the bodies, steps the world by a fixed time, then
 * copies the results back to the sprites. Sprites use stage units and clockwise degrees, bodies
 * use metres and counter-clockwise radians, so values are converted at each crossing.
 */
#include "games/runner_game/miralen_physics.h"

#include "games/runner_game/miralen_hull.h"

#include <box2d/box2d.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace games {

namespace {

// The 480 by 360 stage becomes 9.6 by 7.2 metres, a scale that suits Box2D's length tolerances.
constexpr double kUnitsPerMetre = 50;
constexpr float kStep = 1.0f / 30;
constexpr double kDefaultRestitution = 0.2;
// Compared with stage units for positions and radians for angles. It absorbs the rounding of an
// angle that went to degrees and back, which would otherwise look like a move by a script.
constexpr double kMoveTolerance = 0.0001;

// Centre and half extents in stage units. The left wall's inner face is at -250 + 10 = -240, the
// stage border.
struct WallBox
{
    double x, y, halfWidth, halfHeight;
};

constexpr WallBox kWalls[] = {
    {0, -190, 490, 10},  // floor: inner face at the stage's bottom
    {0, 1000, 490, 10},  // ceiling, far above the stage
    {-250, 0, 10, 1180}, // left
    {250, 0, 10, 1180},  // right
};

// Box2D checks every number it is given with asserts that end the process; a value that is not a
// finite float never reaches it.
bool finiteFloat(double value)
{
    // Tested after the conversion: 1e300 is a finite double but an infinite float.
    return std::isfinite(float(value));
}

bool finiteFloats(double a, double b)
{
    return finiteFloat(a) && finiteFloat(b);
}

double bodyAngleOf(const MiralenSprite &sprite)
{
    // The sign flips because the engine turns counter-clockwise: direction 180 gives -pi / 2.
    return -spriteAngle(sprite);
}

// The definition only points at the shape. CreateFixture clones it, so callers can keep their
// shapes on the stack.
b2FixtureDef fixtureDef(const b2Shape *shape, double restitution)
{
    b2FixtureDef def;
    def.shape = shape;
    def.friction = 0.5f;
    def.density = 1.0f;
    def.restitution = float(restitution);
    def.filter.categoryBits = 1;
    def.filter.maskBits = 0xFFFF;
    return def;
}

// The costume outline in body-local metres: "physicsHull" points when the costume has them, else
// the image rectangle.
std::vector<MiralenPoint> bodyOutline(const MiralenSprite &sprite)
{
    const MiralenCostume &costume = sprite.currentCostume();
    std::vector<MiralenPoint> pixels;
    const core::Json &hull = core::jsonMember(*costume.record, "physicsHull");
    // Malformed points are skipped, and an empty array does not fall back to the rectangle: it
    // yields no outline and so a body without a shape.
    if (hull.is_array()) {
        for (const auto &point : hull) {
            if (point.is_array() && point.size() >= 2)
                pixels.push_back({number(MiralenValue::fromJson(point[0])), number(MiralenValue::fromJson(point[1]))});
        }
    } else {
        pixels = {{0, 0}, {costume.imageWidth, 0}, {costume.imageWidth, costume.imageHeight}, {0, costume.imageHeight}};
    }
    const double scaleX = spriteScaleX(sprite);
    const double scaleY = spriteScaleY(sprite);
    std::vector<MiralenPoint> outline;
    for (const MiralenPoint &pixel : pixels) {
        // Same mapping as worldPoint, but without turn and position, which the body itself
        // carries. A mirrored scale reverses the winding, and convexHull restores it.
        const double x = (pixel.x - costume.centerX) / costume.resolution * scaleX / kUnitsPerMetre;
        const double y = -(pixel.y - costume.centerY) / costume.resolution * scaleY / kUnitsPerMetre;
        // Rounded to the engine's floats first, so the welding below sees what the engine will.
        if (finiteFloats(x, y))
            outline.push_back({double(float(x)), double(float(y))});
    }
    return outline;
}

// Polar moment of a convex polygon about its centroid, with its area and centroid.
struct PolygonMass
{
    double area = 0;
    MiralenPoint centroid;
    double inertia = 0;
};

// Sums a fan of triangles around the first vertex at density 1. Expects at least one vertex in
// counter-clockwise order; without positive area the inertia stays 0.
PolygonMass polygonMass(const std::vector<MiralenPoint> &polygon)
{
    PolygonMass mass;
    const MiralenPoint origin = polygon.front();
    double inertiaAtOrigin = 0;
    for (size_t i = 1; i + 1 < polygon.size(); ++i) {
        const double ax = polygon[i].x - origin.x, ay = polygon[i].y - origin.y;
        const double bx = polygon[i + 1].x - origin.x, by = polygon[i + 1].y - origin.y;
        const double d = ax * by - ay * bx;
        const double area = d / 2;
        mass.area += area;
        mass.centroid.x += area * (ax + bx) / 3;
        mass.centroid.y += area * (ay + by) / 3;
        inertiaAtOrigin += d / 12 * (ax * ax + bx * ax + bx * bx + ay * ay + by * ay + by * by);
    }
    if (mass.area > 0) {
        mass.centroid.x /= mass.area;
        mass.centroid.y /= mass.area;
        // Parallel axis theorem: moves the inertia from the first vertex to the centroid. A unit
        // square has 2/3 at its corner and 2/3 - 1 * 0.5 = 1/6 here.
        mass.inertia = inertiaAtOrigin - mass.area * (mass.centroid.x * mass.centroid.x + mass.centroid.y * mass.centroid.y);
        mass.centroid.x += origin.x;
        mass.centroid.y += origin.y;
    }
    return mass;
}

} // namespace

// Owns the engine world and the links from sprites to bodies. Each entry shares ownership of its
// sprite, so a sprite lives at least as long as its body. The body pointers belong to the b2World,
// so an entry must go whenever its body is destroyed. enable keeps this to one entry per sprite.
struct MiralenPhysics::World
{
    b2World world{b2Vec2(0, -10)};
    std::vector<std::pair<MiralenSpritePtr, b2Body *>> bodies;
    std::vector<b2Body *> walls;
    double restitution = kDefaultRestitution;

    b2Body *find(const MiralenSprite &sprite) const
    {
        for (const auto &[owner, body] : bodies) {
            if (owner.get() == &sprite)
                return body;
        }
        return nullptr;
    }

    void destroyWalls()
    {
        for (b2Body *wall : walls)
            world.DestroyBody(wall);
        walls.clear();
    }

    void buildWalls()
    {
        // Makes repeated calls replace the walls rather than stack them.
        destroyWalls();
        for (const WallBox &box : kWalls) {
            b2BodyDef def;
            def.type = b2_staticBody;
            b2Body *wall = world.CreateBody(&def);
            b2PolygonShape shape;
            shape.SetAsBox(float(box.halfWidth / kUnitsPerMetre), float(box.halfHeight / kUnitsPerMetre),
                           b2Vec2(float(box.x / kUnitsPerMetre), float(box.y / kUnitsPerMetre)), 0);
            // Walls take the restitution in force when they are built; later changes reach them
            // only through a rebuild.
            const b2FixtureDef fixture = fixtureDef(&shape, restitution);
            wall->CreateFixture(&fixture);
            walls.push_back(wall);
        }
    }

    void attachOutline(b2Body *body, const std::vector<MiralenPoint> &hull)
    {
        // The engine limits the vertices per polygon, so larger hulls become several fixtures on
        // one body. The same limit sizes the vertex array below.
        for (const auto &piece : convexPieces(hull, b2_maxPolygonVertices)) {
            // The engine refuses (by assert) a piece whose area it rounds to nothing.
            if (polygonArea(piece) <= 4 * b2_epsilon)
                continue;
            b2Vec2 vertices[b2_maxPolygonVertices];
            for (size_t i = 0; i < piece.size(); ++i)
                vertices[i].Set(float(piece[i].x), float(piece[i].y));
            b2PolygonShape shape;
            shape.Set(vertices, int32(piece.size()));
            const b2FixtureDef fixture = fixtureDef(&shape, restitution);
            body->CreateFixture(&fixture);
        }
    }

    b2Body *enable(const MiralenSpritePtr &sprite)
    {
        // Enabling again starts afresh: the old body goes, along with its velocity and spin.
        disable(*sprite);
        // Read before the body exists: a costume that cannot be read leaves no half-made body.
        const std::vector<MiralenPoint> hull = convexHull(bodyOutline(*sprite), 0.5 * b2_linearSlop);
        b2BodyDef def;
        def.type = b2_dynamicBody;
        // A position that does not fit leaves the body at the world's origin.
        if (finiteFloats(sprite->x / kUnitsPerMetre, sprite->y / kUnitsPerMetre))
            def.position.Set(float(sprite->x / kUnitsPerMetre), float(sprite->y / kUnitsPerMetre));
        if (finiteFloat(bodyAngleOf(*sprite)))
            def.angle = float(bodyAngleOf(*sprite));
        // Bullets get continuous collision against other moving bodies too, so fast sprites do not
        // pass through each other.
        def.bullet = true;
        def.fixedRotation = sprite->rotationStyle != u"all around";
        if (!def.fixedRotation && hull.size() >= 3) {
            // A shape far from the body's origin compared with its own size leaves the engine a
            // turning inertia that float rounding can make zero or negative, which it refuses by
            // assert; such a body keeps its rotation fixed instead.
            const PolygonMass mass = polygonMass(hull);
            // Squared distance from the body's origin to the centroid. For a 1 by 1 metre square
            // with inertia 1/6, the test below holds from about 41 metres on.
            const double offset = mass.centroid.x * mass.centroid.x + mass.centroid.y * mass.centroid.y;
            if (mass.area > 0 && mass.inertia <= 1e-4 * mass.area * offset)
                def.fixedRotation = true;
        }
        b2Body *body = world.CreateBody(&def);
        if (hull.size() >= 3)
            attachOutline(body, hull);
        // A body without a shape would have no mass and ignore gravity: a unit mass keeps it
        // moving (it collides with nothing).
        if (!body->GetFixtureList()) {
            b2MassData unit;
            unit.mass = 1;
            unit.center.SetZero();
            unit.I = 0;
            body->SetMassData(&unit);
        }
        bodies.emplace_back(sprite, body);
        return body;
    }

    void disable(const MiralenSprite &sprite)
    {
        for (auto it = bodies.begin(); it != bodies.end(); ++it) {
            if (it->first.get() == &sprite) {
                world.DestroyBody(it->second);
                bodies.erase(it);
                return;
            }
        }
    }

    // Gives a sprite its body on first use, so a setter works without a prior enable.
    b2Body *body(const MiralenSpritePtr &sprite)
    {
        if (b2Body *existing = find(*sprite))
            return existing;
        return enable(sprite);
    }
};

MiralenPhysics::MiralenPhysics()
    : m_world(std::make_unique<World>())
{
    m_world->buildWalls();
}

MiralenPhysics::~MiralenPhysics() = default;

void MiralenPhysics::reset(bool resetSettings)
{
    // Clearing the list as well releases the sprites and leaves no pointer to a destroyed body.
    // Without resetSettings the walls, gravity and restitution carry over.
    for (const auto &[sprite, body] : m_world->bodies)
        m_world->world.DestroyBody(body);
    m_world->bodies.clear();
    if (resetSettings) {
        // Must precede buildWalls, which reads it for the new fixtures.
        m_world->restitution = kDefaultRestitution;
        m_world->world.SetGravity(b2Vec2(0, -10));
        m_world->buildWalls();
    }
}

void MiralenPhysics::setStage(bool boxed)
{
    // Even with walls already present they are rebuilt, which gives them the current restitution.
    m_world->destroyWalls();
    if (boxed)
        m_world->buildWalls();
}

void MiralenPhysics::gravity(double gx, double gy)
{
    // Taken as metres per second squared, without conversion from stage units; other values leave
    // gravity unchanged.
    if (finiteFloats(gx, gy))
        m_world->world.SetGravity(b2Vec2(float(gx), float(gy)));
}

void MiralenPhysics::enable(const MiralenSpritePtr &sprite)
{
    m_world->enable(sprite);
}

void MiralenPhysics::disable(const MiralenSprite &sprite)
{
    m_world->disable(sprite);
}

void MiralenPhysics::setVelocity(const MiralenSpritePtr &sprite, double sx, double sy, bool change)
{
    b2Body *body = m_world->body(sprite);
    // Speeds arrive in stage units per tick, and 0.6 is 30 ticks / 50 units: 5 units per tick
    // become 3 metres per second. The factor has to follow kStep and kUnitsPerMetre if either
    // changes.
    double vx = 0.6 * sx;
    double vy = 0.6 * sy;
    if (change) {
        vx += body->GetLinearVelocity().x;
        vy += body->GetLinearVelocity().y;
    }
    if (finiteFloats(vx, vy))
        body->SetLinearVelocity(b2Vec2(float(vx), float(vy)));
}

void MiralenPhysics::setAngularVelocity(const MiralenSpritePtr &sprite, double velocity)
{
    b2Body *body = m_world->body(sprite);
    // Negated so that positive values turn the sprite clockwise; the unit stays radians per
    // second.
    if (finiteFloat(velocity))
        body->SetAngularVelocity(float(-velocity));
}

void MiralenPhysics::torque(const MiralenSpritePtr &sprite, double torque)
{
    b2Body *body = m_world->body(sprite);
    // The torque acts during the next step, after which the engine clears it. The flag wakes a
    // sleeping body.
    if (finiteFloat(torque))
        body->ApplyTorque(float(-torque), true);
}

void MiralenPhysics::setRestitution(const MiralenSpritePtr &sprite, double restitution)
{
    b2Body *body = m_world->body(sprite);
    if (std::isnan(restitution))
        return;
    // A percentage, so 20 becomes 0.2. It is stored for fixtures built later and applied to this
    // sprite's own, while other existing bodies and walls keep theirs.
    m_world->restitution = std::clamp(restitution, 0.0, 100.0) / 100;
    for (b2Fixture *fixture = body->GetFixtureList(); fixture; fixture = fixture->GetNext())
        fixture->SetRestitution(float(m_world->restitution));
}

void MiralenPhysics::tick()
{
    // A copy, because disable erases from the original list during the loop. It also keeps a
    // deleted sprite alive until the loop is done with it.
    const auto pairs = m_world->bodies;
    for (const auto &[sprite, body] : pairs) {
        if (sprite->deleted) {
            m_world->disable(*sprite);
            continue;
        }
        const b2Vec2 position = body->GetPosition();
        const double angle = bodyAngleOf(*sprite);
        // Only sprites moved since the last step are placed anew; the rest keep the engine's own
        // state. SetTransform leaves the velocity alone, so a moved sprite goes on with its
        // momentum.
        const bool moved = std::abs(sprite->x - position.x * kUnitsPerMetre) > kMoveTolerance
                           || std::abs(sprite->y - position.y * kUnitsPerMetre) > kMoveTolerance
                           || std::abs(body->GetAngle() - angle) > kMoveTolerance;
        const double x = sprite->x / kUnitsPerMetre;
        const double y = sprite->y / kUnitsPerMetre;
        if (moved && finiteFloats(x, y) && finiteFloat(angle))
            body->SetTransform(b2Vec2(float(x), float(y)), float(angle));
    }
    // Advances a thirtieth of a second per call, whatever time really passed, with 10 velocity and
    // 10 position iterations.
    m_world->world.Step(kStep, 10, 10);
    for (const auto &[sprite, body] : m_world->bodies) {
        const b2Vec2 position = body->GetPosition();
        sprite->x = position.x * kUnitsPerMetre;
        sprite->y = position.y * kUnitsPerMetre;
        // Inverse of bodyAngleOf: -pi / 2 gives 180. The direction is not wrapped, because the
        // body's angle keeps counting full turns and a wrapped one would look like a move on the
        // next tick.
        if (sprite->rotationStyle == u"all around")
            sprite->direction = 90 - body->GetAngle() * 180 / std::numbers::pi;
    }
}

double MiralenPhysics::restitution() const
{
    return m_world->restitution;
}

MiralenPoint MiralenPhysics::gravityValue() const
{
    const b2Vec2 gravity = m_world->world.GetGravity();
    return {gravity.x, gravity.y};
}

int MiralenPhysics::bodyCount() const
{
    return int(m_world->bodies.size());
}

int MiralenPhysics::wallCount() const
{
    return int(m_world->walls.size());
}

bool MiralenPhysics::hasBody(const MiralenSprite &sprite) const
{
    return m_world->find(sprite) != nullptr;
}

MiralenPoint MiralenPhysics::velocity(const MiralenSprite &sprite) const
{
    const b2Body *body = m_world->find(sprite);
    if (!body)
        return {};
    const b2Vec2 velocity = body->GetLinearVelocity();
    // Undoes the conversion in setVelocity: 3 metres per second read as 5 units per tick. Unlike
    // the setters, the queries never create a body.
    return {velocity.x * kUnitsPerMetre * kStep, velocity.y * kUnitsPerMetre * kStep};
}

double MiralenPhysics::mass(const MiralenSprite &sprite) const
{
    const b2Body *body = m_world->find(sprite);
    // At density 1 the mass is the area in square metres, so this gives square stage units: a 40
    // by 40 box has 0.64 and reports about 1600. A body without a shape reports 2500.
    return body ? body->GetMass() * kUnitsPerMetre * kUnitsPerMetre : 0;
}

int MiralenPhysics::fixtureCount(const MiralenSprite &sprite) const
{
    const b2Body *body = m_world->find(sprite);
    int count = 0;
    for (const b2Fixture *fixture = body ? body->GetFixtureList() : nullptr; fixture; fixture = fixture->GetNext())
        ++count;
    return count;
}

bool MiralenPhysics::hasFixedRotation(const MiralenSprite &sprite) const
{
    const b2Body *body = m_world->find(sprite);
    return body && body->IsFixedRotation();
}

} // namespace games
