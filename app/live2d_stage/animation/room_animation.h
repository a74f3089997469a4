#pragma once

#include "live2d_stage/animation/body_pose.h"
#include "live2d_stage/animation/parameter_map.h"
#include "live2d_stage/animation/plan_playback.h"
#include "live2d_stage/animation/studio_pose_filter.h"
#include "live2d_stage/bindings/studio_runtime.h"

#include "core/clock.h"
#include "room_engine/room_animation.h"

#include <deque>
#include <memory>
#include <optional>

namespace live2d_stage {

// The character's animation queue and per-frame player. Plans (see Live2DSemantics) wait,
// interrupt the playing plan or are dropped by their interrupt policy; each frame turns the
// playing plan into parameter values, an expression and a small body transform.
//
// Two engines share the queue, the interrupt rules, the status and the history: without a
// studio-motion runtime the plans play here; with one attached each plan is offered to the
// script, which answers every frame with the parameters, smoothed by the pose filter.
//
// Notifies changed() when a plan is queued, starts or ends, and when it is cleared; never per
// frame. Failures of an attached runtime reach the caller of attachStudio(), clear(), enqueue(),
// custom() and advance(); setActivity() and react() keep them as lastFailure().
class RoomAnimation final : public room_engine::RoomAnimation
{
    Q_OBJECT

public:
    static constexpr int kMaxQueued = 32;
    static constexpr int kMaxHistory = 20;
    static constexpr int kMaxStudioRows = 212;

    explicit RoomAnimation(QObject *parent = nullptr);
    // The clock only stamps "startedAt" in the history; frames move by advance()'s step.
    explicit RoomAnimation(const core::Clock &clock, QObject *parent = nullptr);
    ~RoomAnimation() override;

    QString activity() const override { return m_activity; }
    void enqueue(const core::Json &plan) override;
    // Throws core::ApiFailure "Live2D 指令必须是 JSON 对象" for anything but an object,
    // "没有可执行的 Live2D 表情、语义动作或参数" when it yields no plan.
    void custom(const core::Json &control) override;
    void clear() override;
    core::Json debug() const override;
    core::Json infer(const QString &text) const override;

    // Set by the stage once its model is loaded, cleared when the stage goes: advance() does
    // nothing until then, and plans queued meanwhile are "pending".
    bool isReady() const { return m_ready; }
    void setReady(bool ready) { m_ready = ready; }

    // One frame of dt seconds (the stage clamps it to 0..0.05) with the voice's mouth opening.
    void advance(double dt, double mouth = 0);

    // Takes the runtime over and sends it "reset" and "state"; a runtime attached before is
    // disposed. A playing plan goes back to the front of the queue for the script.
    void attachStudio(std::unique_ptr<StudioRuntime> runtime);
    // Disposes the runtime when it is the attached one; plans stay for the own engine.
    void detachStudio(const StudioRuntime *runtime);
    bool hasStudio() const { return m_studio != nullptr; }

    // Disposes an attached runtime; no change is notified afterwards.
    void dispose();

    // "idle", "queued", "pending" or "playing".
    const QString &status() const { return m_status; }
    const QString &expression() const { return m_expression; }
    const ParameterMap &parameters() const { return m_parameters; }
    // Filled only while a studio drives the character.
    const ParameterMap &weights() const { return m_weights; }
    const BodyTransform &transform() const { return m_transform; }
    const std::optional<core::Json> &current() const { return m_current; }
    const std::deque<core::Json> &queue() const { return m_queue; }
    // Started plans, newest first, each with its "startedAt".
    const std::deque<core::Json> &history() const { return m_history; }
    double elapsedMs() const { return m_elapsedMs; }

protected:
    void changeActivity(const QString &mode) override;
    void planReaction(const QString &reply, bool speaking) override;

private:
    void notify();
    void recordStart(const core::Json &plan);
    void endPlan();
    void resetPose();

    void enqueueOwn(core::Json plan);
    void advanceOwn(double dt);
    void blendIn();

    void enqueueStudio(core::Json plan);
    void advanceStudio(double dt, double mouth);
    bool startStudio(const core::Json &plan);
    void readStudioFrame();
    void sendReset();
    void sendState(bool withClock);

    const core::Clock &m_clock;
    bool m_disposed = false;

    std::deque<core::Json> m_queue;
    std::optional<core::Json> m_current;
    // The current plan ready for the own engine; made when it first plays there.
    std::optional<PlanPlayback> m_playback;
    double m_elapsedMs = 0;
    bool m_started = false;
    std::deque<core::Json> m_history;
    QString m_status = QStringLiteral("idle");
    bool m_ready = false;

    QString m_expression = QStringLiteral("neutral");
    ParameterMap m_parameters;
    ParameterMap m_weights;
    // A studio frame's answer and rows, kept between frames for their storage.
    StudioFrame m_studioFrame;
    ParameterValues m_studioValues;
    ParameterValues m_studioWeights;
    BodyTransform m_transform;
    ParameterMap m_blendFrom;
    QString m_activity = QStringLiteral("idle");

    std::unique_ptr<StudioRuntime> m_studio;
    StudioPoseFilter m_poseFilter;
    int m_reactionCount = 0;
    double m_studioClockMs = 1000;
    double m_queueWaitMs = 0;
    int m_seed = 1;
};

} // namespace live2d_stage
