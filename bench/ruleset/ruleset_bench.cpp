// Move-tree counts of the orthodox-chess ruleset (the start position to depth 5, 4,865,609;
// the second published position to depth 4, 4,085,603), and the ruleset program on the chess
// block with its six positions counted to depth 3.

#include <benchmark/benchmark.h>

#include "../support/chess_ruleset.hpp"
#include "programs/ruleset/ruleset.hpp"

namespace {

using namespace programs;
using namespace programs::ruleset;

const Ruleset& chess() {
    static const Ruleset rs = *f_rs_load(bench_support::veltoValue(bench_support::chessRulesetWithCounts()));
    return rs;
}

void perft(benchmark::State& state, std::size_t which, Int depth, std::int64_t expected) {
    const Position pos = *f_rs_read_fen(chess(), bench_support::chessPositions()[which].fen);
    for (auto _ : state) {
        const Value n = f_rs_perft(chess(), pos, depth);
        if (n.asSmall() != expected) state.SkipWithError("wrong count");
        benchmark::DoNotOptimize(n);
    }
}

void BM_PerftStartDepth5(benchmark::State& state) { perft(state, 0, 5, 4865609); }
void BM_PerftSecondDepth4(benchmark::State& state) { perft(state, 1, 4, 4085603); }

void BM_RulesetProgram(benchmark::State& state) {
    const Value block = bench_support::veltoValue(bench_support::chessRulesetWithCounts());
    for (auto _ : state) {
        const Value findings = f_pg_ruleset(block);
        state.counters["findings"] = static_cast<double>(findings.items().size());
        benchmark::DoNotOptimize(findings);
    }
}

BENCHMARK(BM_PerftStartDepth5)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PerftSecondDepth4)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RulesetProgram)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
