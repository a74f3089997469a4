/*
 * Records draw lists and replays them in software, then compares single pixels with values worked
 * out by hand. A list is either replayed onto an image that already has content, which shows how
 * draws and layers blend with it, or rasterized into a new image. The tests cover blending,
 * clipping under a transform, and the moment at which a tint's values are taken.
 */
#include "canvas_model_files.h"
#include "live2d_stage/canvas/soft_canvas.h"
#include "painted_image.h"
#include "synthetic_model.h"

#include <gtest/gtest.h>

using namespace live2d_stage;
using namespace live2d_stage_test;

namespace {

QImage filled(int side, const QColor &colour)
{
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return image;
}

// A square over (x0, y0)-(x1, y1) in canvas units, the whole texture across it.
VertexObjectPtr square(double x0, double y0, double x1, double y1, const ImageShader &texture)
{
    // Texture coordinates are in texels, not 0 to 1, so they come from the texture's own size. The
    // corners run around the square and the indices split it into two triangles along one
    // diagonal.
    const float w = float(texture.width()), h = float(texture.height());
    return std::make_shared<const VertexObject>(VertexObject{
        {float(x0), float(y0), float(x1), float(y0), float(x1), float(y1), float(x0), float(y1)},
        {0, 0, w, 0, w, h, 0, h},
        {0, 1, 2, 0, 2, 3}});
}

Paint paintOf(const QColor &texel, BlendMode mode = BlendMode::SourceOver)
{
    Paint paint;
    paint.blendMode = mode;
    paint.shader = std::make_shared<const ImageShader>(solidTexture(texel));
    return paint;
}

} // namespace

TEST(SoftCanvas, DrawsAndCompositesLayersByTheirBlendModes)
{
    const QColor ground(100, 150, 200);
    // The expected pixels are premultiplied. Over the ground (100, 150, 200), plus gives red 200 +
    // 100, held at 255, and multiply gives 200 * 100 / 255 = 78. Destination-in scales the ground
    // by the layer's alpha, 100 * 64 / 255 = 25, and destination-out by what remains, 100 * 191 /
    // 255 = 75.
    struct Case
    {
        const char *name;
        // Tells where the mode applies: when the layer is composited, with a plain source-over
        // draw inside it, or directly on the draw.
        bool asLayer;
        BlendMode mode;
        QColor texel;
        Pixel inside;
    } cases[] = {
        {"source-over draw", false, BlendMode::SourceOver, QColor(200, 100, 50), {200, 100, 50, 255}},
        {"plus draw", false, BlendMode::Plus, QColor(200, 100, 50), {255, 250, 250, 255}},
        {"multiply draw", false, BlendMode::Multiply, QColor(200, 100, 50), {78, 59, 39, 255}},
        {"source-over layer", true, BlendMode::SourceOver, QColor(200, 100, 50), {200, 100, 50, 255}},
        {"plus layer", true, BlendMode::Plus, QColor(200, 100, 50), {255, 250, 250, 255}},
        {"multiply layer", true, BlendMode::Multiply, QColor(200, 100, 50), {78, 59, 39, 255}},
        {"destination-in layer", true, BlendMode::DestinationIn, QColor(0, 0, 0, 64), {25, 38, 50, 64}},
        {"destination-out layer", true, BlendMode::DestinationOut, QColor(0, 0, 0, 64), {75, 112, 150, 191}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DrawList list;
        const Paint paint = paintOf(c.texel, c.asLayer ? BlendMode::SourceOver : c.mode);
        if (c.asLayer)
            list.saveLayer(QRectF(2, 2, 4, 4), c.mode);
        // The draw reaches past the layer's bounds; the layer keeps only what lies inside them.
        list.drawVertices(square(c.asLayer ? 1 : 2, 2, 6, 6, *paint.shader), paint);
        if (c.asLayer)
            list.restore();
        QImage target = filled(8, ground);
        replayDrawList(list, target);
        expectPixelNear(pixelAt(target, 3, 3), c.inside);
        // In the layer cases (1, 3) lies under the draw but left of the layer, and (6, 6) is the
        // first pixel past the far corner. Both must keep the ground, even with destination-in,
        // which clears whatever an empty part of a layer covers.
        expectPixelNear(pixelAt(target, 1, 3), {100, 150, 200, 255});
        expectPixelNear(pixelAt(target, 6, 6), {100, 150, 200, 255});
    }
}

TEST(SoftCanvas, ClipsToThePixelsWhoseCentresLieInside)
{
    const Paint paint = paintOf(Qt::white);
    DrawList list;
    list.save();
    list.translate(1, 1);
    list.scale(2, 2);
    // (0.2, 0.3)-(1.5, 2) maps to (1.4, 1.6)-(4, 5): columns 1 to 3, rows 2 to 4.
    list.clipRect(QRectF(QPointF(0.2, 0.3), QPointF(1.5, 2)));
    // The square reaches far beyond the canvas, so the clip alone shapes the result. Column 1 is
    // in because its centre 1.5 lies past 1.4; row 1 is out because its centre 1.5 lies before
    // 1.6.
    list.drawVertices(square(-10, -10, 10, 10, *paint.shader), paint);
    list.restore();
    // After the restore the clip is gone.
    list.drawVertices(square(3, 6, 5, 7, *paint.shader), paint);
    const QImage image = rasterizeDrawList(list, QSize(8, 8));
    std::string rows;
    for (int y = 0; y < 8; ++y) {
        // Only full opacity counts as drawn, so a half-covered edge pixel would break the pattern.
        for (int x = 0; x < 8; ++x)
            rows += pixelAt(image, x, y)[3] == 255 ? '#' : '.';
        rows += '\n';
    }
    EXPECT_EQ(rows, "........\n"
                    "........\n"
                    ".###....\n"
                    ".###....\n"
                    ".###....\n"
                    "........\n"
                    "...##...\n"
                    "........\n");
}

TEST(SoftCanvas, ARecordedTintKeepsTheValuesItHadWhenRecorded)
{
    auto shader = std::make_shared<TintShader>(shippedTintProgram());
    shader->setImageSampler(0, std::make_shared<const ImageShader>(solidTexture(QColor(204, 102, 51))));
    const double values[8] = {4, 4, 0.5, 1, 0.25, 0.2, 0, 0.5};
    for (int i = 0; i < 8; ++i)
        shader->setFloat(i, values[i]);
    Paint paint;
    paint.tint = shader;
    DrawList list;
    list.drawVertices(square(0, 0, 4, 4, *shader->texture()), paint);
    // Changed after recording, these must not reach the list. If they did, red would be 0.8 times
    // 1, screened with 0, which is 204 and not 133.
    shader->setFloat(2, 1);
    shader->setFloat(5, 0);

    // Straight (0.8, 0.4, 0.2) times (0.5, 1, 0.25) is (0.4, 0.4, 0.05); screened with
    // (0.2, 0, 0.5) it is (0.52, 0.4, 0.525).
    expectPixelNear(pixelAt(rasterizeDrawList(list, QSize(4, 4)), 1, 1), {133, 102, 134, 255});
    // Destination-in is accepted for a layer, as in the blend table, but a draw with it is refused
    // while recording.
    EXPECT_THROW(list.drawVertices(square(0, 0, 1, 1, *shader->texture()), paintOf(Qt::white, BlendMode::DestinationIn)),
                 std::invalid_argument);
}
