#include "core/json.h"

#include "../support/bench_steps.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// One object with `keys` members, as a wide site answer or stored map arrives.
std::string wideObject(int keys)
{
    std::string text = "{";
    for (int i = 0; i < keys; ++i) {
        if (i)
            text += ',';
        text += "\"member-" + std::to_string(i * 7919 % 1000003) + '-' + std::to_string(i) + "\":" + std::to_string(i);
    }
    return text + '}';
}

template<typename Read>
double millisecondsOf(Read read)
{
    const Clock::time_point start = Clock::now();
    read();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Our ordered reader against nlohmann's unordered one (a std::map per object) on the same bytes:
// the baseline keeps no member order, the least any reader of a wide object must do.
void BM_ParseWideObject(benchmark::State &state)
{
    const int keys = int(state.range(0));
    const std::string text = wideObject(keys);
    std::vector<double> ordered;
    std::vector<double> unordered;
    for (auto _ : state) {
        const double ours = millisecondsOf([&] {
            core::Json parsed = core::parseJson(text, QString());
            benchmark::DoNotOptimize(parsed);
        });
        state.SetIterationTime(ours / 1000);
        ordered.push_back(ours);
        unordered.push_back(millisecondsOf([&] {
            nlohmann::json parsed = nlohmann::json::parse(text);
            benchmark::DoNotOptimize(parsed);
        }));
    }
    const double oursMedian = bench_support::medianOf(ordered);
    const double baselineMedian = bench_support::medianOf(unordered);
    state.counters["ns_per_key"] = oursMedian * 1e6 / keys;
    state.counters["unordered_ns_per_key"] = baselineMedian * 1e6 / keys;
    state.counters["ratio_to_unordered"] = baselineMedian > 0 ? oursMedian / baselineMedian : 0;
    state.SetBytesProcessed(state.iterations() * qint64(text.size()));
}

} // namespace

BENCHMARK(BM_ParseWideObject)->Arg(10'000)->Arg(20'000)->Arg(40'000)->Arg(80'000)->UseManualTime()->Unit(benchmark::kMillisecond);
