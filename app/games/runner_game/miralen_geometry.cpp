/*
 * Maps sprites between costume pixels and stage points, and builds hit tests, costume choice, text
 * timing and draw order on that. The scale and angle helpers feed worldPoint, which gives
 * spriteBounds its corners; containsPoint checks that box before it inverts the same transform to
 * look up a mask bit, and touching samples containsPoint over the overlap of two boxes. Bounds are
 * cached on the sprite, which is why these tests take it non-const. Layer numbers follow from
 * positions in the order vector.
 */
#include "games/runner_game/miralen_geometry.h"

#include "core/failures.h"
#include "games/runner_game/miralen_failures.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace games {

double spriteScaleX(const MiralenSprite &sprite)
{
    // Size and stretch are percentages: size 50 with stretchX 200 gives 0.5 * 2 = 1.
    const double scale = sprite.size / 100 * sprite.stretchX / 100;
    return sprite.rotationStyle == u"left-right" && sprite.direction < 0 ? -scale : scale;
}

double spriteScaleY(const MiralenSprite &sprite)
{
    return sprite.size / 100 * sprite.stretchY / 100;
}

double spriteAngle(const MiralenSprite &sprite)
{
    if (sprite.rotationStyle != u"all around")
        return 0;
    // Direction 90 is the unturned costume, so 180 gives a quarter turn, pi / 2.
    return (sprite.direction - 90) * std::numbers::pi / 180;
}

MiralenPoint worldPoint(const MiralenSprite &sprite, double u, double v)
{
    const MiralenCostume &costume = sprite.currentCostume();
    const double theta = spriteAngle(sprite);
    const double a = (u - costume.centerX) / costume.resolution * spriteScaleX(sprite);
    // Costume rows grow downward and stage y grows upward, hence the minus sign.
    const double b = -(v - costume.centerY) / costume.resolution * spriteScaleY(sprite);
    return {sprite.x + std::cos(theta) * a + std::sin(theta) * b,
            sprite.y - std::sin(theta) * a + std::cos(theta) * b};
}

MiralenRect spriteBounds(MiralenSprite &sprite)
{
    // The key must hold each sprite field that worldPoint reads; one left out would let a changed
    // sprite keep its old box.
    const MiralenSprite::BoundsKey key{sprite.currentCostumeIndex(), sprite.x, sprite.y, sprite.size,
                                       sprite.direction, sprite.rotationStyle, sprite.stretchX, sprite.stretchY};
    if (sprite.boundsCache && sprite.boundsCache->first == key)
        return sprite.boundsCache->second;
    const MiralenCostume &costume = sprite.currentCostume();
    const MiralenPoint corners[] = {worldPoint(sprite, costume.alphaLeft, costume.alphaTop),
                                    worldPoint(sprite, costume.alphaRight, costume.alphaTop),
                                    worldPoint(sprite, costume.alphaLeft, costume.alphaBottom),
                                    worldPoint(sprite, costume.alphaRight, costume.alphaBottom)};
    // Turning or mirroring can make any corner the extreme one, so the box starts at the first
    // corner and grows over the others.
    MiralenRect rect{corners[0].x, corners[0].y, corners[0].x, corners[0].y};
    for (const MiralenPoint &corner : corners) {
        rect.left = std::min(rect.left, corner.x);
        rect.right = std::max(rect.right, corner.x);
        rect.top = std::min(rect.top, corner.y);
        rect.bottom = std::max(rect.bottom, corner.y);
    }
    sprite.boundsCache.emplace(key, rect);
    return rect;
}

bool containsPoint(MiralenSprite &sprite, double x, double y)
{
    const MiralenRect bounds = spriteBounds(sprite);
    if (!(bounds.left <= x && x < bounds.right && bounds.top <= y && y < bounds.bottom))
        return false;
    const double scaleX = spriteScaleX(sprite);
    const double scaleY = spriteScaleY(sprite);
    // The mapping back to pixels divides by both scales.
    if (scaleX == 0 || scaleY == 0)
        return false;
    if (!sprite.masks)
        return true;
    const MiralenCostume &costume = sprite.currentCostume();
    if (!costume.maskWidth || !costume.maskHeight || !costume.maskOffset)
        throw core::FormatError(QStringLiteral("游戏角色“%1”的造型“%2”缺少遮罩尺寸或位置").arg(sprite.name(), costume.name));
    const double theta = spriteAngle(sprite);
    const double dx = x - sprite.x;
    const double dy = y - sprite.y;
    // Inverse of worldPoint: undo the turn, divide by the scale, then go back from the costume
    // centre to pixels.
    const double u = std::floor((std::cos(theta) * dx - std::sin(theta) * dy) / scaleX * costume.resolution + costume.centerX);
    const double v = std::floor(-(std::sin(theta) * dx + std::cos(theta) * dy) / scaleY * costume.resolution + costume.centerY);
    // Compared as floats first: a point far outside must not overflow the integer pixel index.
    if (!(u >= 0 && v >= 0 && u < double(*costume.maskWidth) && v < double(*costume.maskHeight)))
        return false;
    // Mask bits run row after row without padding, lowest bit first. With a width of 10, pixel (3,
    // 2) is bit 23, so bit 7 of byte 2 after the offset.
    const qint64 bit = qint64(u) + qint64(v) * *costume.maskWidth;
    const qint64 byte = *costume.maskOffset + bit / 8;
    if (byte < 0 || byte >= sprite.masks->size())
        return false;
    return (uchar(sprite.masks->at(byte)) >> (bit % 8)) & 1;
}

bool touching(MiralenSprite &sprite, MiralenSprite &other)
{
    if (!other.visible || sprite.deleted || other.deleted)
        return false;
    const MiralenRect a = spriteBounds(sprite);
    const MiralenRect b = spriteBounds(other);
    const MiralenRect overlap{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                              std::min(a.bottom, b.bottom)};
    if (!(overlap.left < overlap.right && overlap.top < overlap.bottom))
        return false;
    // An infinite edge would keep the loops below from ever advancing.
    if (!std::isfinite(overlap.left) || !std::isfinite(overlap.right) || !std::isfinite(overlap.top)
        || !std::isfinite(overlap.bottom))
        return false;
    // Samples the centre of each unit square that the overlap reaches: columns from -0.3 to 1.2
    // are tested at -0.5, 0.5 and 1.5.
    for (double row = std::floor(overlap.top); row < std::ceil(overlap.bottom); ++row) {
        for (double column = std::floor(overlap.left); column < std::ceil(overlap.right); ++column) {
            if (containsPoint(sprite, column + 0.5, row + 0.5) && containsPoint(other, column + 0.5, row + 0.5))
                return true;
        }
    }
    return false;
}

bool touchingEdge(MiralenSprite &sprite)
{
    const MiralenRect bounds = spriteBounds(sprite);
    return bounds.left < -240 || bounds.right > 240 || bounds.top < -180 || bounds.bottom > 180;
}

int costumeIndexFor(const MiralenSprite &sprite, const MiralenValue &value)
{
    const core::Json &costumes = sprite.target().costumes();
    const QString name = value.text();
    // Names go first, so a costume called "2" wins over the second position.
    for (size_t i = 0; i < costumes.size(); ++i) {
        if (MiralenValue::fromJson(core::jsonMember(costumes[i], "name")).text() == name)
            return int(i);
    }
    const qint64 count = qint64(costumes.size());
    if (count == 0)
        throw ModuloByZeroError(QStringLiteral("游戏角色“%1”没有造型可以切换").arg(sprite.name()));
    const qint64 position = truncatedInteger(number(value), "造型编号");
    // position - 1 without overflowing at the lowest integer.
    qint64 index = (position % count - 1) % count;
    if (index < 0)
        index += count;
    return int(index);
}

QString displayedText(const MiralenSprite &sprite, double time)
{
    if (sprite.textAnimation != u"type")
        return sprite.text;
    // Fifteen characters a second, the first one at once: after 0.5 s, floor(7.5) + 1 = 8 are
    // shown. Before textStart the result is 0.
    const double shown = std::max(0.0, std::floor((time - sprite.textStart) * 15) + 1);
    return sprite.text.left(qsizetype(std::min(double(sprite.text.size()), shown)));
}

bool isTextShaking(const MiralenSprite &sprite, double time)
{
    return sprite.textAnimation == u"shake" && sprite.textStart <= time && time < sprite.textStart + 0.5;
}

void rebuildDrawOrder(std::vector<MiralenSpritePtr> &order, const std::vector<MiralenSpritePtr> &sprites)
{
    order.clear();
    for (const auto &sprite : sprites) {
        if (!sprite->isStage() && !sprite->deleted)
            order.push_back(sprite);
    }
    std::stable_sort(order.begin(), order.end(), [](const auto &a, const auto &b) { return a->layer < b->layer; });
    // Replaces equal or gapped layers with consecutive ones, so the next stable sort keeps this
    // order.
    renumberLayers(order);
}

void renumberLayers(std::vector<MiralenSpritePtr> &order)
{
    for (size_t i = 0; i < order.size(); ++i)
        order[i]->layer = int(i + 1);
}

int drawPosition(const std::vector<MiralenSpritePtr> &order, const MiralenSprite &sprite)
{
    for (size_t i = 0; i < order.size(); ++i) {
        if (order[i].get() == &sprite)
            return int(i);
    }
    return -1;
}

void moveLayer(std::vector<MiralenSpritePtr> &order, const MiralenSprite &sprite, qint64 index)
{
    const int position = drawPosition(order, sprite);
    if (position < 0)
        return;
    // Holds a reference of its own, so the sprite outlives the erase.
    MiralenSpritePtr moved = order[position];
    order.erase(order.begin() + position);
    // Clamped against the size after removal: among 4 sprites, index 9 becomes 3, the front.
    const qint64 target = std::clamp<qint64>(index, 0, qint64(order.size()));
    order.insert(order.begin() + target, std::move(moved));
    renumberLayers(order);
}

} // namespace games
