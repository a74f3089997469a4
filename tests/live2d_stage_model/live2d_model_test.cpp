// The weights a model keeps from frame to frame.

#include "live2d_stage/model/live2d_model.h"

#include <gtest/gtest.h>

using live2d_stage::ParameterValues;
using live2d_stage::ParameterWeights;

namespace {

class BareModel final : public live2d_stage::Live2DModel
{
public:
    QRectF bounds() const override { return {}; }
    void tick(double, double, double, const QString &) override {}
    void dispose() override {}
};

ParameterWeights hashOf(const ParameterValues &entries)
{
    ParameterWeights weights;
    for (const auto &[id, value] : entries)
        weights.insert(id, value);
    return weights;
}

} // namespace

TEST(Live2DModel, AssignedWeightsAreTheEntriesByIdFrameAfterFrame)
{
    const QString a = QStringLiteral("A"), b = QStringLiteral("B"), c = QStringLiteral("C");
    const ParameterValues frames[] = {
        {{a, 0.1}, {b, 0.2}},
        {{a, 0.3}, {b, 0.4}},             // the same ids: values change in place
        {{b, 0.5}, {a, 0.6}},             // another order
        {{b, 0.7}},                       // fewer
        {{b, 0.8}, {c, 0.9}, {b, 1.0}},   // an id twice: the later wins
        {{b, 0.2}, {c, 0.3}, {b, 0.4}},   // and again in place
        {},
    };
    BareModel model;
    for (const ParameterValues &frame : frames) {
        model.assignWeights(frame);
        EXPECT_EQ(model.weights(), hashOf(frame));
    }

    // Weights set outright are replaced whole by the next assignment, even of the ids before them.
    model.assignWeights(frames[0]);
    model.setWeights({{c, 1.0}});
    model.assignWeights(frames[0]);
    EXPECT_EQ(model.weights(), hashOf(frames[0]));
}
