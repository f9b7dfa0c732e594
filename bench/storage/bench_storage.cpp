// Save latency of one changed 1,000-card board in a store that already holds 100 boards and
// 1,000 earlier saves, and export and import of that store.
#include <memory>

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <hollet_store/backing_store/file_backing_store.hpp>

#include "storage/local_oskel_store.hpp"
#include "support/run_task.hpp"

namespace {

using namespace oskel;
using hollet::test::run;

OskelCard noteCard(int i, std::int64_t m) {
    CardData data;
    data.id = "c_" + std::to_string(i);
    data.x = i % 40 * 260;
    data.y = i / 40 * 180;
    data.w = 240;
    data.h = 160;
    data.m = m;
    data.by = "dev_bench";
    data.title = "Card " + std::to_string(i) + " with a title of ordinary length";
    return OskelCard(std::move(data));
}

OskelBoard boardOf(const OskelBoard& base, int cards, std::int64_t m) {
    OrderedMap<OskelCard> nodes;
    for (int i = 0; i < cards; ++i) nodes.set("c_" + std::to_string(i), noteCard(i, m));
    return base.copyWith({.updatedAt = m, .nodes = std::move(nodes)});
}

OskelBoard withChangedCard(const OskelBoard& board, int index, std::int64_t m) {
    OrderedMap<OskelCard> nodes = board->nodes;
    const std::string id = "c_" + std::to_string(index % 1000);
    nodes.set(id, nodes.find(id)->copyWith({.m = m, .title = std::string("changed ") + std::to_string(m)}));
    return board.copyWith({.updatedAt = m, .nodes = std::move(nodes)});
}

/// The store of the benchmark, filled once: 99 boards of 20 cards and one of 1,000 cards saved 1,000 times.
struct Filled {
    QTemporaryDir dir;
    std::shared_ptr<LocalOskelStore> store;
    OskelBoard big = OskelBoard(BoardData{});
    std::int64_t stamp = 1;

    Filled() {
        hollet::test::ensureApplication();
        store = run(LocalOskelStore::openAt(dir.path()));
        run(store->home());
        for (int b = 0; b < 99; ++b) {
            OskelBoard created = run(store->create("Board " + std::to_string(b), std::nullopt));
            run(store->save(boardOf(created, 20, ++stamp)));
        }
        big = boardOf(run(store->create("Big", std::nullopt)), 1000, ++stamp);
        for (int s = 0; s < 1000; ++s) {
            big = withChangedCard(big, s, ++stamp);
            run(store->save(big));
        }
    }
};

Filled& filled() {
    static Filled f;
    return f;
}

void BM_SaveChangedBoard(benchmark::State& state) {
    Filled& f = filled();
    int i = 0;
    for (auto _ : state) {
        f.big = withChangedCard(f.big, ++i, ++f.stamp);
        run(f.store->save(f.big));
    }
}
BENCHMARK(BM_SaveChangedBoard)->Unit(benchmark::kMillisecond)->Iterations(50);

void BM_Export(benchmark::State& state) {
    Filled& f = filled();
    std::size_t size = 0;
    for (auto _ : state) size = run(f.store->exportText()).size();
    state.counters["bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_Export)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ImportIntoEmptyStore(benchmark::State& state) {
    Filled& f = filled();
    const std::string text = run(f.store->exportText());
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        std::shared_ptr<LocalOskelStore> fresh = run(LocalOskelStore::openAt(dir.path()));
        state.ResumeTiming();
        benchmark::DoNotOptimize(run(fresh->importText(text)).size());
    }
}
BENCHMARK(BM_ImportIntoEmptyStore)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    hollet::test::ensureApplication();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
