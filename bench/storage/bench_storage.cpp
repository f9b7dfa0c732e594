// Saving one changed 1,000-card board in stores that hold 1, 10, 100 and 1,000 boards (time on
// the calling thread and wall time until the save is on disk, manifest bytes written), board
// summaries (first and second call), start-up to the home board in a large store, export and
// import, and opening backups of 100, 1,000 and 4,000 boards.
#include <chrono>
#include <ctime>
#include <map>
#include <memory>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <hollet_store/backing_store/file_backing_store.hpp>
#include <hollet_store/cbor/canonical_cbor.hpp>

#include "model/velto_bridge.hpp"
#include "storage/local_oskel_store.hpp"
#include "support/run_task.hpp"
#include "../support/store_folder.hpp"

namespace {

using namespace oskel;
using hollet::test::run;
using oskel::bench::StoreFolder;

/// CPU time of the calling thread, in milliseconds: what a save costs the interface thread.
double threadMillis() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

OskelBoard withChangedCard(const OskelBoard& board, int index, std::int64_t m) {
    OrderedMap<OskelCard> nodes = board->nodes;
    const std::string id = "c_" + std::to_string(index % 1000);
    nodes.set(id, nodes.find(id)->copyWith({.m = m, .title = std::string("changed ") + std::to_string(m)}));
    return board.copyWith({.updatedAt = m, .nodes = std::move(nodes)});
}

// Save of the changed 1,000-card board, repeated as the controller's save runs would.
void BM_SaveChangedBoard(benchmark::State& state) {
    StoreFolder folder(static_cast<int>(state.range(0)), 0);
    std::shared_ptr<LocalOskelStore> store = run(LocalOskelStore::openAt(folder.path));
    std::int64_t stamp = 10;
    OskelBoard big = folder.big;
    // The first save after opening finds the type descriptors; it is not what is measured.
    big = withChangedCard(big, 0, ++stamp);
    run(store->save(big));
    double callingThread = 0;
    int i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        big = withChangedCard(big, ++i, ++stamp);
        state.ResumeTiming();
        const double before = threadMillis();
        run(store->save(big));
        callingThread += threadMillis() - before;
    }
    state.counters["ui_ms"] = callingThread / static_cast<double>(state.iterations());
    state.counters["manifest_bytes"] = folder.manifestBytes();
}
BENCHMARK(BM_SaveChangedBoard)
    ->ArgName("boards")
    ->Arg(1)
    ->Arg(10)
    ->Arg(100)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

// Summaries of a store of 100 boards, the first call after opening and a second call.
void BM_Summaries(benchmark::State& state) {
    StoreFolder folder(100, 0);
    const bool second = state.range(0) == 1;
    double callingThread = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::shared_ptr<LocalOskelStore> store = run(LocalOskelStore::openAt(folder.path));
        if (second) run(store->summaries());
        state.ResumeTiming();
        const double before = threadMillis();
        benchmark::DoNotOptimize(run(store->summaries()).size());
        callingThread += threadMillis() - before;
        state.PauseTiming();
        store.reset();
        state.ResumeTiming();
    }
    state.counters["ui_ms"] = callingThread / static_cast<double>(state.iterations());
}
BENCHMARK(BM_Summaries)->ArgName("second")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

// Opening the store and reaching the home board as the controller's start-up does: device id,
// home, the home board and the summaries for its board cards.
void BM_StartUpToHomeBoard(benchmark::State& state) {
    StoreFolder folder(static_cast<int>(state.range(0)), state.range(1));
    double opening = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        std::shared_ptr<LocalOskelStore> store = run(LocalOskelStore::openAt(folder.path));
        opening += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        run(store->deviceId());
        const std::string home = run(store->home());
        benchmark::DoNotOptimize(run(store->load(home)));
        benchmark::DoNotOptimize(run(store->summaries()).size());
        state.PauseTiming();
        store.reset();
        state.ResumeTiming();
    }
    state.counters["manifest_bytes"] = folder.manifestBytes();
    state.counters["open_ms"] = opening / static_cast<double>(state.iterations());
}
BENCHMARK(BM_StartUpToHomeBoard)
    ->ArgNames({"boards", "objects"})
    ->Args({1000, 100000})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

/// The store of the export and import benchmarks: 100 boards, one of them of 1,000 cards.
StoreFolder& exportFolder() {
    static StoreFolder folder(100, 0);
    return folder;
}

void BM_Export(benchmark::State& state) {
    std::shared_ptr<LocalOskelStore> store = run(LocalOskelStore::openAt(exportFolder().path));
    std::size_t size = 0;
    for (auto _ : state) size = run(store->exportText()).size();
    state.counters["bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_Export)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ImportIntoEmptyStore(benchmark::State& state) {
    std::shared_ptr<LocalOskelStore> store = run(LocalOskelStore::openAt(exportFolder().path));
    const std::string text = run(store->exportText());
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        std::shared_ptr<LocalOskelStore> fresh = run(LocalOskelStore::openAt(dir.path()));
        state.ResumeTiming();
        benchmark::DoNotOptimize(run(fresh->importText(text)).size());
    }
}
BENCHMARK(BM_ImportIntoEmptyStore)->Unit(benchmark::kMillisecond)->Iterations(1);

/// A backup of `boards` boards of about 1 KB of text each, in a tree: board i opens boards 8i+1 to 8i+8.
std::string backupOf(int boards) {
    std::vector<hollet::VValue> maps;
    maps.reserve(static_cast<std::size_t>(boards));
    for (int b = 0; b < boards; ++b) {
        OskelBoard board = bench::boardOf(
            OskelBoard::created(bench::boardId(b), b == 0 ? "Home" : "Board " + std::to_string(b), 1, "dev_bench"), 1, 2);
        OrderedMap<OskelCard> nodes = board->nodes;
        for (int child = 8 * b + 1; child <= 8 * b + 8 && child < boards; ++child) {
            CardData link = *bench::noteCard(100 + child, 2);
            link.kind = CardKind::board;
            link.boardId = bench::boardId(child);
            nodes.set(link.id, OskelCard(std::move(link)));
        }
        maps.push_back(board.copyWith({.nodes = std::move(nodes)}).toVelto());
    }
    return formatOskelDocument(hollet::VMap({{"assets", hollet::VMap(std::vector<hollet::VEntry>{})},
                                             {"boards", hollet::VSeq(std::move(maps))},
                                             {"format", hollet::VSymbol("oskel-backup")},
                                             {"v", hollet::VInt(1)}}));
}

// Opening a backup of 100, 1,000 and 4,000 boards into a store that holds boards: the whole import,
// from the text to the boards on disk. Each ×10 should cost about ×10.
void BM_OpenBackup(benchmark::State& state) {
    const std::string text = backupOf(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        std::shared_ptr<LocalOskelStore> fresh = run(LocalOskelStore::openAt(dir.path()));
        run(fresh->create("Kept", std::nullopt));
        state.ResumeTiming();
        benchmark::DoNotOptimize(run(fresh->importText(text)).size());
        state.PauseTiming();
        fresh.reset();
        state.ResumeTiming();
    }
    state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_OpenBackup)
    ->ArgName("boards")
    ->Arg(100)
    ->Arg(1000)
    ->Arg(4000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// A copy whose one board has a title of `megabytes` MB is refused; the text is made by hand, so
// that making it holds no more than the text. Run alone under /usr/bin/time -v for the peak.
void BM_RefuseOversizedTitle(benchmark::State& state) {
    const std::string small = formatOskelDocument(hollet::VMap(
        {{"boards", hollet::VSeq({OskelBoard::created("l_big", "T", 1, "dev_bench").toVelto()})}}));
    const std::size_t at = small.find("\"T\"");
    std::string text;
    text.reserve(small.size() + (static_cast<std::size_t>(state.range(0)) << 20));
    text.assign(small, 0, at + 1);
    text.append(static_cast<std::size_t>(state.range(0)) << 20, 'a');
    text += small.substr(at + 2);
    std::string said;
    const std::size_t bytes = text.size();
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        std::shared_ptr<LocalOskelStore> fresh = run(LocalOskelStore::openAt(dir.path()));
        state.ResumeTiming();
        try {
            // Handed over as the screen hands over the file's text.
            run(fresh->importText(std::move(text)));
        } catch (const std::exception& error) {
            said = error.what();
        }
    }
    if (said.empty()) state.SkipWithError("the copy was not refused");
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_RefuseOversizedTitle)->ArgName("MB")->Arg(3)->Arg(30)->Arg(300)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    hollet::test::ensureApplication();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
