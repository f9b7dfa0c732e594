// Indexing a sync checkpoint of 10 or 100 boards of 200 cards, as a bind of its stored value does:
// from its canonical bytes decoded (what a bind that reads the value back does), and from the value
// itself on one thread and on every processor of the process. The anchor is encoding the value once.
#include "hollet_store/cbor/canonical_cbor.hpp"
#include "hollet_store/index_entry/index_entry.hpp"
#include "checkpoint_value.hpp"

#include <QThread>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

using namespace hollet;

namespace {

using bench::named;

VValue checkpoint(int boards) {
    std::vector<VEntry> bases;
    for (int b = 0; b < boards; ++b) bases.push_back({named("l_b", b), bench::checkpointBoard(b)});
    return VMap({{"v", VInt(1)}, {"boards", VMap(std::vector<VEntry>{})}, {"bases", VMap(std::move(bases))}});
}

unsigned processors() { return static_cast<unsigned>(std::clamp(QThread::idealThreadCount(), 1, 8)); }

void BM_EncodeCheckpoint(benchmark::State& state) {
    const VValue value = checkpoint(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(encodeCanonicalCbor(value));
}

void BM_IndexCheckpointDecoded(benchmark::State& state) {
    const VValue value = checkpoint(static_cast<int>(state.range(0)));
    const Bytes bytes = encodeCanonicalCbor(value);
    for (auto _ : state) benchmark::DoNotOptimize(indexRoot("oskel/meta/sync", decodeCanonicalCbor(bytes), {}));
}

void BM_IndexCheckpointFromValue(benchmark::State& state) {
    const VValue value = checkpoint(static_cast<int>(state.range(0)));
    const unsigned threads = state.range(1) == 0 ? 1 : processors();
    for (auto _ : state) benchmark::DoNotOptimize(indexStored("oskel/meta/sync", value, {}, threads));
    state.counters["threads"] = threads;
}

BENCHMARK(BM_EncodeCheckpoint)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_IndexCheckpointDecoded)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_IndexCheckpointFromValue)
    ->ArgNames({"boards", "all_processors"})
    ->Args({10, 0})
    ->Args({100, 0})
    ->Args({10, 1})
    ->Args({100, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
