#pragma once

#include <QHash>
#include <QString>

#include <vector>

namespace live2d_stage {

class ParameterMap;

// Smooths the studio-motion script's per-frame targets into quick, overshoot-free motion with a
// response time per kind of parameter (eyelids fastest, body and physics inputs slowest). Each
// value is smoothed premultiplied by its weight, so a parameter whose weight fades out keeps its
// last value instead of sliding towards 0. The mouth and the model's switch parameters pass
// through unsmoothed.
class StudioPoseFilter
{
public:
    // Smooths one frame of dt seconds in place. Afterwards both maps also hold the ids the
    // script stopped sending, until their weight has faded below 0.0001.
    void apply(ParameterMap &values, ParameterMap &weights, double dt);
    void clear();

    qsizetype size() const { return qsizetype(m_poses.size()); }

    // Seconds the spring of an id takes to respond.
    static double responseTime(const QString &id);

private:
    // A critically damped spring, solved exactly over each step.
    struct Spring
    {
        double position = 0;
        double velocity = 0;

        void step(double target, double dt, double response);
    };
    struct WeightedPose
    {
        QString id;
        double response = 0;
        Spring value;
        Spring weight;
        bool gone = false;
    };

    void smooth(WeightedPose &pose, ParameterMap &values, ParameterMap &weights, double dt);

    std::vector<WeightedPose> m_poses;
    QHash<QString, qsizetype> m_index;
};

} // namespace live2d_stage
