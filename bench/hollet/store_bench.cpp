#include "hollet_store/backing_store/file_backing_store.hpp"
#include "hollet_store/cbor/canonical_cbor.hpp"
#include "hollet_store/store/hollet_store.hpp"
#include "support/run_task.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>

using namespace hollet;
using hollet::test::run;

namespace {

std::string numbered(const char* prefix, long n) {
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%s%ld", prefix, n);
    return buffer;
}

// A board of about 100 KiB: a few fields and a list of cards, each a small record.
VValue board(long revision, int cards = 190) {
    std::vector<VValue> list;
    for (int i = 0; i < cards; ++i) {
        std::vector<VEntry> card = {
            {"id", VText(numbered("card_", i))},
            {"kind", VSymbol("note")},
            {"x", VFloat(12.5 * i)},
            {"y", VFloat(3.25 * i)},
            {"w", VInt(240)},
            {"h", VInt(160)},
            {"m", VInt(1700000000000LL + i)},
            {"by", VText("dev_ab12")},
            {"title", VText(std::string(180, static_cast<char>('a' + i % 26)))},
            {"body", VBytes(Bytes(300, static_cast<std::uint8_t>(i)))},
            {"tasks", VSeq({VMap({{"t", VText("first")}, {"done", VBool(false)}}),
                            VMap({{"t", VText("second")}, {"done", VBool(true)}})})},
        };
        list.push_back(VMap(std::move(card)));
    }
    return VMap({{"id", VText("board_home")},
                 {"title", VText(numbered("Home ", revision))},
                 {"updatedAt", VInt(revision)},
                 {"cards", VSeq(std::move(list))}});
}

// Earlier objects written straight to their files, as years of saves would have left them.
void writeHistory(const QString& directory, long count) {
    for (long i = 0; i < count; ++i) {
        const Bytes bytes = encodeCanonicalCbor(VMap({{"n", VInt(i)}, {"pad", VText(std::string(900, 'h'))}}));
        const QString hex = QString::fromStdString(Address::sha256Of(bytes).hex());
        const QString path = directory + "/objects/" + hex.left(2) + "/" + hex;
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
    }
}

struct Fixture {
    explicit Fixture(long history, int otherBoards = 0) {
        directory = dir.path() + "/boards";
        writeHistory(directory, history);
        reopen();
        for (int i = 0; i < otherBoards; ++i) {
            run(store->bind(numbered("oskel/board/other", i), run(store->put(board(-1 - i)))));
        }
    }
    void reopen() {
        store.reset();
        backing.reset();  // one open store per folder
        backing = run(openFileBackingStore(directory));
        store = std::make_unique<HolletStore>(backing);
    }
    void save(long revision) { run(store->bind("oskel/board/home", run(store->put(board(revision))))); }
    double manifestBytes() const { return static_cast<double>(QFileInfo(directory + "/manifest.vlto.cbor").size()); }

    QTemporaryDir dir;
    QString directory;
    std::shared_ptr<FileBackingStore> backing;
    std::unique_ptr<HolletStore> store;
};

// put + bind of a changed board, descriptors already found.
void BM_PutBindSteady(benchmark::State& state) {
    Fixture f(state.range(0), static_cast<int>(state.range(1)));
    f.save(0);
    long revision = 1;
    for (auto _ : state) f.save(revision++);
    state.counters["board_bytes"] = static_cast<double>(encodeCanonicalCbor(board(0)).size());
    state.counters["manifest_bytes"] = f.manifestBytes();
}

// The first put + bind after the store is opened, which has to find the type descriptors.
// Mode 0: the descriptor list is there; mode 1: it is not (every object's start is looked at).
void BM_FirstPutBindAfterOpen(benchmark::State& state) {
    Fixture f(state.range(0));
    f.save(0);
    long revision = 1;
    for (auto _ : state) {
        state.PauseTiming();
        if (state.range(1) == 1) QFile::remove(f.directory + "/" + FileBackingStore::kDescriptorList);
        state.ResumeTiming();
        f.reopen();
        f.save(revision++);
    }
}

// What finding descriptors costs when every object is read and decoded at the first bind.
void BM_ReadAndDecodeEveryObject(benchmark::State& state) {
    Fixture f(state.range(0));
    f.save(0);
    for (auto _ : state) {
        const auto all = run(f.backing->readAllObjects());
        for (const auto& [address, bytes] : all) benchmark::DoNotOptimize(decodeCanonicalCbor(bytes));
    }
}

double threadMillis() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// put + bind of a changed board among other roots of 20 cards: time on the calling thread
// (ui_ms), wall time, and the manifest bytes each bind writes.
void BM_PutBindAmongRoots(benchmark::State& state) {
    Fixture f(0);
    std::vector<QCoro::Task<std::optional<Address>>> filling;
    for (long i = 0; i < state.range(0); ++i) {
        filling.push_back(f.store->bind(numbered("oskel/board/other", i), run(f.store->put(board(-1 - i, 20)))));
    }
    for (auto& task : filling) run(std::move(task));
    f.save(0);
    long revision = 1;
    double callingThread = 0;
    for (auto _ : state) {
        const double before = threadMillis();
        f.save(revision++);
        callingThread += threadMillis() - before;
    }
    state.counters["ui_ms"] = callingThread / static_cast<double>(state.iterations());
    state.counters["manifest_bytes"] = f.manifestBytes();
}

// Binds made one after another without waiting, then awaited: the manifest writes they need.
void BM_BindsInARow(benchmark::State& state) {
    Fixture f(0, 20);
    std::atomic<int> writes = 0;
    f.backing->setManifestStepHook([&](int step) {
        if (step == 2) ++writes;
    });
    long revision = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<Address> stored;
        for (long i = 0; i < state.range(0); ++i) stored.push_back(run(f.store->put(board(revision++))));
        state.ResumeTiming();
        std::vector<QCoro::Task<std::optional<Address>>> pending;
        for (long i = 0; i < state.range(0); ++i) {
            pending.push_back(f.store->bind(numbered("oskel/board/row", i), stored[static_cast<std::size_t>(i)]));
        }
        for (auto& task : pending) run(std::move(task));
    }
    state.counters["writes_per_row"] = static_cast<double>(writes.load()) / static_cast<double>(state.iterations());
}

// A sync checkpoint of `boards` boards prepared and bound (staged), each board's base indexed ahead
// at its place and its bytes given as a part, as the sync's closing checkpoint is. Mode 0: prepare()
// and then putAndBind() (the anchor); mode 1: prepareToBind(), whose walk runs while it hashes.
void BM_BindCheckpoint(benchmark::State& state) {
    Fixture f(0);
    const int boards = static_cast<int>(state.range(0));
    std::vector<VEntry> bases;
    for (int b = 0; b < boards; ++b) bases.push_back({numbered("l_b", b), board(b)});
    const VMap basesMap(bases);
    auto parts = std::make_shared<EncodedParts>();
    for (const VEntry& e : basesMap.entries()) parts->add(e.value, 2, 2, EncodedParts::encodePart(e.value, 2, 2));
    auto checkpoint = [&](long revision) { return VMap({{"v", VInt(revision)}, {"bases", basesMap}}); };
    run(f.store->putAndBind("sync", run(f.store->prepare(checkpoint(0))), false));
    long revision = 1;
    for (auto _ : state) {
        for (const VEntry& e : basesMap.entries()) f.store->indexAhead("sync", {"bases", e.key}, e.value);
        while (f.store->aheadCount() < static_cast<std::size_t>(boards)) QThread::msleep(1);
        const VMap value = checkpoint(revision++);
        const auto start = std::chrono::steady_clock::now();
        PreparedValue prepared = state.range(1) == 0 ? run(f.store->prepare(value, parts))
                                                     : run(f.store->prepareToBind("sync", value, parts));
        run(f.store->putAndBind("sync", std::move(prepared), true));
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        run(f.store->writeStaged());
    }
    state.counters["checkpoint_bytes"] = static_cast<double>(encodeCanonicalCbor(checkpoint(0)).size());
}

} // namespace

BENCHMARK(BM_BindCheckpoint)
    ->ArgNames({"boards", "walk_while_hashing"})
    ->ArgsProduct({{10, 100}, {0, 1}})
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PutBindAmongRoots)->ArgName("roots")->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BindsInARow)->ArgName("binds")->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PutBindSteady)->Args({0, 0})->Args({10000, 0})->Args({0, 20})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstPutBindAfterOpen)
    ->Args({0, 0})
    ->Args({10000, 0})
    ->Args({0, 1})
    ->Args({10000, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAndDecodeEveryObject)->Arg(0)->Arg(10000)->Unit(benchmark::kMillisecond);
