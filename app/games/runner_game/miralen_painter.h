#pragma once

#include "games/runner_game/miralen_assets.h"

#include <QFont>
#include <QList>
#include <QSizeF>
#include <QStringList>

#include <functional>
#include <memory>

class QPainter;

namespace games {

class MiralenRuntime;
class MiralenSprite;
struct MiralenCostume;

// The seven floats the effect program takes, in its order.
struct MiralenEffectUniforms
{
    double width = 0;
    double height = 0;
    double offsetX = 0;
    double offsetY = 0;
    double colour = 0;     // 0..1 of a hue turn
    double brightness = 0; // -1..1
    double alpha = 1;
};

// 1 − ghost / 100 with the ghost effect clamped to 0..100.
double miralenSpriteAlpha(const MiralenSprite &sprite);
MiralenEffectUniforms miralenEffectUniforms(const MiralenSprite &sprite, const QImage &image, const MiralenCostume &costume);
// The costume with the colour and brightness of the uniforms applied (alpha is left to the
// painter's opacity); the image itself when both are 0.
QImage miralenEffectImage(const QImage &image, const MiralenEffectUniforms &uniforms);

// A sprite's text as the overlay lays it out in the sprite's scaled space.
struct MiralenTextLayout
{
    QFont font;
    double widthLimit = 0;
    double width = 0; // the widest line
    QStringList lines;
    QList<double> lineWidths;
    double ascent = 0;
    double lineHeight = 0;
};
MiralenTextLayout layoutMiralenText(const MiralenSprite &sprite, double clock, double scaleX);

// Draws a runtime's current state onto the 480 × 360 stage at any size.
class MiralenPainter
{
public:
    using EffectObserver = std::function<void(const MiralenSprite &, const MiralenEffectUniforms &)>;

    MiralenPainter(const MiralenRuntime *runtime, std::shared_ptr<const MiralenAssets> assets);

    void paint(QPainter &painter, const QSizeF &size) const;
    // Only a painter over another runtime or other assets needs a new picture.
    bool shouldRepaint(const MiralenPainter &previous) const;
    // Sees every sprite drawn through the effect program.
    void setEffectObserver(EffectObserver observer) { m_effectObserver = std::move(observer); }

private:
    void paintSprite(QPainter &painter, const MiralenSprite &sprite) const;
    void paintText(QPainter &painter, const MiralenSprite &sprite, double alpha) const;

    const MiralenRuntime *m_runtime;
    std::shared_ptr<const MiralenAssets> m_assets;
    EffectObserver m_effectObserver;
};

} // namespace games
