#pragma once

#include "live2d_stage/animation/body_pose.h"

#include "core/json.h"

#include <QString>

#include <vector>

namespace live2d_stage {

class ParameterMap;

// One plan made ready to play on its own (without a studio-motion script): its actions resolved
// against the catalog, their targets scaled, its expression mix turned into parameter values.
// Built once when the plan starts, so a frame does no lookups.
class PlanPlayback
{
public:
    explicit PlanPlayback(const core::Json &plan);

    const QString &expression() const { return m_expression; }
    double durationMs() const { return m_durationMs; }
    double blendInMs() const { return m_blendInMs; }

    // The plan's progress at elapsedMs after its start, 0..1.
    double progress(double elapsedMs) const;
    // Fills parameters (emptied first) and returns the body transform at elapsedMs.
    BodyTransform frame(double elapsedMs, ParameterMap &parameters) const;

private:
    struct Target
    {
        QString id;
        double value = 0;
        double weight = 1;
        double delayMs = 0;
        double durationMs = 0;
    };
    struct Action
    {
        BodyPose pose = BodyPose::None;
        // Which active pose action drives the body: its catalog priority times its intensity.
        double poseStrength = 0;
        double intensity = 0;
        double delayMs = 0;
        double durationMs = 0;
        std::vector<Target> targets;
    };

    static Target targetOf(const core::Json &row);
    static void applyTarget(const Target &target, double elapsedMs, ParameterMap &parameters);

    QString m_expression;
    std::vector<std::pair<QString, double>> m_expressionValues;
    bool m_eyesClosed = false;
    bool m_winks = false;
    BodyPose m_pose = BodyPose::None;
    double m_intensity = 0;
    double m_durationMs = 0;
    double m_blendInMs = 0;
    std::vector<Action> m_actions;
    std::vector<Target> m_parameters;
};

} // namespace live2d_stage
