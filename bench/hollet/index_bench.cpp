// Indexing a sync checkpoint of 10 or 100 boards of 200 cards, as a bind of its stored value does:
// from its canonical bytes decoded (what a bind that reads the value back does), and from the value
// itself on one thread and on every processor of the process. The anchor is encoding the value once.
#include "hollet_store/cbor/canonical_cbor.hpp"
#include "hollet_store/index_entry/index_entry.hpp"

#include <QThread>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

using namespace hollet;

namespace {

std::string named(const char* prefix, int n) {
    std::string out(prefix);
    out.append(std::to_string(n));
    return out;
}

// Cards as the board document holds them: keys in the order the document writes them.
VValue checkpoint(int boards) {
    std::vector<VEntry> bases;
    for (int b = 0; b < boards; ++b) {
        std::vector<VEntry> nodes;
        for (int c = 0; c < 200; ++c) {
            std::string id = named("c", b);
            id.append(named("_", c));
            nodes.push_back({id, VMap({{"id", VText(id)}, {"kind", VText("note")}, {"x", VFloat(c * 10.0)},
                                       {"y", VFloat(c * 7.0)}, {"w", VFloat(160)}, {"h", VFloat(90)},
                                       {"m", VInt(1767225600000LL + c)}, {"by", VText("dev_bench")},
                                       {"title", VText(named("Card ", c).append(named(" of board ", b)))},
                                       {"order", VInt(c)}, {"parent", VNull{}}, {"tags", VSeq({})}})});
        }
        bases.push_back({named("l_b", b), VMap({{"id", VText(named("l_b", b))},
                                                  {"title", VText(named("Board ", b))},
                                                          {"nodes", VMap(std::move(nodes))},
                                                          {"edges", VMap(std::vector<VEntry>{})}})});
    }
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
