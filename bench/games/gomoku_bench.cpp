#include "games/gomoku/gomoku.h"

#include <benchmark/benchmark.h>

#include <vector>

using games::Gomoku;

namespace {

// One recorded game of 120 moves in which neither side ever had a point that makes five, so a
// choice at any of its prefixes runs the whole "challenge" search.
const int kRecordedGame[] = {
    112, 127, 141, 126, 140, 125, 139, 142, 128, 110, 78,  144, 123, 143, 94,  107, 95,  93,  79,  109,
    158, 80,  63,  159, 77,  49,  129, 62,  108, 124, 48,  96,  145, 76,  82,  47,  113, 161, 175, 111,
    130, 97,  98,  131, 81,  114, 146, 33,  32,  160, 19,  64,  162, 137, 147, 178, 138, 17,  65,  122,
    176, 174, 177, 153, 189, 132, 92,  169, 121, 192, 152, 148, 201, 206, 116, 106, 133, 68,  190, 204,
    83,  91,  188, 205, 164, 186, 61,  191, 202, 85,  67,  39,  207, 203, 84,  35,  16,  56,  21,  155,
    157, 200, 99,  51,  100, 102, 20,  193, 52,  37,  163, 22,  34,  117, 72,  69,  101, 166, 36,  66};

Gomoku position(int stones)
{
    Gomoku game({.difficulty = Gomoku::Difficulty::Challenge});
    for (int i = 0; i < stones; ++i)
        game.play(kRecordedGame[i]);
    return game;
}

void BM_ChooseChallenge(benchmark::State &state)
{
    const Gomoku game = position(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(game.choose());
}

// The same evaluations the choice makes, on the same boards and points, without the candidate
// sets, sorting and bookkeeping around them. Consecutive evaluations share a board, as they do
// inside the choice, so both run on a board already in cache.
void BM_BareEvaluations(benchmark::State &state)
{
    struct Batch
    {
        Gomoku::Board board;
        std::vector<std::pair<int, int>> points;
    };
    std::vector<games::GomokuEvaluation> evaluations;
    position(int(state.range(0))).choose(&evaluations);
    std::vector<Batch> batches;
    for (const games::GomokuEvaluation &evaluation : evaluations) {
        if (batches.empty() || batches.back().board != evaluation.board)
            batches.push_back({evaluation.board, {}});
        batches.back().points.emplace_back(evaluation.index, evaluation.colour);
    }
    for (auto _ : state) {
        for (Batch &batch : batches) {
            for (const auto &[index, colour] : batch.points)
                benchmark::DoNotOptimize(Gomoku::attackScore(batch.board, index, colour));
        }
    }
    state.counters["evaluations"] = double(evaluations.size());
}

} // namespace

BENCHMARK(BM_ChooseChallenge)->Arg(20)->Arg(60)->Arg(120)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareEvaluations)->Arg(20)->Arg(60)->Arg(120)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
