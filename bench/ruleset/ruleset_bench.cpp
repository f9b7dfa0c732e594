// Move-tree counts of the orthodox-chess ruleset: the start position to depth 5 (4,865,609)
// and the second published position to depth 4 (4,085,603).

#include <benchmark/benchmark.h>

#include "chess.hpp"

namespace {

using namespace programs;
using namespace programs::ruleset;

void perft(benchmark::State& state, int which, Int depth, std::int64_t expected) {
    const Ruleset& rs = testing::chess();
    const Position pos = *f_rs_read_fen(rs, testing::perftCases()[static_cast<std::size_t>(which)].fen);
    for (auto _ : state) {
        const Value n = f_rs_perft(rs, pos, depth);
        if (n.asSmall() != expected) state.SkipWithError("wrong count");
        benchmark::DoNotOptimize(n);
    }
}

void BM_PerftStartDepth5(benchmark::State& state) { perft(state, 0, 5, 4865609); }
void BM_PerftSecondDepth4(benchmark::State& state) { perft(state, 1, 4, 4085603); }

BENCHMARK(BM_PerftStartDepth5)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PerftSecondDepth4)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
