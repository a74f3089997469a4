/*
 * Runs models over the native library and reads back what it shows: mesh positions, move counts,
 * bounds and the library's own count of live models. Parameters reach the meshes through a tick,
 * and meshes() stays empty until the first one. The meshes are views of library memory, so they
 * follow later ticks and are gone after dispose. Small fixture models make single effects
 * measurable, while the shipped character serves for realistic bounds.
 */
#include "canvas_model_files.h"
#include "live2d_stage/bindings/cubism_core.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace live2d_stage;
using namespace live2d_stage_test;

namespace {

const QString kFixture = QStringLiteral("live2d/fixture/fixture.model3.json");
const QString kCharacter = QStringLiteral("live2d/character.model3.json");

// The kit's own count of live models, from the same loaded library.
int liveModels()
{
    // Both statics are built once, on the first call, and kept for the whole run. library has to
    // come first because probe is built from it.
    static LazyLibrary library(QString::fromLatin1(CubismCore::kLibraryName));
    static const LazySymbol<decltype(ov_debug_probe)> probe(library, "ov_debug_probe");
    OvKitProbe state{};
    probe(&state);
    return state.liveModels;
}

// A pose of the fixture set by the animation alone.
void pose(NativeModel &model, double probeX)
{
    // Studio drive leaves the idle motion out, so the vertices depend on probeX alone and can be
    // compared between calls.
    model.setStudioDrives(true);
    model.setParameters({{QStringLiteral("ParamProbeX"), probeX}});
    model.tick(0, 0);
}

} // namespace

TEST(NativeModel, ShowsTheLibrarysDrawablesInPlaceAndCountsMoves)
{
    auto model = loadCanvasModel(kFixture);
    ASSERT_EQ(model->drawableCount(), 10);
    EXPECT_TRUE(model->meshes().empty());
    QSignalSpy ticks(model.get(), &Live2DModel::changed);

    pose(*model, 0);
    ASSERT_EQ(model->meshes().size(), 10u);
    EXPECT_EQ(ticks.count(), 1);
    const LiveMesh &probe = model->meshes()[0];
    ASSERT_EQ(probe.vertexCount(), 4);
    EXPECT_EQ(probe.indices.size(), 6u);
    const float *memory = probe.positions.data();
    // Kept as a number, since later ticks rewrite the memory it was read from.
    const float firstX = probe.positions[0];

    pose(*model, 10);
    pose(*model, 20);
    // The same memory, rewritten by the library: the view follows without a copy.
    EXPECT_EQ(model->meshes()[0].positions.data(), memory);
    // One unit of ParamProbeX moves the drawable by one unit, so 20 lands at firstX + 20, measured
    // from the pose at 0.
    EXPECT_FLOAT_EQ(model->meshes()[0].positions[0], firstX + 20);
    // The first pose leaves the version at 0; the moves to 10 and then 20 each add one.
    EXPECT_EQ(model->meshes()[0].version, 2);
    for (std::size_t i = 1; i < model->meshes().size(); ++i)
        EXPECT_EQ(model->meshes()[i].version, 0) << "drawable " << i << " did not move";

    // The same value again moves nothing, so the version stays at 2, yet the tick still signals:
    // four ticks, four signals.
    pose(*model, 20);
    EXPECT_EQ(model->meshes()[0].version, 2);
    EXPECT_EQ(ticks.count(), 4);
    EXPECT_GT(model->updateMs(), 0.0);
}

TEST(NativeModel, ExpressionsWeightsAndTheIdleMotionReachTheLibrary)
{
    auto model = loadCanvasModel(kFixture);
    pose(*model, 0);
    const float restingX = model->meshes()[0].positions[0];

    // "shifted" adds 5 to ParamProbeX, on top of the idle motion (which the fixture ignores).
    model->setStudioDrives(false);
    // Drops the ParamProbeX of 0 left by pose(). Animation values are written after the
    // expression, so it would overwrite the expression's 5.
    model->setParameters({});
    model->tick(3, 0.016, 0, QStringLiteral("shifted"));
    EXPECT_NEAR(model->meshes()[0].positions[0], restingX + 5, 1e-4);
    // Back at rest one tick later: the 5 is added afresh in each frame and does not pile up.
    model->tick(3, 0.016, 0, QStringLiteral("no such expression"));
    EXPECT_NEAR(model->meshes()[0].positions[0], restingX, 1e-4);

    // Half weight blends the animation's 10 with the resting 0.
    model->setStudioDrives(true);
    model->setParameters({{QStringLiteral("ParamProbeX"), 10}});
    model->setWeights({{QStringLiteral("ParamProbeX"), 0.5}});
    model->tick(0, 0);
    EXPECT_NEAR(model->meshes()[0].positions[0], restingX + 5, 1e-3);
}

TEST(NativeModel, BoundsOfWhatShows)
{
    auto character = loadCanvasModel(kCharacter);
    character->tick(0, 0);
    EXPECT_EQ(character->bounds(), QRectF(QPointF(-1, -1), QPointF(1, 1))) << "measured only when asked";
    character->measureBounds();
    const QRectF bounds = character->bounds();
    EXPECT_GT(bounds.width(), 1.0);
    EXPECT_GT(bounds.height(), bounds.width()) << "a standing figure";
    // Every vertex of a shown drawable lies inside, y pointing down.
    for (const LiveMesh &mesh : character->meshes()) {
        // The same rule as the measurement uses: hidden drawables, and those at opacity 0.01 or
        // less, may lie outside the bounds.
        if (!mesh.visible || mesh.opacity <= 0.01)
            continue;
        // Positions hold x and y in turn, hence the step of 2 and the check on at + 1.
        for (std::size_t at = 0; at + 1 < mesh.positions.size(); at += 2) {
            // The small margin absorbs rounding between the float vertices and the rectangle's
            // doubles.
            EXPECT_TRUE(bounds.adjusted(-1e-4, -1e-4, 1e-4, 1e-4).contains(mesh.positions[at], -mesh.positions[at + 1]));
        }
    }

    // Drawables at opacity 0.01 do not count as shown: the default bounds stay.
    auto faint = loadCanvasModel(kFixture, QStringLiteral("fixture_faint.ovmoc"));
    faint->tick(0, 0);
    ASSERT_FALSE(faint->meshes().empty());
    faint->measureBounds();
    EXPECT_EQ(faint->bounds(), QRectF(QPointF(-1, -1), QPointF(1, 1)));
}

TEST(NativeModel, AModelWithoutDrawablesTicksAndShowsNothing)
{
    // The library refuses a null record array; the model's record memory is never null.
    auto empty = loadCanvasModel(kFixture, QStringLiteral("fixture_no_drawables.ovmoc"));
    EXPECT_EQ(empty->drawableCount(), 0);
    QSignalSpy ticks(empty.get(), &Live2DModel::changed);
    EXPECT_NO_THROW(empty->tick(0, 0.016));
    EXPECT_NO_THROW(empty->tick(0.016, 0.016));
    EXPECT_TRUE(empty->meshes().empty());
    EXPECT_EQ(ticks.count(), 2);
    empty->measureBounds();
    EXPECT_EQ(empty->bounds(), QRectF(QPointF(-1, -1), QPointF(1, 1)));
}

TEST(NativeModel, DisposeReleasesOnceAndLaterTicksDoNothing)
{
    // A baseline rather than an assumed 0, so models alive elsewhere in the process do not disturb
    // the comparisons.
    const int before = liveModels();
    auto model = loadCanvasModel(kFixture);
    model->tick(0, 0);
    EXPECT_EQ(liveModels(), before + 1);
    QSignalSpy ticks(model.get(), &Live2DModel::changed);

    model->dispose();
    EXPECT_TRUE(model->isDisposed());
    EXPECT_EQ(liveModels(), before);
    EXPECT_TRUE(model->meshes().empty());
    EXPECT_TRUE(model->textures().isEmpty());
    EXPECT_NO_THROW(model->dispose());
    EXPECT_NO_THROW(model->tick(1, 0.016));
    EXPECT_NO_THROW(model->parameter(QStringLiteral("ParamProbeX"), 3));
    // The spy began after the first tick, so this covers dispose and the tick after it: neither
    // may signal.
    EXPECT_EQ(ticks.count(), 0);
    EXPECT_EQ(liveModels(), before);
    model.reset();
    // The destructor must not release a second time after dispose, which could push the count
    // below the baseline.
    EXPECT_EQ(liveModels(), before);
}
