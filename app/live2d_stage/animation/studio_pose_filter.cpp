/*
 * Turns each frame's targets and weights into smoothed ones, rewriting both maps in place. Each
 * smoothed id owns a pose with two springs, one for the value times its weight and one for the
 * weight; dividing the first by the second gives the value back. apply() advances the known poses,
 * then adopts new ids, then drops poses that have faded out. The index holds positions in the pose
 * vector, so the two must change together.
 */
#include "live2d_stage/animation/studio_pose_filter.h"

#include "live2d_stage/animation/parameter_map.h"

#include <algorithm>
#include <cmath>

namespace live2d_stage {

namespace {

constexpr double kGoneWeight = 0.0001;
constexpr double kSmallestDivisor = 0.000001;

bool passesThrough(const QString &id)
{
    return id == u"ParamMouthOpenY" || id.startsWith(u"ParamSwitchCtrl_");
}

} // namespace

double StudioPoseFilter::responseTime(const QString &id)
{
    // The first match wins, so the order matters: an id holding both "Body" and "Physics" gets
    // 0.09, not 0.08.
    if (id == u"ParamEyeLOpen" || id == u"ParamEyeROpen")
        return 0.018;
    if (id.startsWith(u"ParamEyeBall"))
        return 0.035;
    if (id == u"ParamAngleX" || id == u"ParamAngleY" || id == u"ParamAngleZ")
        return 0.065;
    if (id.contains(u"Body") || id.contains(u"Chest") || id.contains(u"Hip") || id.startsWith(u"Position")
        || id.startsWith(u"ParamPosition"))
        return 0.09;
    if (id.contains(u"Physics") || id.contains(u"Shoulder"))
        return 0.08;
    return 0.055;
}

void StudioPoseFilter::Spring::step(double target, double dt, double response)
{
    const double omega = 2 / response;
    const double offset = position - target;
    const double f = omega * offset + velocity;
    const double k = std::exp(-omega * dt);
    // From rest at 0 towards 1, a step as long as response gives omega * dt = 2 and k = 0.135, so
    // position becomes 1 - 3 * 0.135, about 0.59.
    position = target + (offset + f * dt) * k;
    velocity = (velocity - omega * f * dt) * k;
}

void StudioPoseFilter::apply(ParameterMap &values, ParameterMap &weights, double dt)
{
    // Written as a negation so that NaN is refused too; it would otherwise stay in the springs for
    // good.
    if (!(dt > 0) || !std::isfinite(dt))
        return;
    const size_t known = m_poses.size();
    for (size_t i = 0; i < known; ++i)
        smooth(m_poses[i], values, weights, dt);
    // Ids the script sends for the first time; smoothing them writes only ids values already has.
    for (size_t i = 0; i < values.entries().size(); ++i) {
        const QString id = values.entries()[i].first;
        const double value = values.entries()[i].second;
        if (passesThrough(id) || m_index.contains(id))
            continue;
        const double w = std::clamp(weights.value(id, 1), 0.0, 1.0);
        m_index.insert(id, qsizetype(m_poses.size()));
        // Starts at its target with no velocity, so a new id appears at its sent value at once
        // instead of easing in from 0.
        m_poses.push_back({id, responseTime(id), {value * w, 0}, {w, 0}, false});
        smooth(m_poses.back(), values, weights, dt);
    }

    if (std::none_of(m_poses.begin(), m_poses.end(), [](const WeightedPose &pose) { return pose.gone; }))
        return;
    std::erase_if(m_poses, [](const WeightedPose &pose) { return pose.gone; });
    // Erasing moves later poses down: when the second of three goes, the third changes from
    // position 2 to 1.
    m_index.clear();
    for (size_t i = 0; i < m_poses.size(); ++i)
        m_index.insert(m_poses[i].id, qsizetype(i));
}

void StudioPoseFilter::smooth(WeightedPose &pose, ParameterMap &values, ParameterMap &weights, double dt)
{
    const double *sent = values.find(pose.id);
    const double targetWeight = sent ? std::clamp(weights.value(pose.id, 1), 0.0, 1.0) : 0.0;
    const double targetValue = sent ? *sent * targetWeight : 0.0;
    pose.value.step(targetValue, dt, pose.response);
    pose.weight.step(targetWeight, dt, pose.response);

    const double weight = std::clamp(pose.weight.position, 0.0, 1.0);
    // Only an id no longer sent is dropped; one sent with weight 0 keeps its pose.
    if (!sent && weight < kGoneWeight) {
        pose.gone = true;
        return;
    }
    // A value of 0.8 fading out reads 0.2 / 0.25 = 0.8 at a quarter weight. Near zero weight the
    // quotient is meaningless, so the sent value stands in.
    const double value = weight > kSmallestDivisor ? pose.value.position / weight : (sent ? *sent : 0.0);
    weights.set(pose.id, weight);
    values.set(pose.id, value);
}

void StudioPoseFilter::clear()
{
    m_poses.clear();
    m_index.clear();
}

} // namespace live2d_stage
