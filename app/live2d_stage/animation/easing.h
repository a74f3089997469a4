#pragma once

#include <algorithm>
#include <cmath>

namespace live2d_stage {

// Cubic ease-in-out of x clamped to 0..1.
inline double ease(double x)
{
    x = std::clamp(x, 0.0, 1.0);
    if (x < 0.5)
        return 4 * x * x * x;
    const double rest = 2 - 2 * x;
    return 1 - rest * rest * rest / 2;
}

// Rises over the first `rise` of progress x (0..1), holds 1, falls over the last `fall`.
inline double windowEnvelope(double x, double rise, double fall)
{
    if (x < rise)
        return ease(x / rise);
    if (x > 1 - fall)
        return ease((1 - x) / fall);
    return 1;
}

// The rise and fall of a whole plan, and of one action, target or body pose inside it.
inline double planEnvelope(double x)
{
    return windowEnvelope(x, 0.18, 0.16);
}

inline double actionEnvelope(double x)
{
    return windowEnvelope(x, 0.28, 0.24);
}

} // namespace live2d_stage
