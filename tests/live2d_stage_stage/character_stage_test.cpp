/*
 * Runs a CharacterStage in a harness whose clock, tickers, foreground signal and texture plug-in
 * are moved by hand, and checks when its model is loaded, replaced, paused or slowed. Loading is
 * asynchronous, so tests that need a model wait for it before they act. Settings change by copying
 * stage.fields(), altering the copy and passing it back whole through setFields(). The load
 * generation rises as soon as a load starts, while harness.readyCalls rises when one has finished;
 * comparing the two separates a reload from a load that was overtaken.
 */
#include "stage_harness.h"
#include "temporary_assets.h"
#include "live2d_stage/stage/stage_scene.h"
#include <QPushButton>

#include "core/app_context.h"
#include "core/window/desktop_window_controller.h"
#include "live2d_stage/gpu/gpu_live2d_model.h"
#include "live2d_stage/model/native_model.h"
#include "live2d_stage/scene/live2d_scene_controller.h"
#include "live2d_stage/stage/renderer_report.h"
#include "printers.h"
#include "room_screens/base/room_interaction.h"

#include <QSemaphore>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

using namespace live2d_stage;
using namespace live2d_stage_test;

namespace {

// Gives the DesktopWindowController a fullscreen state that is off, without asking a real window.
// The co_return is what makes the function a coroutine, as its QCoro::Task result requires.
QCoro::Task<bool> readFullscreen()
{
    co_return false;
}

// Accepts a fullscreen change and does nothing with it.
QCoro::Task<void> writeFullscreen(bool)
{
    // Needed even though there is no value: without it the body would not be a coroutine and would
    // have no task to return.
    co_return;
}

} // namespace

TEST(CharacterStage, OnlyTheQualityAndTheRendererReloadTheModel)
{
    StageHarness harness;
    CharacterStage &stage = harness.make(harness.fields());
    ASSERT_TRUE(harness.waitForModel());
    EXPECT_EQ(harness.readyCalls, 1);
    EXPECT_TRUE(harness.animation.isReady());
    EXPECT_TRUE(harness.animation.hasStudio()) << "a studio runtime is attached after the load";
    const int first = stage.loadGeneration();

    // Each row is a complete set of options that replaces the previous row's, so what counts is
    // the difference between neighbours. The last row repeats the quality "full" so that the
    // renderer is the only change.
    const struct
    {
        core::Json options;
        bool reloads;
    } rows[] = {
        {core::Json{{"live2dFrameRate", 30}}, false},
        {core::Json{{"live2dFrameRate", 30}, {"modelScale", 80}, {"modelX", 12}}, false},
        {core::Json{{"live2dFrameRate", 30}, {"modelScale", 80}, {"live2dRenderQuality", "odd"}}, false}, // 3072 as "auto"
        {core::Json{{"live2dRenderQuality", "full"}}, true},
        {core::Json{{"live2dRenderQuality", "full"}, {"live2dRenderer", "canvas"}}, true},
    };
    int expected = first;
    for (const auto &row : rows) {
        CharacterStageFields fields = stage.fields();
        fields.settings = settingsWith(row.options);
        // The generation is compared right after this call, with no wait, so the decision to
        // reload has to be made inside setFields().
        stage.setFields(std::move(fields));
        expected += row.reloads ? 1 : 0;
        EXPECT_EQ(stage.loadGeneration(), expected) << core::jsonDump(row.options);
        // The last two rows name no frame rate, and the scheduler is then expected to report 0.
        const int rate = int(row.options.value("live2dFrameRate", 0));
        EXPECT_EQ(stage.sceneController().frameRate(), rate) << "the frame rate reaches the scheduler";
    }
    // The last two rows start their reloads with no wait between them, so the second overtakes the
    // first. One more ready call, from 1 to 2, is what is waited for.
    ASSERT_TRUE(harness.waitFor([&] { return stage.model() && harness.readyCalls == 2; }));
}

TEST(CharacterStage, OfTwoQuickLoadsOnlyTheSecondAttaches)
{
    StageHarness harness;
    CharacterStage &stage = harness.make(harness.fields());
    ASSERT_TRUE(harness.waitForModel());
    // A QPointer becomes null when its object is deleted, which is how the disposal of the old
    // model is seen at the end.
    QPointer<Live2DModel> before = stage.model();
    // The workers are held busy, so the first load is still reading when the second starts.
    QThreadPool &pool = *QThreadPool::globalInstance();
    // The global pool is shared by the whole process, so its thread count is remembered and put
    // back.
    const int threads = pool.maxThreadCount();
    pool.setMaxThreadCount(1);
    QSemaphore hold;
    // With a single worker thread this one job blocks the pool until the semaphore is released.
    // Both loads have to be requested before the release; otherwise the first could finish before
    // the second begins.
    pool.start([&hold] { hold.acquire(); });
    stage.load();
    stage.load();
    hold.release();
    ASSERT_TRUE(harness.waitFor([&] { return stage.model() != before.data() && harness.readyCalls >= 2; }));
    pool.waitForDone();
    pool.setMaxThreadCount(threads);
    // Gives the event loop time to deliver a late result of the first load, which would raise the
    // count to 3.
    QTest::qWait(100);
    EXPECT_EQ(harness.readyCalls, 2) << "one initial load and the second of the two";
    EXPECT_TRUE(before.isNull()) << "the previous model was disposed with its replacement";
}

TEST(CharacterStage, AGpuFrameFailureReloadsOnCanvasOnceAndTheReportTellsWhy)
{
    StageHarness harness(12, 0, true);
    CharacterStage &stage = harness.make(harness.fields());
    ASSERT_TRUE(harness.waitForModel());
    auto *gpu = qobject_cast<GpuLive2DModel *>(stage.model());
    ASSERT_TRUE(gpu) << "the renderer \"auto\" tries the plug-in first";
    // A frame has to be under way before one can be made to fail.
    ASSERT_TRUE(harness.waitFor([&] { return harness.plugin->pendingFrames() > 0; })) << "the view's size starts a frame";
    const int generation = stage.loadGeneration();

    // The model reports twice while it is still attached; the stage's watch hears it first.
    bool reported = false;
    // Slots on the same thread run in the order they were connected, so the stage's own watch runs
    // before this one. std::exchange returns the old value: the first call finds false and emits
    // again, and the nested call finds true and stops, which keeps the signal from recursing for
    // ever.
    QObject::connect(gpu, &Live2DModel::changed, gpu, [gpu, &reported] {
        if (!std::exchange(reported, true))
            emit gpu->changed();
    });
    harness.plugin->failFrame(QStringLiteral("gpu"), QStringLiteral("Metal command failed"));
    ASSERT_TRUE(harness.waitFor([&] { return reported; }));
    // One reload, not two, although the failure was announced twice.
    EXPECT_EQ(stage.loadGeneration(), generation + 1);
    ASSERT_TRUE(harness.waitFor([&] { return qobject_cast<NativeModel *>(stage.model()) != nullptr; }));
    ASSERT_TRUE(stage.gpuFailure());
    EXPECT_TRUE(stage.gpuFailure()->contains(QStringLiteral("Metal command failed")));
    const QString report = rendererReport(*stage.model(), stage.sceneController().fps(), 0);
    EXPECT_TRUE(report.startsWith(QStringLiteral("Qt Canvas · "))) << report.toStdString();
    EXPECT_TRUE(report.endsWith(QStringLiteral("\nGPU 回退：") + *stage.gpuFailure())) << report.toStdString();
    // Checked again after the swap, when a second reload triggered by the same failure would have
    // shown up.
    EXPECT_EQ(stage.loadGeneration(), generation + 1);
    EXPECT_TRUE(harness.waitFor([&] { return harness.plugin->callsOf(QStringLiteral("dispose")).size() == 1; }))
        << "the GPU model went with the swap";
}

TEST(CharacterStage, TheAutomaticRendererTakesThePlugInOfTheWindowTheStageJoins)
{
    // The stage is made without a parent and joins the window afterwards, where the context hangs.
    for (const bool plugInThere : {true, false}) {
        SCOPED_TRACE(plugInThere ? "with the plug-in" : "without the plug-in");
        // Declared before the harness and so destroyed after it: the window holds a pointer to the
        // context for as long as it exists.
        core::AppContext context;
        StageHarness harness(12, 0, true);
        harness.portFromContext = true;
        // The harness has a plug-in in both rounds, but only the first round enters it in the
        // context. The second round therefore shows that the stage goes by the context alone.
        if (plugInThere) {
            context.messenger = &harness.plugin->appEnd();
            context.textures = &harness.plugin->textures();
        }
        core::AppContext::install(&harness.window, &context);
        CharacterStage &stage = harness.make(harness.fields());
        ASSERT_TRUE(harness.waitForModel());
        if (plugInThere) {
            EXPECT_TRUE(qobject_cast<GpuLive2DModel *>(stage.model())) << "the texture path is chosen";
            EXPECT_EQ(harness.plugin->callsOf(QStringLiteral("create")).size(), 1);
        } else {
            ASSERT_TRUE(qobject_cast<NativeModel *>(stage.model())) << "the canvas stays the fall-back";
            // A missing reason becomes an empty string, which fails the comparison instead of
            // throwing.
            EXPECT_EQ(stage.model()->fallbackReason().value_or(QString()),
                      QStringLiteral("StateError: No Live2D texture plug-in on this platform"));
        }
    }
}

// Three separate conditions stop the frames: a minimised window, an app in the background and a
// hidden widget. Each is set and lifted in turn, so that a condition that fails to clear shows at
// once.
TEST(CharacterStage, FramesRunOnlyInTheForegroundAndWhileTheWindowIsNotMinimised)
{
    StageHarness harness;
    core::AppContext context;
    core::DesktopWindowController window(true, &readFullscreen, &writeFullscreen);
    context.window = &window;
    core::AppContext::install(&harness.window, &context);
    CharacterStage &stage = harness.make(harness.fields());
    ASSERT_TRUE(harness.waitForModel());
    Live2DSceneController &scene = stage.sceneController();
    EXPECT_TRUE(scene.active());
    EXPECT_TRUE(harness.tickers.running());

    window.onWindowMinimize();
    EXPECT_FALSE(scene.active());
    EXPECT_FALSE(harness.tickers.running());
    window.onWindowRestore();
    EXPECT_TRUE(scene.active());

    emit harness.lifecycle.foregroundChanged(false);
    EXPECT_FALSE(scene.active());
    // An empty delay means that no timer is set.
    EXPECT_FALSE(stage.lightingDelay()) << "no lighting timer in the background";
    emit harness.lifecycle.foregroundChanged(true);
    EXPECT_TRUE(scene.active());
    EXPECT_TRUE(stage.lightingDelay());

    // A minimised window keeps the lighting timer.
    window.onWindowMinimize();
    EXPECT_TRUE(stage.lightingDelay());
    window.onWindowRestore();

    harness.window.hide();
    EXPECT_FALSE(scene.active());
    harness.window.show();
    EXPECT_TRUE(scene.active());

    // Running again: delivered frames move the animation time on (ticks while the painter
    // still converts the last frame are dropped, so a few display frames may pass first).
    double now = 0;
    // Each attempt fires a tick 20 ms later than the last, at 20, 40, 60 and so on, until a
    // delivered frame has moved the scene's time.
    EXPECT_TRUE(harness.waitFor([&] {
        harness.tickers.fireMs(now += 20);
        return scene.time() > 0;
    }));
    // The context and the window controller are declared after the harness and are destroyed
    // before it, so the window has to let go of the context first.
    core::AppContext::install(&harness.window, nullptr);
}

TEST(CharacterStage, TheLightingFollowsTheTimeOfDay)
{
    // Starts at 05:59, one minute before day begins. No model is awaited, because the lighting
    // does not depend on one.
    StageHarness harness(5, 59);
    CharacterStage &stage = harness.make(harness.fields());
    EXPECT_FALSE(stage.daytime());
    ASSERT_TRUE(stage.lightingDelay());
    EXPECT_EQ(*stage.lightingDelay(), std::chrono::minutes(1));
    const int revision = stage.sceneRevision();
    // 60,000 ms is exactly the delay reported above, so the timer is due on the dot. At 06:00 the
    // next change lies twelve hours ahead, at 18:00.
    harness.clock.advanceMilliseconds(60'000);
    EXPECT_TRUE(stage.daytime());
    EXPECT_GT(stage.sceneRevision(), revision);
    ASSERT_TRUE(stage.lightingDelay());
    EXPECT_EQ(*stage.lightingDelay(), std::chrono::hours(12));
}

TEST(CharacterStage, WithoutAnInteractionNotifierItNeverInteracts)
{
    StageHarness harness;
    CharacterStage &stage = harness.make(harness.fields());
    ASSERT_TRUE(harness.waitForModel());
    EXPECT_FALSE(stage.sceneController().interacting());
    CharacterStageFields fields = stage.fields();
    // A changed title is an ordinary field update and must not be counted as an interaction.
    fields.musicTitle = QStringLiteral("另一首");
    stage.setFields(std::move(fields));
    EXPECT_FALSE(stage.sceneController().interacting());
    EXPECT_EQ(stage.sceneController().interactions(), 0);
}

TEST(CharacterStage, TheRoomsInteractionLowersACanvasStagesRate)
{
    StageHarness harness;
    // Uses the harness clock, so the end of an interaction comes from advancing that clock and not
    // from real waiting.
    room_screens::RoomInteraction interaction(&harness.clock);
    CharacterStageFields fields = harness.fields();
    fields.interaction = &interaction;
    CharacterStage &stage = harness.make(std::move(fields));
    ASSERT_TRUE(harness.waitForModel());
    Live2DSceneController &scene = stage.sceneController();
    EXPECT_EQ(scene.fps(), 60);
    interaction.typing();
    EXPECT_TRUE(scene.interacting());
    EXPECT_EQ(scene.fps(), 30);
    EXPECT_EQ(scene.interactions(), 1);
    // Typing counts as an interaction for a limited time, and 120 ms later the rate is back from
    // 30 to 60.
    harness.clock.advanceMilliseconds(120);
    EXPECT_FALSE(scene.interacting());
    EXPECT_EQ(scene.fps(), 60);

    // A new notifier from the host is followed instead of the old one.
    room_screens::RoomInteraction other(&harness.clock);
    // Scrolling begins before the stage knows this notifier, so the stage has to read the current
    // state when it takes the notifier over and cannot wait for the next signal.
    other.scrolling(true);
    CharacterStageFields next = stage.fields();
    next.interaction = &other;
    stage.setFields(std::move(next));
    EXPECT_TRUE(scene.interacting());
    // The clock stands still from here on. If the old notifier were still heard, this typing would
    // keep the scene interacting after the new one stops scrolling.
    interaction.typing();
    other.scrolling(false);
    EXPECT_FALSE(scene.interacting()) << "the old notifier is no longer heard";
}

TEST(CharacterStage, ALoadFailureIsKeptAndARetryLoadsAgain)
{
    StageHarness harness;
    // Asset folder without the studio-motion script: the load fails after the model.
    TemporaryAssets assets;
    for (const char *file : {"live2d/character.ovmoc", "live2d/textures/character_0.png"})
        assets.copyShipped(QString::fromLatin1(file));
    // Names just the two files copied above, so that the model itself can load and the missing
    // script is what fails.
    assets.write(QStringLiteral("live2d/character.model3.json"),
                 R"({"FileReferences": {"Moc": "character.ovmoc", "Textures": ["textures/character_0.png"]}})");
    CharacterStage &stage = harness.make(harness.fields(core::Json{{"live2dRenderer", "canvas"}}));
    ASSERT_TRUE(harness.waitFor([&] { return stage.loadError().has_value(); }));
    // A load that fails late must not leave its half-finished model attached.
    EXPECT_EQ(stage.model(), nullptr);
    EXPECT_TRUE(stage.loadError()->contains(QStringLiteral("studio-motion.js"))) << stage.loadError()->toStdString();
    EXPECT_EQ(harness.readyCalls, 0);

    // Supplies the missing script, so the retry can succeed with nothing else changed.
    assets.copyShipped(QStringLiteral("live2d/studio-motion.js"));
    auto *retry = stage.pageScene()->findChild<QPushButton *>(QStringLiteral("live2d-retry"));
    ASSERT_TRUE(retry);
    EXPECT_TRUE(retry->isVisible());
    EXPECT_TRUE(retry->isEnabled());
    QTest::mouseClick(retry, Qt::LeftButton);
    // The error is cleared by the click itself, before the new load has finished.
    EXPECT_FALSE(stage.loadError());
    ASSERT_TRUE(harness.waitForModel());
    EXPECT_FALSE(retry->isVisible());
}
