/*
 * Runs one animated character from loading to painted frames. Loads are coroutines numbered by a
 * generation, so a result that a newer load has overtaken is dropped; a finished one gives its
 * model to the scene controller and its studio runtime to the host's animation. Each tick advances
 * the animation first, then copies its parameters, weights and expression into the model. Window,
 * visibility and pause changes all end in syncTicker, which decides afresh whether frames run, and
 * changes to what the scene shows pass through updateScene, which raises the revision and notifies
 * listeners.
 */
#include "live2d_stage/stage/character_stage.h"

#include "live2d_stage/animation/room_animation.h"
#include "live2d_stage/bindings/studio_runtime.h"
#include "live2d_stage/live2d_stage_logging.h"
#include "live2d_stage/loading/load_live2d.h"
#include "live2d_stage/model/live2d_model.h"
#include "live2d_stage/scene/live2d_scene_controller.h"
#include "live2d_stage/stage/character_viewport.h"
#include "live2d_stage/stage/stage_fullscreen.h"
#include "live2d_stage/stage/stage_scene.h"

#include "core/app_context.h"
#include "core/appearance/site_season.h"
#include "core/appearance/window_lifecycle.h"
#include "core/bundle_assets.h"
#include "core/clock.h"
#include "core/failures.h"
#include "core/window/desktop_window_controller.h"
#include "core/window/desktop_window_scope.h"
#include "core/window/first_frame.h"
#include "failure.h"
#include "providers/speech/audio_voice.h"
#include "room_screens/base/room_interaction.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QLoggingCategory>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace live2d_stage {

// The parameters are moved from in this list, so later initialisers read the members instead.
// m_daytime needs m_clock and m_clock needs m_services, which holds because the header declares
// them in that order.
CharacterStage::CharacterStage(CharacterStageFields fields, CharacterStageServices services, QWidget *parent)
    : QWidget(parent), m_fields(std::move(fields)), m_services(std::move(services)),
      m_clock(m_services.clock ? m_services.clock : &core::Clock::system()),
      m_daytime(core::roomDaytime(m_clock->currentDateTimeUtc().toLocalTime()))
{
    // The stage's own provider is a member declared before the scene controller, so it is
    // destroyed after the controller that was built on it.
    core::TickerProvider *tickers = m_services.tickers;
    if (!tickers) {
        m_ownTickers = std::make_unique<core::WidgetTickerProvider>(this);
        tickers = m_ownTickers.get();
    }
    m_sceneController = std::make_unique<Live2DSceneController>(
        *tickers, [this](double time, double dt) { onFrame(time, dt); }, &m_timings);

    // The viewport's constructor already calls rebuild(), which reads the model and configures the
    // scheduler through the stage, so the scene controller has to exist by now.
    m_viewport = new CharacterViewport(*this, m_timings);
    // Made inside the stage, so its tree is styled where it stays, not once more on joining it.
    m_pageScene = new StageScene(*this, false, this);
    m_pageScene->setObjectName(QStringLiteral("live2d-stage-scene"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_pageScene);
    m_pageScene->hostCharacter(m_viewport);

    m_animation = m_fields.animation;
    listenToInteraction(m_fields.interaction);
    syncWindow();
    // The model loads once the stage has painted its first frame, which shows it loading: the
    // window appears without waiting for the character's files, libraries and script.
    m_firstPort = gpuPort();
    // A load the host started meanwhile stands.
    core::afterFirstFrame(m_pageScene, this, [this] {
        if (m_loadGeneration != 0)
            return;
        // Hosts make the stage before it joins their window, where the application context
        // hangs: by its first frame it is there, and the plug-in's connection with it.
        if (!m_firstPort->messenger())
            m_firstPort = gpuPort();
        runLoad(false, m_firstPort);
    });
}

CharacterStage::~CharacterStage()
{
    // Expire the token before anything else: deleting the full-screen view below opens the gate
    // openFullscreen waits on, and a coroutine resumed from there must find the stage gone instead
    // of touching its members.
    m_alive.expire();
    // Qt would drop these connections only in the base class destructor, when the members their
    // handlers use are already destroyed.
    disconnect(m_interactionConnection);
    disconnect(m_windowConnection);
    disconnect(m_lifecycleConnection);
    delete m_lightingTimer;
    if (m_fullscreenView)
        delete m_fullscreenView;
    m_sceneController->dispose();
    // The animation that received the studio can differ from the current one after setFields, so
    // it is tracked separately. m_studio is not owned here and is used only together with this
    // pointer.
    if (m_studioAnimation)
        m_studioAnimation->detachStudio(m_studio);
    if (m_animation)
        m_animation->setReady(false);
}

Live2DModel *CharacterStage::model() const
{
    return m_sceneController->model();
}

StageScene *CharacterStage::fullscreenScene() const
{
    return m_fullscreenView ? m_fullscreenView->scene() : nullptr;
}

// Any quality other than "economy" (2048) and "full" (4096), "auto" included, gives 3072. Going
// from "economy" to "auto" therefore changes the limit and makes setFields reload the model.
int CharacterStage::textureLimit(const core::RoomSettings &settings)
{
    const QString quality = settings.option("live2dRenderQuality", QStringLiteral("auto"));
    return quality == u"economy" ? 2048 : quality == u"full" ? 4096 : 3072;
}

QString CharacterStage::rendererOf(const core::RoomSettings &settings)
{
    return settings.option("live2dRenderer", QStringLiteral("auto"));
}

// Keeps the old set long enough to compare it with the new one. A new animation, texture limit or
// renderer starts a load; other changes are applied to the existing view by rebuild and applyPose.
// The present model stays attached until a load succeeds, so a failed reload does not remove it.
void CharacterStage::setFields(CharacterStageFields fields)
{
    CharacterStageFields old = std::exchange(m_fields, std::move(fields));
    m_animation = m_fields.animation;
    if (old.interaction != m_fields.interaction) {
        listenToInteraction(m_fields.interaction);
    }
    syncInteraction();
    bool reload = old.animation != m_fields.animation;
    if (textureLimit(old.settings) != textureLimit(m_fields.settings)
        || rendererOf(old.settings) != rendererOf(m_fields.settings))
        reload = true;
    if (reload)
        load();
    m_viewport->rebuild();
    m_viewport->applyPose();
    m_pageScene->refresh();
    // Raises the scene change on a later turn of the event loop, once the host's call has
    // returned. The flag is tested again because full screen may have ended in between.
    if (m_fullscreen) {
        QTimer::singleShot(0, this, [this] {
            if (m_fullscreen)
                updateScene();
        });
    }
}

// Disconnecting an empty or already broken connection does nothing, so the first call needs no
// special case. A null interaction leaves the scene controller told that nobody is interacting.
void CharacterStage::listenToInteraction(room_screens::RoomInteraction *interaction)
{
    disconnect(m_interactionConnection);
    m_interaction = interaction;
    if (interaction)
        m_interactionConnection =
            connect(interaction, &room_screens::RoomInteraction::valueChanged, this, &CharacterStage::syncInteraction);
    syncInteraction();
}

void CharacterStage::syncInteraction()
{
    m_sceneController->setInteracting(m_interaction && m_interaction->value());
}

// An injected lifecycle wins over the one of the application context. Null is a valid result, and
// syncWindow then treats the stage as in the foreground.
core::WindowLifecycle *CharacterStage::lifecycle() const
{
    if (m_services.lifecycle)
        return m_services.lifecycle;
    const core::AppContext *context = core::AppContext::of(this);
    return context ? context->lifecycle : nullptr;
}

// Yields an empty port while no application context is reachable from this widget. The first-frame
// callback in the constructor detects that by the missing messenger and asks again.
Live2DGpuPort CharacterStage::gpuPort() const
{
    if (m_services.gpu)
        return *m_services.gpu;
    const core::AppContext *context = core::AppContext::of(this);
    return context ? Live2DGpuPort{context->messenger, context->textures} : Live2DGpuPort{};
}

// Looks up lifecycle and window controller again, since both can depend on where the widget sits
// in the tree. Handlers are reconnected only when the object found differs, so repeated calls from
// the constructor, show events and reparenting never stack up connections.
void CharacterStage::syncWindow()
{
    core::WindowLifecycle *watched = lifecycle();
    if (watched != m_lifecycle) {
        disconnect(m_lifecycleConnection);
        m_lifecycle = watched;
        if (watched) {
            m_lifecycleConnection = connect(watched, &core::WindowLifecycle::foregroundChanged, this, [this](bool foreground) {
                m_resumed = foreground;
                syncTicker();
                syncLighting();
            });
        }
    }
    // Not yet known counts as in the foreground.
    m_resumed = !m_lifecycle || m_lifecycle->foreground().value_or(true);

    const core::AppContext *context = core::AppContext::of(this);
    core::DesktopWindowController *controller =
        context && context->window ? context->window : core::DesktopWindowScope::maybeOf(this);
    if (controller != m_windowController) {
        disconnect(m_windowConnection);
        m_windowController = controller;
        if (controller)
            m_windowConnection = connect(controller, &core::DesktopWindowController::changed, this, &CharacterStage::syncTicker);
    }
    m_tickersEnabled = isVisible();
    syncTicker();
    syncLighting();
}

void CharacterStage::showEvent(QShowEvent *)
{
    syncWindow();
}

// While m_fullscreen is set both calls still count the character as on display, so hiding the page
// does not stop its frames or its lighting timer.
void CharacterStage::hideEvent(QHideEvent *)
{
    m_tickersEnabled = false;
    syncTicker();
    syncLighting();
}

// A new parent can mean another window and another application context, so the sources are looked
// up again.
void CharacterStage::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::ParentChange)
        syncWindow();
    QWidget::changeEvent(event);
}

// The returned task is dropped on purpose: it starts at once and runs on without an awaiter. Its
// failures are caught inside runLoad and appear in m_loadError.
void CharacterStage::load(bool canvasFallback)
{
    runLoad(canvasFallback);
}

// Whichever load started last wins. If load 1 is still waiting when load 2 raises m_loadGeneration
// to 2, load 1 resumes, sees 1 against 2 and returns without attaching anything. Settings and port
// are read before the wait, so one load works with one consistent set.
QCoro::Task<void> CharacterStage::runLoad(bool canvasFallback, std::optional<Live2DGpuPort> firstPort)
{
    const core::AliveToken alive = m_alive.token();
    const int generation = ++m_loadGeneration;
    updateScene([this] { m_loadError.reset(); });
    const int limit = textureLimit(m_fields.settings);
    const QString renderer = canvasFallback ? QStringLiteral("canvas") : rendererOf(m_fields.settings);
    const Live2DGpuPort port = firstPort ? *firstPort : gpuPort();

    std::unique_ptr<Live2DModel> model;
    std::unique_ptr<StudioRuntime> studio;
    std::optional<QString> failure;
    try {
        std::unique_ptr<Live2DModel> loaded = co_await loadLive2D(limit, renderer, port);
        model = std::move(loaded);
        if (!alive || generation != m_loadGeneration)
            co_return; // the model goes with this frame
        // Nothing suspends between the check above and attachLoaded, so the stage stays alive and
        // this load stays the current one up to there.
        const QByteArray script = core::readBundleAsset(QStringLiteral("assets/live2d/studio-motion.js"));
        studio = createStudioRuntime(QString::fromUtf8(script));
        if (canvasFallback)
            model->setFallbackReason(m_gpuFailure);
        // Ownership leaves this function here. The disposal further down therefore meets a model
        // or a studio only when something failed before this call.
        attachLoaded(std::move(model), std::move(studio));
    } catch (...) {
        // The stage's load line is a diagnostic readout, like the renderer report: it names what
        // went wrong (a missing asset, a refused texture) rather than a message for the user.
        failure = platform::failureSummary(std::current_exception());
    }
    if (!failure)
        co_return;
    if (studio)
        studio->dispose();
    if (model)
        model->dispose();
    // A failure of an overtaken load is dropped silently, so it cannot replace the state of the
    // newer one.
    if (alive && generation == m_loadGeneration) {
        qCDebug(lcLive2DStage) << "loading the character failed:" << *failure;
        updateScene([this, &failure] { m_loadError = failure; });
    }
}

// Puts a loaded pair in place of the previous one. The old studio is detached from the animation
// that holds it before m_studio is overwritten, as the old pointer is needed to name it.
void CharacterStage::attachLoaded(std::unique_ptr<Live2DModel> model, std::unique_ptr<StudioRuntime> studio)
{
    if (m_studioAnimation)
        m_studioAnimation->detachStudio(m_studio);
    m_studio = studio.get();
    m_studioAnimation = m_fields.animation;
    if (m_fields.animation)
        m_fields.animation->attachStudio(std::move(studio));
    // Taken before the move, since the unique pointer is empty afterwards and the GPU check below
    // still needs the model.
    Live2DModel *attached = model.get();
    updateScene([this, &model] { m_sceneController->attach(std::move(model)); });
    // Must follow attach: the viewport compares the controller's model with the one it shows and
    // replaces its view only when they differ.
    m_viewport->rebuild();
    if (auto *gpu = qobject_cast<GpuLive2DModel *>(attached))
        watchGpu(gpu);
    if (m_fields.animation)
        m_fields.animation->setReady(true);
    if (m_fields.onReady)
        m_fields.onReady(true);
    // The ticker requires a model, so before the first load it could not have been active.
    syncTicker();
}

// Turns a GPU model's first error into one canvas load. The shared flag limits this to once per
// model, and a model the controller no longer holds is ignored.
void CharacterStage::watchGpu(GpuLive2DModel *model)
{
    auto fired = std::make_shared<bool>(false);
    connect(model, &Live2DModel::changed, this, [this, model, fired] {
        if (*fired || model != m_sceneController->model() || !model->error())
            return;
        *fired = true;
        m_gpuFailure = model->error();
        // The reload may finish at once and destroy the model; it is still inside this signal,
        // so its other listeners hear the failure first.
        const int generation = m_loadGeneration;
        // Queued, with the generation remembered: if another load begins before this runs, the
        // numbers differ and the fallback gives way to it.
        QMetaObject::invokeMethod(this, [this, generation] {
            if (generation == m_loadGeneration)
                load(true);
        }, Qt::QueuedConnection);
    });
}

// Applies the change first and only then raises the revision and notifies, so listeners read the
// new state. The change runs before this returns, which is why callers may capture locals by
// reference.
void CharacterStage::updateScene(const std::function<void()> &change)
{
    if (change)
        change();
    ++m_sceneRevision;
    if (m_pageScene)
        m_pageScene->refresh();
    emit sceneChanged();
}

// Every condition has to hold, with full screen standing in for a visible page. Without a window
// controller the window counts as not minimised.
void CharacterStage::syncTicker()
{
    const bool minimized = m_windowController && m_windowController->minimized();
    m_sceneController->setActive(m_resumed && !minimized && (m_tickersEnabled || m_fullscreen) && !m_motionPaused
                                 && model() != nullptr);
}

// Drops the old timer before anything else, so at most one is armed and none while the stage is
// out of sight. Showing it again comes through here too and catches up on a change of daytime
// missed meanwhile. Paused motion does not matter here.
void CharacterStage::syncLighting()
{
    delete m_lightingTimer;
    m_lightingDelay.reset();
    if (!m_resumed || !(m_tickersEnabled || m_fullscreen))
        return;
    const QDateTime now = m_clock->currentDateTimeUtc().toLocalTime();
    const bool daytime = core::roomDaytime(now);
    if (daytime != m_daytime)
        updateScene([this, daytime] { m_daytime = daytime; });
    m_lightingDelay = core::nextRoomLightingDelay(now);
    m_lightingTimer = m_clock->callAfter(*m_lightingDelay, this, [this] { syncLighting(); });
}

// Advances the animation before the model, so the model ticks with this frame's values. Without a
// voice the mouth stays at 0.
void CharacterStage::onFrame(double time, double dt)
{
    QElapsedTimer stopwatch;
    stopwatch.start();
    try {
        // A long gap must not make the motion jump: a dt of 0.4 advances by 0.05, and a negative
        // one by 0. The absolute time is passed on unclamped.
        dt = std::clamp(dt, 0.0, 0.05);
        RoomAnimation *animation = m_fields.animation;
        providers::AudioVoice *voice = m_fields.voice;
        if (animation) {
            animation->advance(dt, voice ? voice->mouth() : 0);
            // Listeners and the view hear of a pose only when it differs from the last one, so a
            // resting character causes no pose signals.
            if (animation->transform() != m_pose) {
                m_pose = animation->transform();
                ++m_poseRevision;
                m_viewport->applyPose();
                emit poseChanged();
            }
        }
        if (Live2DModel *current = model()) {
            if (animation) {
                current->assignParameters(animation->parameters().entries());
                current->assignWeights(animation->weights().entries());
                current->setStudioDrives(animation->hasStudio());
            }
            // The user's chosen expression applies when there is no animation, or when the
            // animation has neither a studio nor a current item. Otherwise the animation decides.
            const bool ownExpression = animation && !animation->hasStudio() && !animation->current();
            const QString expression = !animation || ownExpression ? m_chosenExpression : animation->expression();
            current->tick(time, dt, voice ? voice->mouth() : 0, expression);
        }
    } catch (...) {
        // The last frame stays; the next one tries again.
        core::logFailure(lcLive2DStage(), QtDebugMsg, "a character frame failed", std::current_exception());
    }
    // Nanoseconds to microseconds: 2,500,000 becomes 2500. This runs after a failed frame as well,
    // and the viewport pairs the value with its next paint.
    m_viewport->setBuildMicros(stopwatch.nsecsElapsed() / 1000);
}

// Queues the expression for five seconds and also remembers it, so onFrame can fall back to it
// when the animation has none of its own to show.
void CharacterStage::chooseExpression(const QString &id)
{
    if (m_fields.animation)
        m_fields.animation->enqueue(core::Json{{"expression", core::toUtf8(id)}, {"durationMs", 5000}});
    updateScene([this, &id] { m_chosenExpression = id; });
}

void CharacterStage::playMotion(const QString &id)
{
    if (m_fields.animation)
        m_fields.animation->enqueue(core::Json{{"motion", core::toUtf8(id)}, {"durationMs", 2800}});
}

void CharacterStage::toggleMotion()
{
    updateScene([this] { m_motionPaused = !m_motionPaused; });
    syncTicker();
    syncLighting();
}

} // namespace live2d_stage

#include "moc_character_stage.cpp"
