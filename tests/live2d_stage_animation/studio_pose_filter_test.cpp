// Smoothing of the studio-motion script's output, against the spring's closed form.

#include "live2d_stage/animation/parameter_map.h"
#include "live2d_stage/animation/studio_pose_filter.h"
#include "printers.h"

#include <gtest/gtest.h>

#include <cmath>

using live2d_stage::ParameterMap;
using live2d_stage::StudioPoseFilter;

namespace {

// One row of script output is split over both maps under the same id; the filter reads and
// rewrites the two together.
struct Frame
{
    ParameterMap values;
    ParameterMap weights;
};

// Rows are given as id, value, weight and written in that order, which matters where a test looks
// at the last entry.
Frame frameOf(std::initializer_list<std::tuple<const char *, double, double>> rows)
{
    Frame frame;
    for (const auto &[id, value, weight] : rows) {
        frame.values.set(QString::fromLatin1(id), value);
        frame.weights.set(QString::fromLatin1(id), weight);
    }
    return frame;
}

// The filter rewrites the maps in place. The frame is taken by value, so the caller's own frame
// stays as it was and can be compared with the result.
Frame applied(StudioPoseFilter &filter, Frame frame, double dt)
{
    filter.apply(frame.values, frame.weights, dt);
    return frame;
}

// One step of dt from rest at x0 towards target, for a response time r.
double closedForm(double x0, double target, double dt, double r)
{
    // For r = 0.055 and dt = 1/60, omega * dt is about 0.61, so 1.61 * exp(-0.61), or 0.88 of the
    // distance, is left. That is the 0.12 covered in the table below.
    const double omega = 2 / r;
    return target + (x0 - target) * (1 + omega * dt) * std::exp(-omega * dt);
}

} // namespace

// Pins the response time chosen for each kind of id and then the motion it gives. The choice is
// case-sensitive: "ParamEyeLOpen" gets 0.018, "paramEyeLOpen" 0.055.
TEST(StudioPoseFilter, OneStepFollowsTheCriticallyDampedSpring)
{
    const struct
    {
        const char *id;
        double response;
        double coveredIn60th; // share of a jump from 0 to 1 covered in one frame of 1/60 s
    } cases[] = {
        {"ParamEyeLOpen", 0.018, 0.55},      {"ParamEyeBallY", 0.035, 0.25},  {"ParamMouthForm", 0.055, 0.12},
        {"ParamAngle_HeadX", 0.055, 0.12},   {"ParamAngleX", 0.065, 0.09},    {"ParamEarPhysics_L1", 0.08, 0.07},
        {"ParamAngle_ShoulderL", 0.08, 0.07}, {"ParamBodyAngleX", 0.09, 0.05}, {"ParamPhysicsRAM_HipZ", 0.09, 0.05},
        {"PositionZ", 0.09, 0.05},           {"ParamPosition_Z", 0.09, 0.05}, {"paramEyeLOpen", 0.055, 0.12},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(StudioPoseFilter::responseTime(QString::fromLatin1(c.id)), c.response);

        StudioPoseFilter filter;
        // A new id is taken as given and starts at rest, which is the starting point the closed
        // form assumes. Only the second call moves it.
        applied(filter, frameOf({{c.id, 0, 1}}), 1.0 / 60);
        const Frame jumped = applied(filter, frameOf({{c.id, 1, 1}}), 1.0 / 60);
        const double reached = jumped.values.value(QString::fromLatin1(c.id));
        EXPECT_NEAR(reached, closedForm(0, 1, 1.0 / 60, c.response), 1e-12);
        EXPECT_NEAR(reached, c.coveredIn60th, 0.01);

        // The same check downwards, across zero and with unequal steps: the 0.03 of the second
        // call counts, not the 0.01 of the first.
        StudioPoseFilter other;
        applied(other, frameOf({{c.id, 0.7, 1}}), 0.01);
        const Frame later = applied(other, frameOf({{c.id, -0.2, 1}}), 0.03);
        EXPECT_NEAR(later.values.value(QString::fromLatin1(c.id)), closedForm(0.7, -0.2, 0.03, c.response), 1e-12);
    }
}

TEST(StudioPoseFilter, ANewIdComesOutAsGiven)
{
    StudioPoseFilter filter;
    const Frame out = applied(filter, frameOf({{"ParamCheek", 0.3, 0.6}, {"ParamAngleZ", -12, 1}}), 1.0 / 60);
    EXPECT_DOUBLE_EQ(out.values.value(QStringLiteral("ParamCheek")), 0.3);
    EXPECT_DOUBLE_EQ(out.weights.value(QStringLiteral("ParamCheek")), 0.6);
    EXPECT_EQ(out.values.value(QStringLiteral("ParamAngleZ")), -12);
    EXPECT_EQ(filter.size(), 2);
}

// For a step of zero, below zero, or not finite, the frame comes back untouched. The filter's
// state stays untouched too: ParamCheek is new in this frame, yet the size remains 1.
TEST(StudioPoseFilter, NoStepChangesNothing)
{
    for (const double dt : {0.0, -0.016, std::nan(""), double(INFINITY)}) {
        SCOPED_TRACE(dt);
        StudioPoseFilter filter;
        applied(filter, frameOf({{"ParamAngleX", 0, 1}}), 1.0 / 60);
        const Frame given = frameOf({{"ParamAngleX", 20, 1}, {"ParamCheek", 0.5, 0.5}});
        const Frame out = applied(filter, given, dt);
        EXPECT_EQ(out.values, given.values);
        EXPECT_EQ(out.weights, given.weights);
        EXPECT_EQ(filter.size(), 1);
    }
}

// The filter keeps no state for these ids, as the size of 0 shows, so their jumps arrive in full
// and nothing is left to fade when they stop.
TEST(StudioPoseFilter, MouthAndSwitchesPassThroughUnsmoothed)
{
    StudioPoseFilter filter;
    applied(filter, frameOf({{"ParamMouthOpenY", 0, 1}, {"ParamSwitchCtrl_BodyX", 0, 1}}), 1.0 / 60);
    const Frame out = applied(filter, frameOf({{"ParamMouthOpenY", 0.9, 0.4}, {"ParamSwitchCtrl_BodyX", 1, 1}}), 1.0 / 60);
    EXPECT_EQ(out.values.value(QStringLiteral("ParamMouthOpenY")), 0.9);
    EXPECT_EQ(out.weights.value(QStringLiteral("ParamMouthOpenY")), 0.4);
    EXPECT_EQ(out.values.value(QStringLiteral("ParamSwitchCtrl_BodyX")), 1);
    EXPECT_EQ(filter.size(), 0);
    // Once no longer sent, they are simply gone.
    const Frame silent = applied(filter, Frame{}, 1.0 / 60);
    EXPECT_TRUE(silent.values.isEmpty());
}

// ParamBrowLY is sent once and then left out while ParamCheek goes on. Its weight has to shrink in
// every frame with the value held at 0.7, until it would fall below 0.0001 and the id leaves both
// maps and the filter.
TEST(StudioPoseFilter, AnIdNoLongerSentKeepsItsValueWhileItsWeightFades)
{
    StudioPoseFilter filter;
    applied(filter, frameOf({{"ParamBrowLY", 0.7, 1}, {"ParamCheek", 0.2, 1}}), 1.0 / 60);
    double weight = 1;
    int frames = 0;
    for (;; ++frames) {
        // Keeps the loop from running forever if the id never disappears; 200 frames are over
        // three seconds.
        ASSERT_LT(frames, 200);
        const Frame out = applied(filter, frameOf({{"ParamCheek", 0.2, 1}}), 1.0 / 60);
        if (!out.values.find(QStringLiteral("ParamBrowLY"))) {
            EXPECT_FALSE(out.weights.find(QStringLiteral("ParamBrowLY")));
            break;
        }
        EXPECT_NEAR(out.values.value(QStringLiteral("ParamBrowLY")), 0.7, 1e-9);
        const double next = out.weights.value(QStringLiteral("ParamBrowLY"));
        EXPECT_LT(next, weight);
        EXPECT_GE(next, 0.0001);
        weight = next;
        // The id that fades is written after the ones still sent.
        EXPECT_EQ(out.values.entries().back().first, QStringLiteral("ParamBrowLY"));
    }
    // The id has to fade over several frames, not vanish at once. Only ParamCheek is still held
    // afterwards.
    EXPECT_GT(frames, 5);
    EXPECT_EQ(filter.size(), 1);

    // A weight that drops while the value is still sent does not drag the value towards 0.
    StudioPoseFilter fading;
    applied(fading, frameOf({{"ParamAngleZ", 10, 1}}), 1.0 / 60);
    // Value and weight are smoothed separately: after one step the weight is on its way between 1
    // and 0.2, while the value stays at 10.
    const Frame out = applied(fading, frameOf({{"ParamAngleZ", 10, 0.2}}), 1.0 / 60);
    EXPECT_NEAR(out.values.value(QStringLiteral("ParamAngleZ")), 10, 1e-9);
    EXPECT_LT(out.weights.value(QStringLiteral("ParamAngleZ")), 1);
    EXPECT_GT(out.weights.value(QStringLiteral("ParamAngleZ")), 0.2);

    fading.clear();
    EXPECT_EQ(fading.size(), 0);
}
