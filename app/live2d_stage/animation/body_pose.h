#pragma once

#include <QString>

namespace live2d_stage {

class ParameterMap;

// The small whole-body transform of the character: offset in logical pixels (y grows
// downwards), rotation in degrees about its centre, and a scale factor.
struct BodyTransform
{
    double offsetX = 0;
    double offsetY = 0;
    double rotation = 0;
    double scale = 1;

    bool operator==(const BodyTransform &) const = default;
};

enum class BodyPose { None, Nod, ShakeHead, LeanIn, LeanLeft, LeanRight, Sway, Bounce, Emphasis };

BodyPose bodyPoseNamed(const QString &name);

// The transform of a pose at its own progress x (0..1) and amplitude a; emphasis swells with
// the plan's progress instead. Nod and head shake also drive one head parameter.
BodyTransform poseTransform(BodyPose pose, double x, double amplitude, double planProgress, ParameterMap &parameters);

} // namespace live2d_stage
