// The frame drawer over the shipped models against pictures that tools/puppet/preview_puppet.py
// draws of the same models: a second reader of the rig and a second renderer, written apart.
// The preview samples the nearest texel and covers a pixel when its centre lies on an edge;
// the canvas samples bilinearly under the top-left rule. So every pixel inside a flat area of
// either picture must lie, channel by channel, within the range of the other picture's pixels
// around it (give or take a small tolerance). A missing drawable, a wrong colour, blend or mask
// changes whole areas and fails.

#include "canvas_model_files.h"
#include "live2d_stage/painter/frame_drawer.h"
#include "painted_image.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace live2d_stage;
using namespace live2d_stage_test;

namespace {

struct Mismatches
{
    int count = 0;
    std::string first;
};

int channelOf(QRgb rgb, int channel)
{
    return channel == 0 ? qRed(rgb) : channel == 1 ? qGreen(rgb) : qBlue(rgb);
}

// The lowest and highest value of one channel over the 3 x 3 pixels around (x, y).
std::pair<int, int> rangeAround(const QImage &image, int x, int y, int channel)
{
    int low = 255, high = 0;
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            const int value = channelOf(image.pixel(std::clamp(x + dx, 0, image.width() - 1),
                                                    std::clamp(y + dy, 0, image.height() - 1)),
                                        channel);
            low = std::min(low, value);
            high = std::max(high, value);
        }
    }
    return {low, high};
}

// Pixels inside a flat area of a (its neighbours within tolerance of each other) whose colour
// lies outside the range of b's pixels around them. Edges of a are left out: there the two
// samplings differ, and bilinear filtering reaches into the next cell of an atlas.
Mismatches outsideTheOther(const QImage &a, const QImage &b, int tolerance)
{
    Mismatches found;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            bool flat = true, inside = true;
            for (int channel = 0; channel < 3; ++channel) {
                const auto [lowA, highA] = rangeAround(a, x, y, channel);
                flat = flat && highA - lowA <= tolerance;
                const auto [lowB, highB] = rangeAround(b, x, y, channel);
                const int value = channelOf(a.pixel(x, y), channel);
                inside = inside && value >= lowB - tolerance && value <= highB + tolerance;
            }
            if (flat && !inside && found.count++ == 0) {
                found.first = "at " + std::to_string(x) + ", " + std::to_string(y) + ": "
                              + QColor(a.pixel(x, y)).name().toStdString() + " against "
                              + QColor(b.pixel(x, y)).name().toStdString();
            }
        }
    }
    return found;
}

int paintedCount(const QImage &image)
{
    int painted = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            painted += image.pixel(x, y) != qRgb(255, 255, 255) ? 1 : 0;
    }
    return painted;
}

} // namespace

TEST(GoldenFrames, TheShippedModelsAsThePreviewDrawsThem)
{
    const struct
    {
        const char *golden;
        QString model3;
        int size;
        ParameterValues pose;
    } cases[] = {
        // Masks, inverted masks, additive and multiplicative blending, multiply and screen colours.
        {"fixture.png", QStringLiteral("live2d/fixture/fixture.model3.json"), 120, {{QStringLiteral("ParamOrder"), 0}}},
        // The same with two drawables' order swapped by a parameter.
        {"fixture_swapped.png", QStringLiteral("live2d/fixture/fixture.model3.json"), 120,
         {{QStringLiteral("ParamOrder"), 1}}},
        {"character.png", QStringLiteral("live2d/character.model3.json"), 160, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.golden);
        const QImage golden = QImage(QStringLiteral(ORVESSA_GOLDEN_DIR "/") + QLatin1String(c.golden))
                                  .convertToFormat(QImage::Format_RGB32);
        ASSERT_FALSE(golden.isNull());
        auto model = loadCanvasModel(c.model3);
        model->setStudioDrives(true);
        model->setParameters(c.pose);
        model->tick(0, 0, 0);
        model->measureBounds();
        FrameDrawer drawer(*model);
        const QSizeF size(c.size, c.size);
        const QImage drawn = paintedPieces(drawer.drawFrame(size, 1, 0), size, 1, Qt::white).convertToFormat(QImage::Format_RGB32);
        if (const char *dump = std::getenv("ORVESSA_DUMP_GOLDEN"))
            drawn.save(QString::fromUtf8(dump) + QStringLiteral("/drawn-") + QLatin1String(c.golden));

        const Mismatches ours = outsideTheOther(drawn, golden, 6);
        const Mismatches theirs = outsideTheOther(golden, drawn, 6);
        EXPECT_EQ(ours.count, 0) << ours.first;
        EXPECT_EQ(theirs.count, 0) << theirs.first;
        const int painted = paintedCount(golden);
        EXPECT_GT(painted, c.size * c.size / 10);
        EXPECT_NEAR(paintedCount(drawn), painted, painted / 20);
    }
}
