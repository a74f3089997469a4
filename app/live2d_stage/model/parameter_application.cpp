/*
 * Computes the idle blink as a pure function of time and turns blend names and weights into the
 * codes a parameter write carries. As no state is kept, the same time gives the same eye opening.
 */
#include "live2d_stage/model/parameter_application.h"

namespace live2d_stage {

namespace {

constexpr double kOpen = 0.92;
constexpr double kClosed = 0.015;
constexpr double kPeriod = 4.2;
constexpr double kFirstStart = 1.35;
constexpr double kClosing = 0.13;
constexpr double kShutUntil = 0.205;
constexpr double kOpenedAt = 0.415;

double fraction(double x)
{
    return x - std::floor(x);
}

// A fixed pseudo-random shift of up to +-0.45 s for blink k.
double jitter(long long k)
{
    return (fraction(std::sin(double(k + 1) * 12.9898 + 78.233) * 43758.5453) - 0.5) * 0.9;
}

// Runs from 0.92 at u = 0 to 0.015 at u = 1, changing slowly at first.
double easedOpening(double u)
{
    return (kOpen - kClosed) * (1 - u * u) + kClosed;
}

} // namespace

double naturalBlinkOpen(double t)
{
    if (!std::isfinite(t))
        return kOpen;
    t = std::max(t, 0.0);
    const auto nearest = static_cast<long long>(std::floor((t - kFirstStart) / kPeriod));
    // Jitter can start a blink before its nominal slot: at t = 1.3 nearest is -1, yet blink 0 may
    // already be running.
    for (long long k = nearest - 1; k <= nearest + 1; ++k) {
        if (k < 0)
            continue;
        const double d = t - (double(k) * kPeriod + kFirstStart + jitter(k));
        if (d < 0)
            continue;
        if (d < kClosing)
            return easedOpening(d / kClosing);
        if (d < kShutUntil)
            return kClosed;
        // Opening retraces the closing curve, with u falling from 1 to 0.
        if (d < kOpenedAt)
            return easedOpening(1 - (d - kShutUntil) / (kOpenedAt - kShutUntil));
    }
    return kOpen;
}

int expressionBlendCode(const std::optional<QString> &blend)
{
    if (blend == QStringLiteral("Add"))
        return kBlendAdd;
    if (blend == QStringLiteral("Multiply"))
        return kBlendMultiply;
    return kBlendSet;
}

int weightedBlendCode(double weight)
{
    // NaN counts as no weight at all.
    const double clamped = weight >= 0 ? std::min(weight, 1.0) : 0.0;
    // A weight of 0.5 gives 32767.5, rounded to 32768, hence the code 0x18000.
    return kBlendWeightedSet | int(std::lround(clamped * 65535));
}

} // namespace live2d_stage
