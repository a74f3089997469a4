/*
 * Paints the runtime's sprites in stage coordinates that the painter's transform stretches to the
 * requested size. paint clears the stage to white, then sends the stage sprite and the draw order,
 * back to front, through paintSprite, which sets up position, turn and scale and draws either text
 * or a costume image. Colour effects are computed on the CPU into a new image, while ghosting goes
 * through opacity or the text colour's alpha. The runtime is held by plain pointer and must
 * outlive the painter.
 */
#include "games/runner_game/miralen_painter.h"

#include "games/runner_game/miralen_geometry.h"
#include "games/runner_game/miralen_runtime.h"

#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace games {

namespace {

constexpr double kStageWidth = 480;
constexpr double kStageHeight = 360;
constexpr double kTextSize = 24;
const QString kPixelFontName = QStringLiteral("HYPixel11pxU-2");

double effect(const MiralenSprite &sprite, const QString &name)
{
    // An effect that was never set counts as 0.
    const auto found = sprite.effects.find(name);
    return found == sprite.effects.end() ? 0 : found->second;
}

// "#rrggbb" (any hex, low 24 bits); a colour that is not hex falls back to the default ink.
QColor textColour(QString text, double alpha)
{
    const qsizetype hash = text.indexOf(u'#');
    // Only the first hash sign goes; a second one makes the parse fail and selects the default
    // ink.
    if (hash >= 0)
        text.remove(hash, 1);
    bool ok = false;
    const qulonglong value = text.toULongLong(&ok, 16);
    QColor colour = ok ? QColor::fromRgb(QRgb(value & 0xFFFFFF)) : QColor(0x57, 0x5e, 0x75);
    colour.setAlphaF(float(alpha));
    return colour;
}

} // namespace

double miralenSpriteAlpha(const MiralenSprite &sprite)
{
    return 1 - std::clamp(effect(sprite, QStringLiteral("ghost")), 0.0, 100.0) / 100;
}

MiralenEffectUniforms miralenEffectUniforms(const MiralenSprite &sprite, const QImage &image, const MiralenCostume &costume)
{
    MiralenEffectUniforms uniforms;
    uniforms.width = image.width();
    uniforms.height = image.height();
    // Placing the image at minus the centre puts the costume's turning point at the sprite's
    // origin.
    uniforms.offsetX = -costume.centerX;
    uniforms.offsetY = -costume.centerY;
    // fmod keeps the sign of its input, so negative values are shifted up: -50 becomes 150, which
    // is 0.75 of a turn.
    const double colour = std::fmod(effect(sprite, QStringLiteral("color")), 200.0);
    uniforms.colour = (colour < 0 ? colour + 200 : colour) / 200;
    uniforms.brightness = std::clamp(effect(sprite, QStringLiteral("brightness")), -100.0, 100.0) / 100;
    uniforms.alpha = miralenSpriteAlpha(sprite);
    return uniforms;
}

QImage miralenEffectImage(const QImage &image, const MiralenEffectUniforms &uniforms)
{
    if (uniforms.colour == 0 && uniforms.brightness == 0)
        return image;
    // The program's hue turn about the grey axis and the brightness offset, as one matrix.
    const double angle = uniforms.colour * 2 * std::numbers::pi;
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    // Each matrix row sums to c + 3k = 1, so greys keep their value. At a third of a turn c is
    // -0.5 and k and r are both 0.5, which moves red entirely into green.
    const double k = (1 - c) / 3;
    const double r = std::sqrt(1.0 / 3) * s;
    const double m[3][3] = {{c + k, k - r, k + r}, {k + r, c + k, k - r}, {k - r, k + r, c + k}};
    const double offset = uniforms.brightness * 255;
    // ARGB32 stores colours not multiplied by alpha, so the matrix works on the real colours of
    // half-transparent pixels. Writing through scanLine detaches the data, leaving the caller's
    // image unchanged.
    QImage out = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const QRgb pixel = line[x];
            if (qAlpha(pixel) == 0)
                continue;
            const double in[3] = {double(qRed(pixel)), double(qGreen(pixel)), double(qBlue(pixel))};
            int channel[3];
            for (int i = 0; i < 3; ++i)
                channel[i] = int(std::lround(std::clamp(m[i][0] * in[0] + m[i][1] * in[1] + m[i][2] * in[2] + offset, 0.0, 255.0)));
            line[x] = qRgba(channel[0], channel[1], channel[2], qAlpha(pixel));
        }
    }
    return out;
}

MiralenTextLayout layoutMiralenText(const MiralenSprite &sprite, double clock, double scaleX)
{
    MiralenTextLayout result;
    if (sprite.textFont.contains(kPixelFontName))
        result.font = QFont(kMiralenPixelFamily);
    result.font.setPixelSize(int(kTextSize));
    // The text is drawn under the sprite's scale, so the limit is divided by it: a textWidth of
    // 100 at scale 2 wraps at 50. The absolute value handles mirrored sprites, and the floor of
    // 0.001 avoids dividing by zero.
    result.widthLimit = sprite.textWidth / std::max(std::abs(scaleX), 0.001);
    // Lays out just the part typed so far, so centring and wrapping can shift while the text
    // appears.
    const QString text = displayedText(sprite, clock);
    QTextLayout layout(text, result.font);
    QTextOption option(Qt::AlignHCenter);
    option.setTextDirection(Qt::LeftToRight);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(result.widthLimit);
        // The first line's metrics stand for the whole block, and paintText spaces the lines by
        // this height.
        if (result.lines.isEmpty()) {
            result.ascent = line.ascent();
            result.lineHeight = line.height();
        }
        // Trimming drops the blank left at a wrap point.
        result.lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
        result.lineWidths.append(line.naturalTextWidth());
        result.width = std::max(result.width, line.naturalTextWidth());
    }
    layout.endLayout();
    return result;
}

MiralenPainter::MiralenPainter(const MiralenRuntime *runtime, std::shared_ptr<const MiralenAssets> assets)
    : m_runtime(runtime), m_assets(std::move(assets))
{
}

bool MiralenPainter::shouldRepaint(const MiralenPainter &previous) const
{
    // Compares identities, not state: a sprite that moved within the same runtime does not show up
    // here, so repaints for a new frame must be requested elsewhere.
    return previous.m_runtime != m_runtime || previous.m_assets != m_assets;
}

void MiralenPainter::paint(QPainter &painter, const QSizeF &size) const
{
    painter.save();
    painter.scale(size.width() / kStageWidth, size.height() / kStageHeight);
    const QRectF stage(0, 0, kStageWidth, kStageHeight);
    // Within any clip the caller set (the page's round corners).
    painter.setClipRect(stage, painter.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
    // Source mode replaces what lies underneath, including its alpha. Sprites need SourceOver
    // again so that their transparent pixels let the stage through.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(stage, Qt::white);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // paintSprite and paintText use both pointers without checking them, so this test has to come
    // first.
    if (m_runtime && m_assets && !m_assets->isDisposed()) {
        if (MiralenSprite *stageSprite = m_runtime->findStage())
            paintSprite(painter, *stageSprite);
        for (const MiralenSpritePtr &sprite : m_runtime->drawOrder())
            paintSprite(painter, *sprite);
    }
    painter.restore();
}

void MiralenPainter::paintSprite(QPainter &painter, const MiralenSprite &sprite) const
{
    if (!sprite.visible || sprite.deleted)
        return;
    const double alpha = miralenSpriteAlpha(sprite);
    if (alpha <= 0)
        return;
    painter.save();
    // The stage has its origin in the centre with y upward, the painter at the top left with y
    // downward: (100, 50) lands on (340, 130).
    painter.translate(sprite.x + kStageWidth / 2, kStageHeight / 2 - sprite.y);
    // Turning before scaling keeps the stretch along the costume's own axes. QPainter turns
    // clockwise in degrees, so spriteAngle's radians are not used.
    if (sprite.rotationStyle == u"all around")
        painter.rotate(sprite.direction - 90);
    painter.scale(spriteScaleX(sprite), spriteScaleY(sprite));
    // Text takes the place of the costume; a sprite with text draws no image.
    if (!sprite.text.isEmpty()) {
        paintText(painter, sprite, alpha);
    } else if (sprite.target().costumeCount() > 0) {
        const MiralenCostume &costume = sprite.currentCostume();
        const QString file = core::jsonScalarText(core::jsonMember(*costume.record, "file"));
        const auto image = m_assets->images().constFind(file);
        if (image != m_assets->images().cend()) {
            // A costume with resolution 2 has two pixels per stage unit and is halved here.
            const double resolution = costume.resolution == 0 ? 1 : costume.resolution;
            painter.scale(1 / resolution, 1 / resolution);
            const QPointF corner(-costume.centerX, -costume.centerY);
            // Tests for entries, not values: an effect set back to 0 but still in the map takes
            // the other branch. Without entries there is no ghost effect, so opacity can stay as
            // it is.
            if (sprite.effects.empty()) {
                painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
                painter.drawImage(corner, *image);
            } else {
                const MiralenEffectUniforms uniforms = miralenEffectUniforms(sprite, *image, costume);
                if (m_effectObserver)
                    m_effectObserver(sprite, uniforms);
                // Multiplied, so an opacity set by the caller still counts.
                painter.setOpacity(painter.opacity() * uniforms.alpha);
                painter.drawImage(QPointF(uniforms.offsetX, uniforms.offsetY), miralenEffectImage(*image, uniforms));
            }
        }
    }
    painter.restore();
}

void MiralenPainter::paintText(QPainter &painter, const MiralenSprite &sprite, double alpha) const
{
    const double clock = m_runtime->clock();
    const MiralenTextLayout layout = layoutMiralenText(sprite, clock, spriteScaleX(sprite));
    // A textShake of 40 swings up to 2 units each way. The offset depends on the clock alone, so
    // painting the same moment twice gives the same picture.
    if (isTextShaking(sprite, clock) && sprite.textShake > 0)
        painter.translate(std::sin(97 * clock) * sprite.textShake / 20, std::cos(83 * clock) * sprite.textShake / 20);
    // The first baseline at a tenth of the font size; no lines means a baseline at 0.
    const double firstBaseline = layout.lines.isEmpty() ? 0 : kTextSize / 10;
    painter.setFont(layout.font);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    const auto drawLines = [&](QPointF shift) {
        for (qsizetype i = 0; i < layout.lines.size(); ++i) {
            // Centres each line around x = 0: in a block 100 wide, a line of 60 starts at -50 + 20
            // = -30.
            const double x = -layout.width / 2 + (layout.width - layout.lineWidths[i]) / 2;
            painter.drawText(QPointF(x, firstBaseline + i * layout.lineHeight) + shift, layout.lines[i]);
        }
    };
    if (sprite.textOutlineWidth > 0) {
        // The outline as the text drawn around itself: the glyph cache serves every copy, where
        // stroking the glyph outlines costs a path per frame.
        painter.setPen(textColour(sprite.textOutlineColor, alpha));
        // Copies sit 45 degrees apart at half the outline width. The fill comes last and covers
        // their inner halves.
        const double reach = sprite.textOutlineWidth / 2;
        for (int step = 0; step < 8; ++step) {
            const double angle = step * std::numbers::pi / 4;
            drawLines(QPointF(std::cos(angle) * reach, std::sin(angle) * reach));
        }
    }
    painter.setPen(textColour(sprite.textColor, alpha));
    drawLines({});
}

} // namespace games
