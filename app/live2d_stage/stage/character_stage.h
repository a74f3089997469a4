#pragma once

#include "live2d_stage/animation/body_pose.h"
#include "live2d_stage/gpu/gpu_live2d_model.h"
#include "core/window/frame_ticker.h"
#include "live2d_stage/scene/frame_timing.h"

#include "core/async.h"
#include "core/json.h"
#include "core/room_settings.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QTimer;

namespace core {
class Clock;
class DesktopWindowController;
class WindowLifecycle;
} // namespace core

namespace providers {
class AudioVoice;
}

namespace room_screens {
class RoomInteraction;
}

namespace live2d_stage {

class CharacterViewport;
class Live2DModel;
class Live2DSceneController;
class RoomAnimation;
class StageFullscreen;
class StageScene;
class StudioRuntime;

// What the host hands the stage; a new set goes through CharacterStage::setFields.
struct CharacterStageFields
{
    providers::AudioVoice *voice = nullptr;
    RoomAnimation *animation = nullptr;
    core::RoomSettings settings;
    core::Json world = core::Json::object();
    // Replaces the stage's own scene dialog when set.
    std::function<void()> onSceneInfo;
    std::function<void()> onVoiceSettings;
    bool compact = false;
    bool hideInfoWhenCollapsed = false;
    // True while the user scrolls or types; none means never.
    room_screens::RoomInteraction *interaction = nullptr;
    std::function<void()> onSettings;
    std::function<void()> onMusic;
    QString musicTitle;
    bool musicPlaying = false;
    bool musicLoading = false;
    std::function<void()> onToggleMusic;
    std::function<void(bool)> onReady;
};

// What a test replaces; each left empty is taken from the application context (or the system).
struct CharacterStageServices
{
    core::TickerProvider *tickers = nullptr;
    const core::Clock *clock = nullptr;
    std::optional<Live2DGpuPort> gpu;
    core::WindowLifecycle *lifecycle = nullptr;
};

// The animated companion of the room page and the director page. After its first painted frame
// it loads the character with the renderer and texture limit of the settings, attaches a fresh
// studio-motion runtime to the animation, runs frames only while the application is in the
// foreground, the window is not minimised, the stage (or its full-screen view) is shown and the
// user has not paused the motion, falls back to canvas once when a GPU frame fails, and follows
// the time of day for the scene's lighting. Hosts move the one stage between layouts; they never make a second.
class CharacterStage final : public QWidget
{
    Q_OBJECT

public:
    explicit CharacterStage(CharacterStageFields fields, CharacterStageServices services = {},
                            QWidget *parent = nullptr);
    ~CharacterStage() override;

    // The host's new fields: a new animation, texture limit or renderer reloads the model.
    void setFields(CharacterStageFields fields);
    const CharacterStageFields &fields() const { return m_fields; }

    // Starts a new load (also the retry buttons' and "重新载入"'s action).
    void load(bool canvasFallback = false);

    Live2DSceneController &sceneController() const { return *m_sceneController; }
    Live2DModel *model() const;
    const std::optional<QString> &loadError() const { return m_loadError; }
    const std::optional<QString> &gpuFailure() const { return m_gpuFailure; }
    bool daytime() const { return m_daytime; }
    bool fullscreen() const { return m_fullscreen; }
    bool motionPaused() const { return m_motionPaused; }
    bool resumed() const { return m_resumed; }
    const QString &chosenExpression() const { return m_chosenExpression; }
    const BodyTransform &pose() const { return m_pose; }
    int sceneRevision() const { return m_sceneRevision; }
    int poseRevision() const { return m_poseRevision; }
    int loadGeneration() const { return m_loadGeneration; }
    // Whether the lighting timer is armed, and for when.
    std::optional<std::chrono::milliseconds> lightingDelay() const { return m_lightingDelay; }
    const core::Clock &clock() const { return *m_clock; }

    StageScene *pageScene() const { return m_pageScene; }
    StageScene *fullscreenScene() const;
    CharacterViewport *viewport() const { return m_viewport; }
    // The cost of each painted frame of the character view.
    const FrameTimingSource &frameTimings() const { return m_timings; }

    // Toolbar actions.
    void chooseExpression(const QString &id);
    void playMotion(const QString &id);
    void toggleMotion();
    QCoro::Task<void> openFullscreen();
    void closeFullscreen();
    QCoro::Task<void> saveScreenshot(bool expanded);
    void showSceneInfo();
    void showDiagnostics();

    static int textureLimit(const core::RoomSettings &settings);
    static QString rendererOf(const core::RoomSettings &settings);

signals:
    // Raised by one at every change of what the scene shows.
    void sceneChanged();
    // The animation's stage pose changed.
    void poseChanged();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QCoro::Task<void> runLoad(bool canvasFallback, std::optional<Live2DGpuPort> port = {});
    void attachLoaded(std::unique_ptr<Live2DModel> model, std::unique_ptr<StudioRuntime> studio);
    void watchGpu(GpuLive2DModel *model);
    void updateScene(const std::function<void()> &change = {});
    void syncTicker();
    void syncLighting();
    void syncInteraction();
    void syncWindow();
    void onFrame(double time, double dt);
    Live2DGpuPort gpuPort() const;
    core::WindowLifecycle *lifecycle() const;
    void listenToInteraction(room_screens::RoomInteraction *interaction);

    CharacterStageFields m_fields;
    CharacterStageServices m_services;
    const core::Clock *m_clock;
    std::unique_ptr<core::TickerProvider> m_ownTickers;
    FrameTimingSource m_timings;
    std::unique_ptr<Live2DSceneController> m_sceneController;
    CharacterViewport *m_viewport = nullptr;
    StageScene *m_pageScene = nullptr;
    QPointer<StageFullscreen> m_fullscreenView;

    int m_sceneRevision = 0;
    int m_poseRevision = 0;
    BodyTransform m_pose;
    std::optional<QString> m_loadError;
    bool m_tickersEnabled = false;
    bool m_fullscreen = false;
    QPointer<QTimer> m_lightingTimer;
    std::optional<std::chrono::milliseconds> m_lightingDelay;
    bool m_daytime;
    bool m_motionPaused = false;
    bool m_resumed = true;
    QPointer<core::DesktopWindowController> m_windowController;
    QPointer<core::WindowLifecycle> m_lifecycle;
    QString m_chosenExpression = QStringLiteral("neutral");
    // The host's animation, watched: the host may let it go first.
    QPointer<RoomAnimation> m_animation;
    QPointer<RoomAnimation> m_studioAnimation;
    StudioRuntime *m_studio = nullptr;
    int m_loadGeneration = 0;
    // The first load waits for the first frame but renders where the stage was made, or where
    // it is shown when it was made outside its window.
    std::optional<Live2DGpuPort> m_firstPort;
    std::optional<QString> m_gpuFailure;
    QPointer<room_screens::RoomInteraction> m_interaction;
    QMetaObject::Connection m_interactionConnection;
    QMetaObject::Connection m_windowConnection;
    QMetaObject::Connection m_lifecycleConnection;
    core::AliveGuard m_alive;
};

} // namespace live2d_stage
