#pragma once

#include <algorithm>
#include <vector>

namespace bench_support {

// The median of timed steps, in their unit; 0 without steps.
inline double medianOf(std::vector<double> steps)
{
    std::sort(steps.begin(), steps.end());
    return steps.empty() ? 0 : steps[steps.size() / 2];
}

} // namespace bench_support
