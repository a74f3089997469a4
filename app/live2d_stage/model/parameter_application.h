#pragma once

#include <QHash>
#include <QString>

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

namespace live2d_stage {

// Blend codes of a parameter write, as the native model takes them.
enum ParameterBlend : int {
    kBlendSet = 0,
    kBlendAdd = 1,
    kBlendMultiply = 2,
    kBlendWeightedSet = 0x10000, // OR-ed with a 16-bit weight: set with weight (code & 0xFFFF) / 65535
};

// Parameter values in the order the animation wrote them; the order is the order of the writes.
using ParameterValues = std::vector<std::pair<QString, double>>;
using ParameterWeights = QHash<QString, double>;

// One parameter of an expression file: "Id", "Value" and "Blend" ("Add", "Multiply", anything
// else or nothing sets).
struct ExpressionEntry
{
    QString id;
    double value = 0;
    std::optional<QString> blend;

    bool operator==(const ExpressionEntry &) const = default;
};

// The eye opening of the idle blink at t seconds: open 0.92, a blink about every 4.2 s with a
// fixed jitter, each closing for 0.13 s, shut for 0.075 s and opening for 0.21 s.
double naturalBlinkOpen(double t);

int expressionBlendCode(const std::optional<QString> &blend);

// The set-with-weight code for a weight in 0..1 (clamped), the weight rounded to 16 bits.
int weightedBlendCode(double weight);

// Turns one frame's inputs into parameter writes, in the order the model must receive them:
// the idle motion and the blink, then the expression (both only while no studio-motion runtime
// drives the pose), then the animation's own values, and last the mouth, so the voice wins.
// setter(id, value, blend code) is called for each write; nothing is allocated here.
template<typename Setter>
void applyLive2DParameters(Setter &&setter, const std::vector<ExpressionEntry> &expression,
                           const ParameterValues &parameters, bool studioDrives, const ParameterWeights &weights,
                           double mouth, double t)
{
    if (!studioDrives) {
        static const QString angleX = QStringLiteral("ParamAngleX"), angleY = QStringLiteral("ParamAngleY"),
                             angleZ = QStringLiteral("ParamAngleZ"), bodyAngleX = QStringLiteral("ParamBodyAngleX"),
                             breath = QStringLiteral("ParamBreath"), eyeLOpen = QStringLiteral("ParamEyeLOpen"),
                             eyeROpen = QStringLiteral("ParamEyeROpen"), eyeBallX = QStringLiteral("ParamEyeBallX"),
                             eyeBallY = QStringLiteral("ParamEyeBallY");
        setter(angleX, 3 * std::sin(0.43 * t), kBlendSet);
        setter(angleY, 2 * std::sin(0.37 * t), kBlendSet);
        setter(angleZ, 2 * std::sin(0.61 * t), kBlendSet);
        setter(bodyAngleX, 2 * std::sin(0.4 * t), kBlendSet);
        setter(breath, 0.5 + 0.45 * std::sin(1.6 * t), kBlendSet);
        const double eyes = naturalBlinkOpen(t);
        setter(eyeLOpen, eyes, kBlendSet);
        setter(eyeROpen, eyes, kBlendSet);
        setter(eyeBallX, 0.0, kBlendSet);
        setter(eyeBallY, 0.0, kBlendSet);
        for (const ExpressionEntry &entry : expression)
            setter(entry.id, entry.value, expressionBlendCode(entry.blend));
    }
    for (const auto &[id, value] : parameters) {
        const auto weight = weights.constFind(id);
        setter(id, value, weight == weights.constEnd() ? int(kBlendSet) : weightedBlendCode(*weight));
    }
    static const QString mouthOpen = QStringLiteral("ParamMouthOpenY");
    setter(mouthOpen, std::clamp(mouth, 0.0, 1.0), kBlendSet);
}

} // namespace live2d_stage
