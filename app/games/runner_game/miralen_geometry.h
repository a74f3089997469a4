#pragma once

#include "games/runner_game/miralen_sprite.h"

#include <memory>
#include <vector>

namespace games {

using MiralenSpritePtr = std::shared_ptr<MiralenSprite>;

struct MiralenPoint
{
    double x = 0;
    double y = 0;
};

// The sprite's costume transform: horizontal scale (negative when mirrored), vertical scale and
// clockwise turn in radians.
double spriteScaleX(const MiralenSprite &sprite);
double spriteScaleY(const MiralenSprite &sprite);
double spriteAngle(const MiralenSprite &sprite);

// The stage point of costume pixel (u, v) (x right, y down in the costume).
MiralenPoint worldPoint(const MiralenSprite &sprite, double u, double v);
// The stage box of the costume's opaque area, reused while costume and transform are unchanged.
MiralenRect spriteBounds(MiralenSprite &sprite);
// Whether the stage point falls on an opaque pixel (inside the bounds when there is no mask).
bool containsPoint(MiralenSprite &sprite, double x, double y);
// Whether an opaque pixel of each sprite covers the same stage unit square. Only the other
// sprite's visibility counts.
bool touching(MiralenSprite &sprite, MiralenSprite &other);
// Whether the sprite's bounds reach past the stage's border.
bool touchingEdge(MiralenSprite &sprite);

// The costume index a value selects: a costume name, else a 1-based number wrapping around.
int costumeIndexFor(const MiralenSprite &sprite, const MiralenValue &value);

// How much of the sprite's text the painter shows at game time t, and whether it shakes.
QString displayedText(const MiralenSprite &sprite, double time);
bool isTextShaking(const MiralenSprite &sprite, double time);

// The draw order, back-most first: the sprites that are neither the stage nor deleted, sorted by
// layer (stable), then numbered from 1.
void rebuildDrawOrder(std::vector<MiralenSpritePtr> &order, const std::vector<MiralenSpritePtr> &sprites);
void renumberLayers(std::vector<MiralenSpritePtr> &order);
// Moves the sprite to the index (clamped), then renumbers; nothing when it is not in the order.
void moveLayer(std::vector<MiralenSpritePtr> &order, const MiralenSprite &sprite, qint64 index);
// The sprite's position in the order, or -1.
int drawPosition(const std::vector<MiralenSpritePtr> &order, const MiralenSprite &sprite);

} // namespace games
