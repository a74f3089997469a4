/*
 * Paints a small stage into an image and checks single pixels, so that position, turning,
 * mirroring, effects and text are judged by what ends up on the picture. makePaintedStage builds
 * one sprite, hero, with the costume from quarters(); a test then changes the live sprite and
 * calls paint(), which uses a new MiralenPainter each time. An effect observer passed to paint()
 * hands out the values computed for the effect step. The effect image, the text layout and
 * shouldRepaint are also tested directly, without painting a stage.
 */
#include "games/runner_game/miralen_painter.h"
#include "games/runner_game/miralen_runtime.h"
#include "project_builder.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <optional>

using namespace runner_test;
using games::MiralenAssets;
using games::MiralenEffectUniforms;
using games::MiralenPainter;

namespace {

// 20 × 20 in four coloured quarters, so a turn or a mirror shows in which corner lands where.
QImage quarters()
{
    // A new QImage has undefined pixels, so the four rectangles together must cover the whole 20 ×
    // 20 area.
    QImage image(20, 20, QImage::Format_ARGB32);
    QPainter painter(&image);
    painter.fillRect(0, 0, 10, 10, Qt::red);
    painter.fillRect(10, 0, 10, 10, Qt::blue);
    painter.fillRect(0, 10, 10, 10, Qt::green);
    painter.fillRect(10, 10, 10, 10, Qt::yellow);
    return image;
}

struct PaintedStage
{
    std::shared_ptr<MiralenAssets> assets;
    std::unique_ptr<games::MiralenRuntime> runtime;
    // The method is const but gives out a changeable sprite, because the runtime is held by
    // pointer. Tests can therefore alter the sprite of a const PaintedStage.
    games::MiralenSprite &sprite() const { return spriteNamed(*runtime, QStringLiteral("hero")); }

    QImage paint(QSize size = {480, 360}, MiralenPainter::EffectObserver observer = {}) const
    {
        QImage image(size, QImage::Format_ARGB32);
        // Black underneath, so that white in the result can only come from the painter filling the
        // stage.
        image.fill(Qt::black);
        QPainter painter(&image);
        MiralenPainter stagePainter(runtime.get(), assets);
        stagePainter.setEffectObserver(std::move(observer));
        stagePainter.paint(painter, QSizeF(size));
        return image;
    }
};

PaintedStage makePaintedStage(double x = 0, double y = 0)
{
    ProjectBuilder project;
    // The rotation centre is the middle of the image, so x and y give the point where the four
    // colours meet. The file name must equal the key in the image table below.
    project.sprite("hero")
        .costume(Json{{"name", "q"}, {"file", "quarters.png"}, {"rotationCenterX", 10}, {"rotationCenterY", 10},
                      {"imageWidth", 20}, {"imageHeight", 20}})
        .set("x", x)
        .set("y", y);
    PaintedStage stage;
    stage.assets = std::make_shared<MiralenAssets>(project.json(), QByteArray(),
                                                   QHash<QString, QImage>{{QStringLiteral("quarters.png"), quarters()}},
                                                   nullptr);
    stage.runtime = stage.assets->runtime();
    return stage;
}

QColor pixelAt(const QImage &image, int x, int y)
{
    return image.pixelColor(x, y);
}

// Only an exact match counts: red that is blended with the white background is a different colour
// here.
bool paintsColour(const QImage &image, QColor colour)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y) == colour)
                return true;
        }
    }
    return false;
}

// The smallest rectangle around the pixels that are not pure white, soft letter edges included, or
// no value when the image is blank. The box starts out null, and joining a null rectangle with a
// pixel gives just that pixel.
std::optional<QRect> inkedBox(const QImage &image)
{
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != qRgb(255, 255, 255))
                box |= QRect(x, y, 1, 1);
        }
    }
    return box.isNull() ? std::nullopt : std::optional(box);
}

} // namespace

TEST(RunnerPainter, FillsTheStageWhiteAndMapsStagePointsDownwards)
{
    const PaintedStage stage = makePaintedStage(100, 50);
    const QImage image = stage.paint();
    EXPECT_EQ(pixelAt(image, 5, 5), QColor(Qt::white));
    // The centre (100, 50) lies at (340, 130): red above-left of it, yellow below-right.
    EXPECT_EQ(pixelAt(image, 335, 125), QColor(Qt::red));
    EXPECT_EQ(pixelAt(image, 344, 134), QColor(Qt::yellow));

    // At twice the size the centre moves to (680, 260) and each quarter is 20 pixels wide, so the
    // probes lie 10 pixels from the centre.
    const QImage doubled = stage.paint({960, 720});
    EXPECT_EQ(pixelAt(doubled, 670, 250), QColor(Qt::red));
    EXPECT_EQ(pixelAt(doubled, 690, 270), QColor(Qt::yellow));
    EXPECT_EQ(pixelAt(doubled, 10, 710), QColor(Qt::white));
}

TEST(RunnerPainter, TurnsOnlyAllAroundAndMirrorsLeftRight)
{
    struct Case
    {
        const char *style;
        double direction;
        // Three corners are enough to tell a turn from a mirror. For a quarter turn clockwise, the
        // green lower left corner comes to the upper left and red moves to the upper right.
        Qt::GlobalColor topLeft, topRight, bottomLeft;
    };
    const Case cases[] = {
        {"left-right", -90, Qt::blue, Qt::red, Qt::yellow}, // mirrored, upright
        {"left-right", 90, Qt::red, Qt::blue, Qt::green},
        {"don't rotate", -90, Qt::red, Qt::blue, Qt::green},
        {"don't rotate", 45, Qt::red, Qt::blue, Qt::green},
        {"all around", 270, Qt::yellow, Qt::green, Qt::blue}, // half a turn
        {"all around", 180, Qt::green, Qt::red, Qt::yellow},  // a quarter clockwise
    };
    for (const Case &c : cases) {
        const PaintedStage stage = makePaintedStage();
        stage.sprite().rotationStyle = QString::fromLatin1(c.style);
        stage.sprite().direction = c.direction;
        const QImage image = stage.paint();
        SCOPED_TRACE(std::string(c.style) + " " + std::to_string(c.direction));
        // The sprite is centred at (240, 180), so each probe lies 5 pixels from the centre, in the
        // middle of its quarter.
        EXPECT_EQ(pixelAt(image, 235, 175), QColor(c.topLeft));
        EXPECT_EQ(pixelAt(image, 245, 175), QColor(c.topRight));
        EXPECT_EQ(pixelAt(image, 235, 185), QColor(c.bottomLeft));
    }
}

TEST(RunnerPainter, GhostHidesAtOneHundredAndCountsNegativeAsNothing)
{
    PaintedStage stage = makePaintedStage();
    stage.sprite().effects[QStringLiteral("ghost")] = 100;
    EXPECT_FALSE(paintsColour(stage.paint(), Qt::red));
    stage.sprite().effects[QStringLiteral("ghost")] = 150;
    EXPECT_FALSE(paintsColour(stage.paint(), Qt::red));

    stage.sprite().effects[QStringLiteral("ghost")] = -5;
    // Stays empty unless the observer is called, so it has to be checked before its values are
    // read.
    std::optional<MiralenEffectUniforms> seen;
    const QImage image = stage.paint({480, 360}, [&](const auto &, const MiralenEffectUniforms &u) { seen = u; });
    EXPECT_EQ(pixelAt(image, 235, 175), QColor(Qt::red));
    ASSERT_TRUE(seen);
    EXPECT_DOUBLE_EQ(seen->alpha, 1);

    stage.sprite().effects[QStringLiteral("ghost")] = 50;
    const QColor half = pixelAt(stage.paint(), 235, 175);
    // Half transparent red over white keeps red at 255, while green and blue rise to about 128.
    EXPECT_NEAR(half.red(), 255, 1);
    EXPECT_NEAR(half.green(), 128, 2);
}

TEST(RunnerPainter, EffectUniformsAndTheEffectPath)
{
    struct Case
    {
        std::map<QString, double> effects;
        double colour, brightness, alpha;
    };
    // Colour is divided by 200 and wrapped into one turn: -50 gives -0.25 and so 0.75, and 250
    // gives 1.25 and so 0.25. Brightness is divided by 100 and held between -1 and 1. An effect
    // that has no value of its own here, such as whirl, leaves all three neutral but still goes
    // through the effect path.
    const Case cases[] = {
        {{{QStringLiteral("color"), -50}}, 0.75, 0, 1},
        {{{QStringLiteral("color"), 250}}, 0.25, 0, 1},
        {{{QStringLiteral("brightness"), 300}}, 0, 1, 1},
        {{{QStringLiteral("brightness"), -300}}, 0, -1, 1},
        {{{QStringLiteral("ghost"), 0}}, 0, 0, 1}, // a lone ghost of 0 still takes the effect path
        {{{QStringLiteral("whirl"), 30}}, 0, 0, 1},
    };
    for (const Case &c : cases) {
        PaintedStage stage = makePaintedStage();
        stage.sprite().effects = c.effects;
        std::optional<MiralenEffectUniforms> seen;
        const QImage image = stage.paint({480, 360}, [&](const auto &, const MiralenEffectUniforms &u) { seen = u; });
        SCOPED_TRACE(c.effects.begin()->first.toStdString());
        ASSERT_TRUE(seen);
        EXPECT_DOUBLE_EQ(seen->colour, c.colour);
        EXPECT_DOUBLE_EQ(seen->brightness, c.brightness);
        EXPECT_DOUBLE_EQ(seen->alpha, c.alpha);
        EXPECT_EQ(seen->width, 20);
        // The offsets put the upper left corner of the image 10 units left of and above the
        // sprite's centre.
        EXPECT_EQ(seen->offsetX, -10);
        EXPECT_EQ(seen->offsetY, -10);
    }
    // With no effects set at all, the sprite is drawn without the effect step and the observer
    // stays silent.
    PaintedStage plain = makePaintedStage();
    bool used = false;
    plain.paint({480, 360}, [&](const auto &, const auto &) { used = true; });
    EXPECT_FALSE(used);
}

TEST(RunnerPainter, ColourTurnsTheHueAndBrightnessLightens)
{
    QImage red(2, 2, QImage::Format_ARGB32);
    red.fill(Qt::red);
    MiralenEffectUniforms turn;
    // Hue is measured in whole turns: a third is 120 degrees, the distance from red to green.
    turn.colour = 1.0 / 3; // a third of the circle: red becomes green
    const QColor turned = games::miralenEffectImage(red, turn).pixelColor(0, 0);
    EXPECT_NEAR(turned.red(), 0, 1);
    EXPECT_NEAR(turned.green(), 255, 1);
    EXPECT_NEAR(turned.blue(), 0, 1);

    // Values that are not set must be neutral, since the results below are expected to be pure,
    // opaque white and black.
    MiralenEffectUniforms bright;
    bright.brightness = 1;
    EXPECT_EQ(games::miralenEffectImage(red, bright).pixelColor(1, 1), QColor(Qt::white));
    bright.brightness = -1;
    EXPECT_EQ(games::miralenEffectImage(red, bright).pixelColor(1, 1), QColor(Qt::black));
}

TEST(RunnerPainter, TextReplacesTheCostumeAndShakes)
{
    PaintedStage stage = makePaintedStage();
    stage.sprite().text = QStringLiteral("HELLO");
    stage.sprite().textColor = QStringLiteral("#0000ff");
    const QImage still = stage.paint();
    EXPECT_FALSE(paintsColour(still, Qt::red));
    const auto stillBox = inkedBox(still);
    ASSERT_TRUE(stillBox);
    // The text lies on both sides of x = 240, the sprite's position, instead of starting there.
    EXPECT_LT(stillBox->left(), 240);
    EXPECT_GT(stillBox->right(), 240);

    // At clock 0 the shake moves the text by (sin 0, cos 0) × 40 / 20 = (0, 2).
    stage.sprite().textAnimation = QStringLiteral("shake");
    // The image has the size of the stage, so one unit is one pixel and the whole text moves down
    // by exactly 2 pixels.
    stage.sprite().textShake = 40;
    const auto shakenBox = inkedBox(stage.paint());
    ASSERT_TRUE(shakenBox);
    EXPECT_EQ(shakenBox->top(), stillBox->top() + 2);
    EXPECT_EQ(shakenBox->left(), stillBox->left());
}

TEST(RunnerPainter, TextWrapsAtItsWidthInStageUnitsWhateverTheScale)
{
    PaintedStage stage = makePaintedStage();
    games::MiralenSprite &sprite = stage.sprite();
    sprite.text = QStringLiteral("one two three four five six seven eight nine ten eleven twelve thirteen");
    sprite.textWidth = 480;
    const games::MiralenTextLayout wide = games::layoutMiralenText(sprite, 0, 1);
    const games::MiralenTextLayout scaled = games::layoutMiralenText(sprite, 0, 2);
    // The limit is the text width divided by the scale, 480 / 2 = 240, because the lines are
    // enlarged again when drawn. A scale of 0 is raised to 0.001, which keeps the division finite.
    EXPECT_DOUBLE_EQ(wide.widthLimit, 480);
    EXPECT_DOUBLE_EQ(scaled.widthLimit, 240);
    EXPECT_GT(scaled.lines.size(), wide.lines.size());
    for (double width : scaled.lineWidths)
        EXPECT_LE(width, 240);
    EXPECT_GT(scaled.width, 120); // filled, not broken word by word
    EXPECT_DOUBLE_EQ(games::layoutMiralenText(sprite, 0, 0).widthLimit, 480 / 0.001);
}

TEST(RunnerPainter, RepaintsOnlyForAnotherRuntimeOrOtherAssets)
{
    // Both stages are built alike, so the results below show that a different object asks for a
    // repaint even when its content is the same.
    const PaintedStage first = makePaintedStage();
    const PaintedStage second = makePaintedStage();
    const MiralenPainter a(first.runtime.get(), first.assets);
    EXPECT_FALSE(MiralenPainter(first.runtime.get(), first.assets).shouldRepaint(a));
    EXPECT_TRUE(MiralenPainter(second.runtime.get(), first.assets).shouldRepaint(a));
    EXPECT_TRUE(MiralenPainter(first.runtime.get(), second.assets).shouldRepaint(a));
}
