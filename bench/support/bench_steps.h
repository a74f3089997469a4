#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace bench_support {

// The median of timed steps, in their unit; 0 without steps.
inline double medianOf(std::vector<double> steps)
{
    std::sort(steps.begin(), steps.end());
    return steps.empty() ? 0 : steps[steps.size() / 2];
}

// Figures of one run of the program, by name: a product's benchmark records its figure, and the
// baseline registered after it reports "ratio" (product / baseline) from the same run.
inline std::map<std::string, double> &runFigures()
{
    static std::map<std::string, double> figures;
    return figures;
}

inline void recordFigure(const std::string &name, double value)
{
    runFigures()[name] = value;
}

// Sets the counter "ratio" on the baseline's row when the product's figure of that name was
// recorded earlier in this run (a filter may have left it out).
inline void reportRatio(benchmark::State &state, const std::string &name, double baseline, const char *counter = "ratio")
{
    const auto product = runFigures().find(name);
    if (product != runFigures().end() && baseline > 0)
        state.counters[counter] = product->second / baseline;
}

} // namespace bench_support
