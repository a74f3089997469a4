// One management list reply applied on the device: 20,000 user rows, a search that matches 200 of
// them (1 %), paged to the first 10. Parsing is outside the timing. The baseline walks the same
// parsed rows, lower-cases each member's text form and tests it, keeping nothing.
// Target: the paging at most 2 times the baseline.
#include "admin/management_rows.h"

#include <benchmark/benchmark.h>

namespace {

using core::Json;

constexpr int kRows = 20000;

const Json &users()
{
    static const Json rows = [] {
        Json list = Json::array();
        for (int index = 0; index < kRows; ++index) {
            // Every hundredth user is a "Lantern" keeper: the 1 % the search finds.
            const std::string name = index % 100 == 0 ? "Lantern" + std::to_string(index) : "user" + std::to_string(index);
            list.push_back(Json{{"id", index},
                                {"username", name},
                                {"nickname", "Nick " + std::to_string(index)},
                                {"role", index % 7 == 0 ? "admin" : "user"},
                                {"status", "active"},
                                {"email", name + "@example.com"},
                                {"created_at", 1'741'064'767'089 + index}});
        }
        return list;
    }();
    return rows;
}

void devicePaging(benchmark::State &state)
{
    const Json &rows = users();
    for (auto _ : state) {
        admin::ListPage page = admin::pageList(rows, QStringLiteral("lantern"), QStringLiteral("all"), 1);
        benchmark::DoNotOptimize(page);
        if (page.total != kRows / 100)
            state.SkipWithError("the search found the wrong rows");
    }
}
BENCHMARK(devicePaging)->Unit(benchmark::kMillisecond);

void bareLoop(benchmark::State &state)
{
    const Json &rows = users();
    const QString needle = QStringLiteral("lantern");
    for (auto _ : state) {
        int found = 0;
        for (const Json &row : rows) {
            for (const auto &member : row.items()) {
                if (core::jsonScalarText(member.value()).toLower().contains(needle)) {
                    ++found;
                    break;
                }
            }
        }
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(bareLoop)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
