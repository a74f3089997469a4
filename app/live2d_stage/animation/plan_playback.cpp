/*
 * Reads a plan's JSON once into plain values and then computes a moment of it from the elapsed
 * time alone. frame() builds the pose in layers: expression values, closed or winking eyes, one
 * body pose, the targets of the actions, and last the plan's own parameters. The layers share the
 * caller's map, so the order matters: later ones replace or blend with what earlier ones wrote.
 * frame() changes nothing in the object, so moments may be asked for in any order.
 */
#include "live2d_stage/animation/plan_playback.h"

#include "live2d_stage/animation/easing.h"
#include "live2d_stage/animation/parameter_map.h"
#include "live2d_stage/semantics/live2d_semantics.h"
#include "live2d_stage/semantics/semantics_catalog.h"

#include <algorithm>

namespace live2d_stage {

using core::Json;

namespace {

bool isEyeOpening(const QString &id)
{
    return id == u"ParamEyeLOpen" || id == u"ParamEyeROpen";
}

} // namespace

PlanPlayback::PlanPlayback(const Json &plan)
{
    const Json &expression = core::jsonMember(plan, "expression");
    m_expression = expression.is_null() ? QStringLiteral("neutral") : core::jsonScalarText(expression);
    m_eyesClosed = m_expression == u"closed_smile" || m_expression == u"closed_eyes";
    // A name that merely contains "wink" is enough; frame() then closes the right eye.
    m_winks = m_expression.contains(u"wink");
    m_pose = bodyPoseNamed(core::jsonText(plan, "bodyPose"));
    m_intensity = numberAt(plan, "intensity");
    m_durationMs = numberAt(plan, "durationMs");
    m_blendInMs = numberAt(core::jsonMember(plan, "interruptPolicy"), "blendInMs");

    ParameterMap mixed;
    for (const Json &entry : core::jsonRows(core::jsonMember(plan, "expressionMix"))) {
        // A mix entry whose expression has no reference row adds nothing.
        const Json *row = referenceExpression(core::jsonText(entry, "expression"));
        if (!row)
            continue;
        const double weight = numberAt(entry, "weight");
        for (const Json &parameter : core::jsonRows(core::jsonMember(*row, "cubism"))) {
            const QString id = core::jsonScalarText(core::jsonMember(parameter, "id"));
            // Expressions that share a parameter add up: 0.4 at weight 0.5 and 1 at weight 0.3
            // give 0.5.
            mixed.set(id, mixed.value(id) + numberAt(parameter, "value") * weight);
        }
    }
    m_expressionValues = mixed.entries();

    for (const Json &entry : core::jsonRows(core::jsonMember(plan, "behaviorActions"))) {
        Action action;
        // An action type without a definition keeps the pose None and so cannot drive the body,
        // but its targets are still read.
        if (const Json *row = Live2DSemantics::definition(core::jsonMember(entry, "type"))) {
            action.pose = bodyPoseNamed(core::jsonText(*row, "bodyPose"));
            action.poseStrength = numberAt(*row, "vtsPriority") * numberAt(entry, "intensity");
        }
        action.intensity = numberAt(entry, "intensity");
        action.delayMs = numberAt(entry, "delayMs");
        action.durationMs = numberAt(entry, "durationMs");
        for (const Json &target : Live2DSemantics::targets(entry))
            action.targets.push_back(targetOf(target));
        m_actions.push_back(std::move(action));
    }
    for (const Json &parameter : core::jsonRows(core::jsonMember(plan, "parameters")))
        m_parameters.push_back(targetOf(parameter));
}

double PlanPlayback::progress(double elapsedMs) const
{
    // A plan without a positive duration counts as finished at once, which also avoids dividing by
    // zero.
    return m_durationMs > 0 ? std::clamp(elapsedMs / m_durationMs, 0.0, 1.0) : 1.0;
}

BodyTransform PlanPlayback::frame(double elapsedMs, ParameterMap &parameters) const
{
    const double p = progress(elapsedMs);

    parameters.clear();
    for (const auto &[id, value] : m_expressionValues)
        parameters.set(id, value);
    if (m_eyesClosed) {
        parameters.set(QStringLiteral("ParamEyeLOpen"), 0);
        parameters.set(QStringLiteral("ParamEyeROpen"), 0);
    }
    if (m_winks)
        parameters.set(QStringLiteral("ParamEyeROpen"), 0);

    const Action *poseAction = nullptr;
    for (const Action &action : m_actions) {
        const bool active = action.delayMs <= elapsedMs && elapsedMs <= action.delayMs + action.durationMs;
        // The strict comparison lets the earlier action win a tie: with strengths 3, 5 and 5 the
        // second one drives the body.
        if (active && action.pose != BodyPose::None && (!poseAction || action.poseStrength > poseAction->poseStrength))
            poseAction = &action;
    }
    BodyTransform transform;
    if (poseAction) {
        // The pose runs on the action's own time: with delay 500 and duration 1000, an elapsed
        // time of 750 gives x 0.25.
        const double x = poseAction->durationMs > 0
                             ? std::clamp((elapsedMs - poseAction->delayMs) / poseAction->durationMs, 0.0, 1.0)
                             : 1.0;
        transform = poseTransform(poseAction->pose, x, actionEnvelope(x) * poseAction->intensity, p, parameters);
    } else {
        // The plan's own pose follows the progress of the whole plan, so after a pose action ends
        // it resumes at the plan's present point, not at its start.
        transform = poseTransform(m_pose, p, planEnvelope(p) * m_intensity, p, parameters);
    }

    // Targets follow the pose so that they blend with the head angle a nod or head shake has just
    // set.
    for (const Action &action : m_actions) {
        for (const Target &target : action.targets)
            applyTarget(target, elapsedMs, parameters);
    }
    for (const Target &target : m_parameters)
        applyTarget(target, elapsedMs, parameters);
    return transform;
}

PlanPlayback::Target PlanPlayback::targetOf(const Json &row)
{
    return {core::jsonScalarText(core::jsonMember(row, "id")), numberAt(row, "value"), numberAt(row, "weight", 1),
            numberAt(row, "delayMs"), numberAt(row, "durationMs")};
}

// Pulls the value accumulated so far towards the target's own, in proportion to its weight and
// its rise and fall; later targets on one id therefore win by their weight.
void PlanPlayback::applyTarget(const Target &target, double elapsedMs, ParameterMap &parameters)
{
    // Outside its window a target leaves the map untouched and does not even create its id.
    if (elapsedMs < target.delayMs || elapsedMs > target.delayMs + target.durationMs)
        return;
    const double x =
        target.durationMs > 0 ? std::clamp((elapsedMs - target.delayMs) / target.durationMs, 0.0, 1.0) : 1.0;
    // An eye without a value yet counts as open. Closing it with weight 0.5 gives, in the middle
    // of the target where the envelope is 1, 1 + (0 - 1) * 0.5 = 0.5.
    const double base = parameters.value(target.id, isEyeOpening(target.id) ? 1.0 : 0.0);
    const double w = std::clamp(target.weight, 0.0, 1.0) * actionEnvelope(x);
    parameters.set(target.id, std::clamp(base + (target.value - base) * w, -100.0, 100.0));
}

} // namespace live2d_stage
