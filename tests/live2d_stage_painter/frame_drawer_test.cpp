/*
 * Checks what FrameDrawer puts on a canvas, by counting draws and layers and by reading pixels of
 * the painted result. A test fills a SyntheticModel with quads or grids, alters some meshes and
 * hands it to a drawer; drawOnce runs one frame, adds up the pieces' counts and paints them into
 * an image, which Drawn::at reads in model coordinates. The drawer looks at the model again at a
 * later drawFrame, so tests that keep one drawer change the model between frames and see what was
 * regrouped, reused or released. The piece geometry is tested directly, without a drawer.
 */
#include "live2d_stage/painter/frame_drawer.h"
#include "live2d_stage/painter/piece_geometry.h"
#include "painted_image.h"
#include "synthetic_model.h"

#include <gtest/gtest.h>

#include <functional>

using namespace live2d_stage;
using namespace live2d_stage_test;

namespace {

// Bounds (0, 0)-(10, 10) in a 100 x 100 view: the model fills 94 px, from 3 to 97.
QPoint viewOf(double x, double y)
{
    // One model unit is 9.4 px and the cast drops the fraction: (2.5, 5) gives 26.5 and 50, so
    // pixel (26, 50). Probe well inside a quad, as a point near an edge may land on its neighbour.
    return QPoint(int(3 + 9.4 * x), int(3 + 9.4 * y));
}

const Pixel kRed{255, 0, 0, 255};
const Pixel kBlue{0, 0, 255, 255};
// Alpha 0 is the unpainted ground, which tells a clipped area from one painted black.
const Pixel kNothing{0, 0, 0, 0};

// One frame's pieces, their summed counts and the picture they make. Both are needed: merged and
// separate draws can look the same, and the right number of draws can still show the wrong colour.
struct Drawn
{
    std::vector<RasterPiece> pieces;
    int draws = 0;
    int layers = 0;
    QImage image;

    // Holds only for a 100 x 100 view at pixel ratio 1 with bounds (0, 0)-(10, 10), because viewOf
    // has that mapping built in.
    Pixel at(double x, double y) const
    {
        const QPoint p = viewOf(x, y);
        return pixelAt(image, p.x(), p.y());
    }
};

// Budget 0 keeps pieces from being rasterised, so a test that names no budget sees the meshes
// drawn directly.
Drawn drawOnce(FrameDrawer &drawer, const QSizeF &size = {100, 100}, double pixelRatio = 1, int budget = 0)
{
    Drawn drawn;
    drawn.pieces = drawer.drawFrame(size, pixelRatio, budget);
    // A change of blend mode splits a frame into several pieces, so the counts are summed over the
    // whole frame.
    for (const RasterPiece &piece : drawn.pieces) {
        drawn.draws += piece.picture->drawCount();
        drawn.layers += piece.picture->layerCount();
    }
    drawn.image = paintedPieces(drawn.pieces, size, pixelRatio);
    return drawn;
}

// Red, blue and white textures, 0 to 2.
void useThreeTextures(SyntheticModel &model)
{
    model.setTextures({solidTexture(Qt::red), solidTexture(Qt::blue), solidTexture(Qt::white)});
}

} // namespace

// Each row takes one thing away from a model that would otherwise draw, so a blank picture points
// at that row alone. Without the control at the end, a drawer that never drew would pass.
TEST(FrameDrawer, DrawsNothingForWhatCannotShow)
{
    using Setup = std::function<void(SyntheticModel &)>;
    const struct
    {
        const char *name;
        Setup setup;
        QSizeF size;
    } cases[] = {
        {"zero width", [](SyntheticModel &) {}, {0, 100}},
        {"zero height", [](SyntheticModel &) {}, {100, 0}},
        {"empty bounds", [](SyntheticModel &m) { m.setBounds(QRectF(5, 5, 0, 3)); }, {100, 100}},
        {"no meshes", [](SyntheticModel &m) { m.clearMeshes(); }, {100, 100}},
        {"opacity 0", [](SyntheticModel &m) { m.mesh(0).opacity = 0; }, {100, 100}},
        {"invisible", [](SyntheticModel &m) { m.mesh(0).visible = false; }, {100, 100}},
        {"no indices", [](SyntheticModel &m) { m.mesh(0).indices = {}; }, {100, 100}},
        {"texture index -1", [](SyntheticModel &m) { m.mesh(0).textureIndex = -1; }, {100, 100}},
        {"texture index past the last", [](SyntheticModel &m) { m.mesh(0).textureIndex = 1; }, {100, 100}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SyntheticModel model;
        model.add(quad({0, 0, 10, 10}));
        c.setup(model);
        FrameDrawer drawer(model);
        const Drawn drawn = drawOnce(drawer, c.size);
        EXPECT_EQ(drawn.draws, 0);
        EXPECT_TRUE(isBlank(drawn.image));
    }
    // The same model with nothing taken away does draw.
    SyntheticModel model;
    model.add(quad({0, 0, 10, 10}));
    FrameDrawer drawer(model);
    const Drawn drawn = drawOnce(drawer);
    EXPECT_EQ(drawn.draws, 1);
    EXPECT_EQ(drawn.at(5, 5), kRed);
}

// A skipped or undrawable mask leaves an empty mask, not an unmasked mesh. A plain mask that is
// empty keeps nothing, so both halves are blank; an inverted one keeps everything, so both are
// red. The rows with index -1 and index 2 show the two outcomes.
TEST(FrameDrawer, MasksKeepTheInsideOrTheOutside)
{
    // Mesh 0, hidden and transparent itself, covers the left half; mesh 1 covers everything and
    // is clipped by the masks listed.
    const struct
    {
        const char *name;
        std::vector<int> masks;
        bool inverted;
        int maskTexture;
        bool left, right;
    } cases[] = {
        {"plain mask keeps the inside", {0}, false, 2, true, false},
        {"inverted mask keeps the outside", {0}, true, 2, false, true},
        {"mask index -1 is skipped", {-1}, false, 2, false, false},
        {"mask index past the meshes is skipped", {2}, true, 2, true, true},
        {"skipped index beside a good one", {7, 0}, false, 2, true, false},
        {"mask of texture -1 draws no mask", {0}, false, -1, false, false},
        {"mask of a texture past the last draws no mask", {0}, true, 3, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SyntheticModel model;
        useThreeTextures(model);
        const int mask = model.add(quad({0, 0, 5, 10}));
        // Visibility and opacity govern a mesh's own drawing, not its use as a mask. With both
        // off, the mask mesh adds no colour, so a red pixel can only come from mesh 1.
        model.mesh(mask).visible = false;
        model.mesh(mask).opacity = 0;
        model.mesh(mask).textureIndex = c.maskTexture;
        const int masked = model.add(quad({0, 0, 10, 10}));
        model.mesh(masked).masks = c.masks;
        model.mesh(masked).constantFlags = c.inverted ? LiveMesh::kInvertedMask : 0;
        FrameDrawer drawer(model);
        const Drawn drawn = drawOnce(drawer);
        // Holds for the rows with an empty mask too: the mesh still goes through both layers, and
        // the empty mask decides what remains.
        EXPECT_EQ(drawn.layers, 2) << "a masked mesh is drawn through its layers";
        EXPECT_EQ(drawn.at(2.5, 5), c.left ? kRed : kNothing);
        EXPECT_EQ(drawn.at(7.5, 5), c.right ? kRed : kNothing);
    }
}

// Three quads side by side would make one run. Changing the middle one breaks it into before,
// middle and after, hence 3 draws; the masked row has 4, as its mask is a draw of its own. The
// opacity is 0.99 to show that even a slight departure from plain stops merging.
TEST(FrameDrawer, MergesRunsOfPlainMeshesOfOneTexture)
{
    using Setup = std::function<void(LiveMesh &)>;
    const struct
    {
        const char *name;
        Setup second;
        int draws;
    } cases[] = {
        {"plain meshes of one texture", [](LiveMesh &) {}, 1},
        {"opacity 0.99", [](LiveMesh &m) { m.opacity = 0.99; }, 3},
        {"multiply colour", [](LiveMesh &m) { m.multiplyColor[1] = 0.5; }, 3},
        {"screen colour", [](LiveMesh &m) { m.screenColor[2] = 0.25; }, 3},
        {"masked", [](LiveMesh &m) { m.masks = {0}; }, 4},
        {"another texture", [](LiveMesh &m) { m.textureIndex = 1; }, 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SyntheticModel model;
        useThreeTextures(model);
        model.add(quad({0, 0, 3, 10}));
        model.add(quad({3, 0, 6, 10}));
        model.add(quad({6, 0, 10, 10}));
        c.second(model.mesh(1));
        FrameDrawer drawer(model);
        const Drawn drawn = drawOnce(drawer);
        EXPECT_EQ(drawn.draws, c.draws);
        // Only the outer quads are probed, since the middle one has a different look in most rows.
        EXPECT_EQ(drawn.at(1.5, 5), kRed);
        EXPECT_EQ(drawn.at(8, 5), kRed);
    }
}

// The limit counts the vertices of a run together, and a mesh over the limit on its own must still
// be drawn, just not merged.
TEST(FrameDrawer, RunsHoldAtMost65535Vertices)
{
    {
        SCOPED_TRACE("three meshes of 30,000 vertices");
        SyntheticModel model;
        // 199 x 149 cells have 200 x 150 = 30,000 corners. Two grids make 60,000 vertices and fit;
        // the third would make 90,000, so it starts a new run and the frame takes 2 draws.
        model.add(grid({0, 0, 3, 10}, 199, 149));
        model.add(grid({3, 0, 6, 10}, 199, 149));
        model.add(grid({6, 0, 10, 10}, 199, 149));
        FrameDrawer drawer(model);
        const Drawn drawn = drawOnce(drawer);
        EXPECT_EQ(drawn.draws, 2);
        ASSERT_TRUE(drawer.batchBuffer(0));
        // Positions are x and y floats, so 60,000 vertices fill 120,000 entries.
        EXPECT_EQ(drawer.batchBuffer(0)->vertexObject()->positions.size(), 2u * 60000);
        EXPECT_FALSE(drawer.batchBuffer(2)) << "a run of one is drawn alone";
        for (double x : {1.5, 4.5, 8.0})
            EXPECT_EQ(drawn.at(x, 5), kRed) << x;
    }
    for (bool bigFirst : {true, false}) {
        SCOPED_TRACE(bigFirst ? "a mesh of 70,000 vertices, then a small one" : "a small mesh, then one of 70,000");
        MeshData big = quad({0, 0, 5, 10});
        // Only the vertex count grows: the quad's indices still point at its first vertices, so
        // the padding at (0, 0) draws nothing and the left half stays the visible shape.
        big.positions.resize(2 * 70000, 0.0f);
        big.uvs.resize(2 * 70000, 0.0f);
        SyntheticModel model;
        // Both orders matter: the big mesh must neither take in the small one after it nor be
        // added to a run the small one has begun.
        if (bigFirst)
            model.add(std::move(big));
        model.add(quad({5, 0, 10, 10}));
        if (!bigFirst)
            model.add(std::move(big));
        FrameDrawer drawer(model);
        const Drawn drawn = drawOnce(drawer);
        EXPECT_EQ(drawn.draws, 2);
        EXPECT_EQ(drawn.at(2.5, 5), kRed);
        EXPECT_EQ(drawn.at(7.5, 5), kRed);
    }
}

// Render order sorts the meshes, and the mesh index settles ties. One drawer is kept throughout,
// so a grouping remembered from the frame before would show up as the wrong colour or group list.
TEST(FrameDrawer, EqualRenderOrdersKeepMeshOrderAndAChangeRegroupsAtOnce)
{
    SyntheticModel model;
    useThreeTextures(model);
    model.add(quad({0, 0, 10, 10}));
    model.add(quad({0, 0, 10, 10}));
    model.mesh(1).textureIndex = 1;
    model.mesh(0).renderOrder = 5;
    model.mesh(1).renderOrder = 5;
    FrameDrawer drawer(model);
    // Both quads cover the same area at order 5, so the later mesh, blue, ends up on top.
    EXPECT_EQ(drawOnce(drawer).at(5, 5), kBlue);

    model.mesh(0).renderOrder = 6;
    EXPECT_EQ(drawOnce(drawer).at(5, 5), kRed);
    // Reordering alone makes no new group: both meshes still have the same blend mode.
    EXPECT_EQ(drawer.groups().size(), 1u);

    // Mesh 0 is drawn last at order 6, so the groups come out as {1} and then {0}. Red added to
    // blue gives (255, 0, 255).
    model.mesh(0).constantFlags = LiveMesh::kAdditive;
    const Drawn drawn = drawOnce(drawer);
    EXPECT_EQ(drawer.groups(), (std::vector<std::vector<int>>{{1}, {0}}));
    ASSERT_EQ(drawn.pieces.size(), 2u);
    EXPECT_EQ(drawn.pieces[1].composition, BlendMode::Plus);
    EXPECT_EQ(drawn.at(5, 5), (Pixel{255, 0, 255, 255}));
}

// Rasterising needs all of these at once: a budget above 0, at least 12 shown meshes, no additive
// blending, and a view of more than 1.2 times the budget. The view has 10,000 device pixels: 8400
// x 1.2 = 10,080 still covers it, while 8300 x 1.2 = 9,960 does not.
TEST(FrameDrawer, RasterisesOnlyLargeGroupsOfPlainMeshesInViewsOverTheBudget)
{
    const struct
    {
        const char *name;
        int meshes;
        int hidden;
        int flags;
        int budget;
        bool raster;
    } cases[] = {
        {"budget 0", 20, 0, 0, 0, false},
        {"11 shown meshes", 11, 0, 0, 1000, false},
        {"12 shown meshes", 12, 0, 0, 1000, true},
        {"12 meshes, one hidden", 12, 1, 0, 1000, false},
        {"12 additive meshes", 12, 0, LiveMesh::kAdditive, 1000, false},
        {"view within 1.2 x the budget", 12, 0, 0, 8400, false},
        {"view just over 1.2 x the budget", 12, 0, 0, 8300, true},
        {"budget of one pixel", 12, 0, 0, 1, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SyntheticModel model;
        for (int i = 0; i < c.meshes; ++i) {
            // Lays the quads out four to a row without gaps; i / 4 is an integer division, so mesh
            // 5 sits in column 1 of row 1. Twelve meshes fill three rows.
            const int mesh = model.add(quad({double(i % 4) * 2.5, double(i / 4) * 2.5, double(i % 4) * 2.5 + 2.5,
                                             double(i / 4) * 2.5 + 2.5}));
            model.mesh(mesh).constantFlags = c.flags;
            // The first c.hidden meshes are hidden, so twelve meshes with one hidden count as
            // eleven and stay below the threshold.
            model.mesh(mesh).visible = i >= c.hidden;
        }
        FrameDrawer drawer(model);
        // 100 x 100 at pixel ratio 1: 10,000 device pixels.
        const Drawn drawn = drawOnce(drawer, {100, 100}, 1, c.budget);
        ASSERT_EQ(drawn.pieces.size(), 1u);
        const RasterPiece &piece = drawn.pieces.front();
        EXPECT_EQ(piece.raster, c.raster);
        if (!c.raster)
            continue;
        // The 1.2 only decides whether to rasterise; once that is chosen, the image must fit the
        // plain budget.
        EXPECT_LE((long long)piece.pixels.width() * piece.pixels.height(), c.budget);
        EXPECT_GE(piece.pixels.width(), 1);
        EXPECT_GE(piece.pixels.height(), 1);
        // A coarser picture of the same meshes, still where they are.
        const QPoint centre = piece.destination.center().toPoint();
        // Only the red channel is compared: a coarse image stretched over its destination can be
        // soft towards the edges, but its centre must still be full red.
        EXPECT_EQ(pixelAt(drawn.image, centre.x(), centre.y())[0], 255);
    }
}

// The scale falls until the pixel count fits. The first row would need 200 x 200 = 40,000 pixels
// at ratio 2 against a budget of 1000. In the 100 x 1 row, a width of at most 50 pixels makes the
// height half a pixel or less; it is still given one whole pixel, so the destination grows beyond
// the rectangle.
TEST(PieceGeometry, StaysWithinTheBudgetAndNeverBelowOnePixel)
{
    const struct
    {
        QRectF rect;
        double pixelRatio;
        long long budget;
    } cases[] = {
        {{0, 0, 100, 100}, 2, 1000},     {{0.3, 0.7, 49.9, 9.4}, 1.5, 37}, {{10, 10, 190, 290}, 1, 1},
        {{0, 0, 1, 1}, 3, 1000000},      {{0, 0, 100, 1}, 2, 50},          {{17.5, 3.25, 0.5, 0.5}, 2, 2},
        {{0, 0, 1279, 819}, 2, 1000000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.rect.x() << ", " << c.rect.y() << ", " << c.rect.width() << " x "
                                        << c.rect.height() << " budget " << c.budget);
        const PieceGeometry piece = pieceWithinBudget(c.rect, c.pixelRatio, c.budget);
        EXPECT_LE((long long)piece.pixels.width() * piece.pixels.height(), c.budget);
        EXPECT_GE(piece.pixels.width(), 1);
        EXPECT_GE(piece.pixels.height(), 1);
        EXPECT_LE(piece.scale, c.pixelRatio);
        // The destination may be larger than the rectangle but must not cut into it; the 1e-9
        // margin absorbs floating-point rounding.
        EXPECT_TRUE(piece.destination.adjusted(-1e-9, -1e-9, 1e-9, 1e-9).contains(c.rect));
        // The image maps onto its destination exactly.
        EXPECT_DOUBLE_EQ(piece.destination.width() * piece.scale, piece.pixels.width());
    }
    // The full ratio needs only 3 x 3 = 9 pixels, so the large budget changes nothing.
    const PieceGeometry unbounded = pieceWithinBudget({0, 0, 1, 1}, 3, 1000000);
    EXPECT_EQ(unbounded.pixels, QSize(3, 3)) << "never finer than the device";
}

// Vertex objects are compared by identity. Holding first keeps the old object alive, so a new one
// cannot reuse its address and pass for it.
TEST(FrameDrawer, KeepsVertexObjectsUntilAValueChangesAndReleasesThemForAnotherMeshList)
{
    SyntheticModel model;
    model.add(quad({0, 0, 10, 10}));
    FrameDrawer drawer(model);
    drawOnce(drawer);
    const VertexObjectPtr first = drawer.meshBuffer(0)->vertexObject();
    ASSERT_TRUE(first);

    ++model.mesh(0).version; // reported as moved, but nothing did
    drawOnce(drawer);
    EXPECT_EQ(drawer.meshBuffer(0)->vertexObject(), first);

    // The list is rebuilt at the same length, so only the different positions can call for a new
    // vertex object.
    MeshData moved = quad({1, 0, 10, 10});
    model.clearMeshes();
    model.add(std::move(moved));
    drawOnce(drawer);
    EXPECT_NE(drawer.meshBuffer(0)->vertexObject(), first);

    // A list of another length: the buffers go, even for a mesh whose values are unchanged.
    const std::weak_ptr<const VertexObject> kept = drawer.meshBuffer(0)->vertexObject();
    model.add(quad({0, 0, 1, 1}));
    // The returned Drawn is destroyed at the end of the statement, so its pictures cannot keep the
    // old vertex object alive and hide a buffer that was not released.
    drawOnce(drawer);
    EXPECT_TRUE(kept.expired());
}

// The shader counts the floats written to it. The first frame writes 8, four for each of the two
// colours; an unchanged frame adds none; and changing only the green of the screen colour adds
// exactly 1.
TEST(FrameDrawer, WritesTintUniformsOnlyWhenTheyChange)
{
    SyntheticModel model;
    model.add(quad({0, 0, 10, 10}));
    model.mesh(0).multiplyColor = {0.5, 1, 1, 1};
    FrameDrawer drawer(model);
    const Drawn drawn = drawOnce(drawer);
    // Red is 255 x 0.5 = 127.5, rounded to 128.
    EXPECT_EQ(drawn.at(5, 5), (Pixel{128, 0, 0, 255}));
    const TintShaderPtr shader = drawer.meshBuffer(0)->tintShader();
    ASSERT_TRUE(shader);
    EXPECT_EQ(shader->floatWrites(), 8);
    drawOnce(drawer);
    EXPECT_EQ(shader->floatWrites(), 8);
    model.mesh(0).screenColor = {0, 0.5, 0, 1};
    // Screening gives c + s - c x s: green goes from 0 to 0.5, so 128, while red with a screen
    // value of 0 stays 128.
    EXPECT_EQ(drawOnce(drawer).at(5, 5), (Pixel{128, 128, 0, 255}));
    EXPECT_EQ(shader->floatWrites(), 9);
    EXPECT_EQ(drawer.meshBuffer(0)->tintShader(), shader);
}

// The grey quad covers the right half of an opaque ground. Additive sums and clamps: 200 + 128 is
// cut to 255, and 100 + 128 = 228. Multiplicative scales: 200 x 128 / 255 is about 100. The left
// half shows that blending leaves the ground outside the quad alone.
TEST(FrameDrawer, CompositesEachGroupByItsBlendMode)
{
    const struct
    {
        const char *name;
        int flags;
        Pixel over;
    } cases[] = {
        {"normal", 0, {128, 128, 128, 255}},
        {"additive", LiveMesh::kAdditive, {255, 228, 178, 255}},
        {"multiplicative", LiveMesh::kMultiplicative, {100, 50, 25, 255}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SyntheticModel model;
        model.setTextures({solidTexture(QColor(200, 100, 50)), solidTexture(QColor(128, 128, 128))});
        model.add(quad({0, 0, 10, 10}));
        const int top = model.add(quad({5, 0, 10, 10}));
        model.mesh(top).textureIndex = 1;
        model.mesh(top).constantFlags = c.flags;
        FrameDrawer drawer(model);
        const Drawn drawn = drawOnce(drawer);
        expectPixelNear(drawn.at(7.5, 5), c.over);
        expectPixelNear(drawn.at(2.5, 5), {200, 100, 50, 255});
    }
}
