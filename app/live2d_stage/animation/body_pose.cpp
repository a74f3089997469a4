/*
 * Looks up poses by name and computes the body's offset, rotation and scale for one moment of a
 * pose. The movement comes from sine waves over the progress x, scaled by an amplitude that the
 * caller has already shaped to rise and fall, so the body is back at its neutral transform when
 * that amplitude reaches 0. No state is kept between calls, but two poses also write a head
 * parameter into the caller's map.
 */
#include "live2d_stage/animation/body_pose.h"

#include "live2d_stage/animation/parameter_map.h"

#include <QHash>

#include <cmath>
#include <numbers>

namespace live2d_stage {

BodyPose bodyPoseNamed(const QString &name)
{
    static const QHash<QString, BodyPose> poses = {
        {QStringLiteral("nod"), BodyPose::Nod},
        {QStringLiteral("shake_head"), BodyPose::ShakeHead},
        {QStringLiteral("lean_in"), BodyPose::LeanIn},
        {QStringLiteral("lean_left"), BodyPose::LeanLeft},
        {QStringLiteral("lean_right"), BodyPose::LeanRight},
        {QStringLiteral("sway"), BodyPose::Sway},
        {QStringLiteral("bounce"), BodyPose::Bounce},
        {QStringLiteral("emphasis"), BodyPose::Emphasis},
    };
    // An unknown name gives None, for which poseTransform() returns no offset, no rotation and
    // scale 1.
    return poses.value(name, BodyPose::None);
}

BodyTransform poseTransform(BodyPose pose, double x, double a, double planProgress, ParameterMap &parameters)
{
    using std::numbers::pi;
    const double s4 = std::sin(4 * pi * x);
    const double s2 = std::sin(2 * pi * x);
    // The absolute sine makes two equal humps, peaking at x 0.25 and 0.75 and touching 0 between
    // them. A nod of amplitude 1 thus sets ParamAngle_HeadY to -12 at x 0.25.
    const double m = std::abs(s2);
    BodyTransform t;
    switch (pose) {
    case BodyPose::None:
        break;
    case BodyPose::Nod:
        t = {0, 2.6 * m * a, -0.22 * s4 * a, 1 + 0.002 * m * a};
        parameters.set(QStringLiteral("ParamAngle_HeadY"), -12 * m * a);
        break;
    case BodyPose::ShakeHead:
        t = {20 * s4 * a, 0.8 * m * a, 2.2 * s4 * a, 1};
        parameters.set(QStringLiteral("ParamAngle_HeadX"), 18 * s4 * a);
        break;
    case BodyPose::LeanIn:
        t = {0, -8 * a, 0.28 * s2 * a, 1 + 0.015 * a};
        break;
    case BodyPose::LeanLeft:
        t = {-36 * a, 2 * a, -2.7 * a, 1 + 0.005 * a};
        break;
    case BodyPose::LeanRight:
        t = {36 * a, 2 * a, 2.7 * a, 1 + 0.005 * a};
        break;
    case BodyPose::Sway:
        t = {34 * s2 * a, 1.4 * m * a, 2.1 * s2 * a, 1 + 0.003 * m * a};
        break;
    case BodyPose::Bounce:
        t = {5 * s2 * a, -11 * m * a, 0.58 * s2 * a, 1 + 0.009 * m * a};
        break;
    case BodyPose::Emphasis: {
        // One hump that peaks at planProgress 0.5, where amplitude 1 lifts the body by 7 pixels.
        const double h = std::abs(std::sin(pi * planProgress));
        t = {11 * s2 * a, -7 * h * a, -1.2 * s2 * a, 1 + 0.012 * h * a};
        break;
    }
    }
    return t;
}

} // namespace live2d_stage
