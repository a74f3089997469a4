/*
 * Takes plans in, decides when each one plays and turns the playing one into parameters, an
 * expression and a body transform. enqueue() normalises a plan and passes it to the own or the
 * studio path, depending on whether a runtime is attached; advance() makes the same choice each
 * frame. The own path settles interruptions itself and computes frames through PlanPlayback, while
 * the studio path asks the script and copies its answer. Because both work on the same queue,
 * current plan and elapsed time, a runtime can come or go between frames without losing plans.
 */
#include "live2d_stage/animation/room_animation.h"

#include "live2d_stage/animation/easing.h"
#include "live2d_stage/semantics/live2d_semantics.h"
#include "live2d_stage/semantics/semantics_catalog.h"

#include "core/date_time_value.h"
#include "core/failures.h"

#include <QRandomGenerator>

#include <algorithm>
#include <cmath>

namespace live2d_stage {

using core::Json;

namespace {

// A lower-priority plan still cuts in once this share of the playing plan has passed.
constexpr double kLateInterruptShare = 0.58;

// Modes other than replace, queue and ignore leave the decision in enqueueOwn() to hold time,
// progress and priority.
QString interruptMode(const Json &plan)
{
    return core::jsonText(core::jsonMember(plan, "interruptPolicy"), "mode");
}

bool isCalmAction(const Json &entry)
{
    const Json &type = core::jsonMember(entry, "type");
    return core::isText(type, "look_at_chat") || core::isText(type, "breathe");
}

} // namespace

RoomAnimation::RoomAnimation(QObject *parent) : RoomAnimation(core::Clock::system(), parent)
{
}

RoomAnimation::RoomAnimation(const core::Clock &clock, QObject *parent)
    : room_engine::RoomAnimation(parent), m_clock(clock)
{
}

RoomAnimation::~RoomAnimation() = default;

void RoomAnimation::notify()
{
    if (!m_disposed)
        emit changed();
}

void RoomAnimation::changeActivity(const QString &mode)
{
    if (mode == m_activity)
        return;
    // Kept even without a studio, since attachStudio() sends the stored mode to a new runtime.
    m_activity = mode;
    if (m_studio)
        sendState(true);
}

void RoomAnimation::enqueue(const Json &plan)
{
    // A plan that yields nothing is dropped silently, without a change of status or a
    // notification.
    std::optional<Json> normalised = Live2DSemantics::step(plan);
    if (!normalised)
        return;
    if (m_studio)
        enqueueStudio(std::move(*normalised));
    else
        enqueueOwn(std::move(*normalised));
}

void RoomAnimation::planReaction(const QString &reply, bool speaking)
{
    Json plan = Live2DSemantics::infer(reply);
    Json &actions = plan["behaviorActions"];
    // A calm reply still gets a small accent when a studio performs it, so that the script's
    // character does not stand still; the accents take turns.
    if (m_studio && core::isText(core::jsonMember(plan, "expression"), "neutral")
        && std::all_of(actions.begin(), actions.end(), isCalmAction)) {
        static const char *const accents[] = {"head_tilt", "nod", "sway"};
        // The type cycles through three accents and the side through two, so the pairs repeat
        // after six: left head_tilt, right nod, left sway, right head_tilt, left nod, right sway.
        const int n = m_reactionCount++;
        actions.push_back({{"type", accents[n % 3]},
                           {"side", n % 2 ? "right" : "left"},
                           {"delayMs", 520},
                           {"durationMs", 1800},
                           {"intensity", 0.62}});
        // The accent ends at 520 + 1800 = 2320 ms, so a plan of at least 2600 ms contains it
        // whole.
        plan["durationMs"] = std::max(numberAt(plan, "durationMs"), 2600.0);
    }
    if (speaking)
        plan["source"] = "streaming-speech";
    enqueue(plan);
}

void RoomAnimation::custom(const Json &control)
{
    if (!control.is_object())
        throw core::ApiFailure(QStringLiteral("Live2D 指令必须是 JSON 对象"));
    const Json plans = Live2DSemantics::sequence(control);
    if (plans.empty())
        throw core::ApiFailure(QStringLiteral("没有可执行的 Live2D 表情、语义动作或参数"));
    // The first step follows its own mode; the others play after it, one after another.
    for (size_t i = 0; i < plans.size(); ++i) {
        Json plan = plans[i];
        if (i > 0) {
            Json policy = core::jsonMap(core::jsonMember(plan, "interruptPolicy"));
            policy["mode"] = "queue";
            plan["interruptPolicy"] = std::move(policy);
        }
        // A failure thrown here ends the loop; steps already handed over stay queued or playing.
        enqueue(plan);
    }
}

// The history, the activity and the accent count survive a clear.
void RoomAnimation::clear()
{
    m_poseFilter.clear();
    // The runtime is told first: if a message throws, the queue and the playing plan are still as
    // they were.
    if (m_studio) {
        sendReset();
        sendState(false);
    }
    m_queueWaitMs = 0;
    m_elapsedMs = 0;
    m_weights.clear();
    m_queue.clear();
    m_current.reset();
    m_playback.reset();
    m_started = false;
    m_blendFrom.clear();
    resetPose();
    m_status = QStringLiteral("idle");
    notify();
}

Json RoomAnimation::debug() const
{
    Json history = Json::array();
    for (const Json &plan : m_history)
        history.push_back(plan);
    Json state = Json::object();
    state["status"] = core::toUtf8(m_status);
    state["ready"] = m_ready;
    state["current"] = m_current ? *m_current : Json();
    state["remaining"] = m_queue.size();
    state["expression"] = core::toUtf8(m_expression);
    state["parameters"] = m_parameters.toJson();
    state["history"] = std::move(history);
    state["engine"] = m_studio ? "venloe-live2d-studio" : "legacy";
    return state;
}

Json RoomAnimation::infer(const QString &text) const
{
    return Live2DSemantics::infer(text);
}

void RoomAnimation::advance(double dt, double mouth)
{
    // The studio clock and the delays stand still as well until the stage is ready.
    if (!m_ready)
        return;
    if (m_studio)
        advanceStudio(dt, mouth);
    else
        advanceOwn(dt);
}

void RoomAnimation::dispose()
{
    if (m_studio) {
        m_studio->dispose();
        m_studio.reset();
    }
    m_disposed = true;
}

void RoomAnimation::recordStart(const Json &plan)
{
    Json entry = plan;
    entry["startedAt"] =
        core::toUtf8(core::DateTimeValue::localFromMicroseconds(m_clock.microsecondsSinceEpoch()).toIso8601());
    m_history.push_front(std::move(entry));
    // New entries go to the front, so the back holds the oldest: the 21st start pushes out the
    // first.
    if (m_history.size() > size_t(kMaxHistory))
        m_history.pop_back();
}

void RoomAnimation::endPlan()
{
    m_current.reset();
    m_playback.reset();
    m_status = m_queue.empty() ? QStringLiteral("idle") : QStringLiteral("queued");
    notify();
}

void RoomAnimation::resetPose()
{
    m_parameters.clear();
    m_expression = QStringLiteral("neutral");
    m_transform = {};
}

// The own engine.

void RoomAnimation::enqueueOwn(Json plan)
{
    // With nothing playing the mode does not matter, so even an "ignore" plan is queued.
    if (!m_current) {
        m_queue.push_back(std::move(plan));
    } else {
        const QString mode = interruptMode(plan);
        const Json &policy = core::jsonMember(*m_current, "interruptPolicy");
        // A protected plan holds off newcomers for its first minHoldMs, except those with mode
        // "replace", which the condition below lets through first.
        const bool held = core::isText(core::jsonMember(policy, "mode"), "protect")
                          && m_elapsedMs < numberAt(policy, "minHoldMs");
        // For a plan of 3000 ms this begins at 1740 ms; before that a newcomer needs at least the
        // same priority.
        const bool late = m_elapsedMs >= kLateInterruptShare * numberAt(*m_current, "durationMs");
        const bool outranks = numberAt(plan, "priority") >= numberAt(*m_current, "priority");
        const bool interrupts =
            mode == u"replace" || (mode != u"queue" && mode != u"ignore" && !held && (late || outranks));
        if (interrupts) {
            // The interrupted plan is dropped; its pose fades out under the new one.
            m_blendFrom = m_parameters;
            m_current.reset();
            m_playback.reset();
            // Goes ahead of the plans already waiting, so advanceOwn() takes it next.
            m_queue.push_front(std::move(plan));
        } else if (mode != u"ignore") {
            m_queue.push_back(std::move(plan));
        }
    }
    // Beyond 32 plans the last one goes: the newcomer itself if it was appended, or the plan
    // waiting at the end if the newcomer interrupted.
    if (m_queue.size() > size_t(kMaxQueued))
        m_queue.pop_back();
    m_status = m_ready ? QStringLiteral("queued") : QStringLiteral("pending");
    notify();
}

void RoomAnimation::advanceOwn(double dt)
{
    if (!m_current && !m_queue.empty()) {
        m_current = std::move(m_queue.front());
        m_queue.pop_front();
        m_playback.reset();
        // The delay counts as negative time: with 500 ms the plan is already current, and can be
        // interrupted, while this climbs from -500 to 0.
        m_elapsedMs = -numberAt(*m_current, "delayMs");
        m_started = false;
        m_status = QStringLiteral("playing");
    }
    if (!m_current)
        return;
    // A plan that began in a studio has no playback yet; it is built here and goes on from the
    // present m_elapsedMs.
    if (!m_playback)
        m_playback.emplace(*m_current);

    m_elapsedMs += dt * 1000;
    // A delayed plan changes nothing until its delay has passed.
    if (m_elapsedMs < 0)
        return;
    if (!m_started) {
        m_started = true;
        m_expression = m_playback->expression();
        recordStart(*m_current);
        notify();
    }

    m_transform = m_playback->frame(m_elapsedMs, m_parameters);
    // frame() refills the map from nothing, so the old pose must be mixed in again on each frame
    // of the blend.
    blendIn();
    if (m_playback->progress(m_elapsedMs) >= 1) {
        // The model sees no animation parameters on the plan's last frame.
        resetPose();
        // Comes last because it notifies: listeners then find the pose already reset.
        endPlan();
    }
}

void RoomAnimation::blendIn()
{
    if (m_blendFrom.isEmpty())
        return;
    const double blendInMs = m_playback->blendInMs();
    // Halfway through a blend of 200 ms, ease(0.5) gives 0.5, so a value going from 10 to 20 shows
    // as 15. Without a positive blend time the new pose takes over at once.
    const double w = blendInMs > 0 ? ease(m_elapsedMs / blendInMs) : 1.0;
    // These ids are already in the map, so set() writes in place and the list being walked neither
    // grows nor moves.
    for (const auto &[id, value] : m_parameters.entries())
        m_parameters.set(id, m_blendFrom.value(id) * (1 - w) + value * w);
    // Parameters the new plan does not use fade from their old value to 0 instead of jumping
    // there.
    for (const auto &[id, from] : m_blendFrom.entries()) {
        if (!m_parameters.find(id))
            m_parameters.set(id, from * (1 - w));
    }
    if (w >= 1)
        m_blendFrom.clear();
}

// The studio engine.

void RoomAnimation::attachStudio(std::unique_ptr<StudioRuntime> runtime)
{
    if (!runtime)
        return;
    if (m_studio)
        m_studio->dispose();
    m_studio = std::move(runtime);
    // The clock and the seed are set before sendReset(), which passes both to the new script.
    m_studioClockMs = 1000;
    m_seed = int(QRandomGenerator::global()->bounded(2147483647));
    m_poseFilter.clear();
    m_reactionCount = 0;
    sendReset();
    sendState(false);
    // The plan starts afresh under the script: its progress is lost and its delay is waited out
    // again.
    if (m_current) {
        m_queue.push_front(std::move(*m_current));
        m_current.reset();
        m_playback.reset();
    }
    m_queueWaitMs = 0;
    m_parameters.clear();
    m_weights.clear();
    m_transform = {};
}

void RoomAnimation::detachStudio(const StudioRuntime *runtime)
{
    // The comparison keeps the holder of a replaced runtime from disposing the one attached since.
    if (!runtime || runtime != m_studio.get())
        return;
    m_studio->dispose();
    m_studio.reset();
    m_poseFilter.clear();
    m_weights.clear();
}

void RoomAnimation::sendReset()
{
    m_studio->invoke({{"kind", "reset"}, {"seed", m_seed}, {"now", m_studioClockMs}});
}

void RoomAnimation::sendState(bool withClock)
{
    Json message = {{"kind", "state"}};
    // A reset already carries the time, so clear() and attachStudio() leave it out of the state
    // that follows.
    if (withClock)
        message["now"] = m_studioClockMs;
    message["value"] = {{"mode", core::toUtf8(m_activity)}};
    m_studio->invoke(message);
}

bool RoomAnimation::startStudio(const Json &plan)
{
    // If this throws, nothing has changed yet, so the caller can still keep the plan.
    const Json reply = m_studio->invoke({{"kind", "act"}, {"now", m_studioClockMs}, {"value", plan}});
    // Acceptance needs a JSON true; another value counts as a refusal and leaves the present plan
    // playing.
    if (core::jsonMember(reply, "accepted") != Json(true))
        return false;
    m_current = plan;
    m_playback.reset();
    m_elapsedMs = 0;
    // The start is recorded right here, so advanceOwn() must not record it again if the studio is
    // detached midway.
    m_started = true;
    m_status = QStringLiteral("playing");
    recordStart(plan);
    notify();
    return true;
}

void RoomAnimation::enqueueStudio(Json plan)
{
    // The script, not this queue, decides between the playing plan and a new one: the interrupt
    // policy travels inside the plan. With nothing playing, even an undelayed plan waits for the
    // next frame.
    const QString mode = interruptMode(plan);
    // A plan is offered at once only while another one plays; mode "queue", a delay or a stage
    // that is not ready sends it to the queue.
    if (m_ready && m_current && mode != u"queue" && numberAt(plan, "delayMs") == 0) {
        // A refused plan waits in the queue, except in mode "ignore", where it is dropped.
        if (startStudio(plan) || mode == u"ignore")
            return;
    }
    // A full queue turns the newcomer away and keeps the plans already waiting.
    if (m_queue.size() < size_t(kMaxQueued))
        m_queue.push_back(std::move(plan));
    m_status = m_ready ? QStringLiteral("queued") : QStringLiteral("pending");
    notify();
}

void RoomAnimation::advanceStudio(double dt, double mouth)
{
    const double ms = dt * 1000;
    m_studioClockMs += ms;
    if (!m_current && !m_queue.empty()) {
        // The delay of the front plan counts only while nothing plays, so it begins after the plan
        // before it has ended.
        m_queueWaitMs += ms;
        if (m_queueWaitMs >= numberAt(m_queue.front(), "delayMs")) {
            Json plan = std::move(m_queue.front());
            m_queue.pop_front();
            m_queueWaitMs = 0;
            bool started = false;
            try {
                // startStudio() copies the plan when it is accepted, so it is still whole here if
                // it has to go back to the queue.
                started = startStudio(plan);
            } catch (...) {
                // A plan the script could not be asked about stays first in line.
                m_queue.push_front(std::move(plan));
                throw;
            }
            // The wait was set back to 0 above, so a refused plan with a delay of 500 ms is
            // offered again after another 500 ms.
            if (!started)
                m_queue.push_front(std::move(plan));
        }
    }
    // Runs on with nothing playing too, which does no harm to the next plan because startStudio()
    // sets it back to 0.
    m_elapsedMs += ms;

    m_studio->invokeFrame({{"kind", "frame"}, {"now", m_studioClockMs}, {"mouth", mouth}}, m_studioFrame);
    readStudioFrame();
    // Works on the values and weights just read, so it has to follow readStudioFrame().
    m_poseFilter.apply(m_parameters, m_weights, dt);
    m_expression = m_studioFrame.expression.value_or(QStringLiteral("neutral"));
    // The script moves the character through parameters only.
    m_transform = {};

    // A plan lasts at least its own duration, and longer while the script still plays it.
    if (m_current && !m_studioFrame.planActive && m_elapsedMs >= numberAt(*m_current, "durationMs"))
        endPlan();
}

void RoomAnimation::readStudioFrame()
{
    // The script names the same parameters in the same order frame after frame: the maps are
    // rewritten in place rather than built anew.
    m_studioValues.clear();
    m_studioWeights.clear();
    // Rows past rowCount are not read, and incomplete rows count towards the limit of 212.
    const std::size_t rows = std::min(m_studioFrame.rowCount, std::size_t(kMaxStudioRows));
    for (std::size_t at = 0; at < rows; ++at) {
        const StudioFrame::Row &row = m_studioFrame.rows[at];
        // A row needs both a value and a weight, which keeps the same ids in the same order in
        // both maps.
        if (!row.value || !row.weight)
            continue;
        m_studioValues.emplace_back(row.id, *row.value);
        m_studioWeights.emplace_back(row.id, std::clamp(*row.weight, 0.0, 1.0));
    }
    m_parameters.rewrite(m_studioValues);
    m_weights.rewrite(m_studioWeights);
}

} // namespace live2d_stage

#include "moc_room_animation.cpp"
