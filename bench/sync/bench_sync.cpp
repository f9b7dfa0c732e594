// One sync run of 10 or 100 boards of 200 cards each against the loopback test server: the first run
// (in the session that made the boards, and after opening the store again, as a sign-in after a
// restart meets it), an idle rerun beside the listing every pass asks for, and a run after one card changed on each of 10 boards. Beside the time, each
// reports the longest gap between two turns of the interface thread's event loop (the test server
// answers on that thread too, so its work counts as a stall here), the bytes the process wrote
// (/proc/self/io wchar: files and the loopback sockets of both ends), and the manifest writes of
// the run with their bytes, and the CPU time of the interface thread and of the whole process
// (every thread: the pool's encoding, hashing and indexing too) during the run.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <hollet_store/backing_store/file_backing_store.hpp>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>

#include <sys/resource.h>
#include <time.h>

#include <QFileInfo>

#include "storage/local_oskel_store.hpp"
#include "sync/synced_oskel_store.hpp"
#include "sync/wendrel_oskel_store.hpp"
#include "support/wendrel_test_server.hpp"
#include "wendrel/transport_io.hpp"

namespace {

using namespace oskel;

constexpr int kCards = 200;

/// Bytes written by this process so far (/proc/self/io wchar).
double writtenBytes() {
    std::ifstream io("/proc/self/io");
    std::string key;
    double value = 0;
    while (io >> key >> value) {
        if (key == "wchar:") return value;
    }
    return 0;
}

/// CPU time of the calling thread, in seconds.
double threadSeconds() {
    timespec at{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &at);
    return static_cast<double>(at.tv_sec) + static_cast<double>(at.tv_nsec) / 1e9;
}

/// CPU time of the whole process (user and system), in seconds.
double processSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void ensureApplication() {
    static int argc = 1;
    static char name[] = "bench_sync";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
}

/// Runs the task in the event loop; the longest gap between loop turns, in milliseconds.
template <class T>
double runMeasured(QCoro::Task<T> task) {
    QEventLoop loop;
    bool done = false;
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 longest = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    ticker.start(1);
    [](QCoro::Task<T> t, bool& finished, QEventLoop& l) -> QCoro::Task<void> {
        try {
            co_await std::move(t);
        } catch (...) {
        }
        finished = true;
        l.quit();
    }(std::move(task), done, loop);
    if (!done) loop.exec();
    return static_cast<double>(longest) / 1e6;
}

OskelCard makeCard(int board, int index, std::int64_t m) {
    CardData data;
    data.id = "c" + std::to_string(board) + "_" + std::to_string(index);
    data.x = index * 10;
    data.y = index * 7;
    data.w = 160;
    data.h = 90;
    data.m = m;
    data.by = "dev_bench";
    data.title = "Card " + std::to_string(index) + " of board " + std::to_string(board);
    data.order = index;
    return OskelCard(std::move(data));
}

/// The transport of the bench's client, counting the reply bytes it received and its requests.
class CountingTransport final : public WendrelTransport {
public:
    QCoro::Task<WendrelResponse> send(QByteArray method, QUrl url, std::optional<QByteArray> body,
                                      std::optional<std::string> token) override {
        auto sending = _inner.send(std::move(method), std::move(url), std::move(body), std::move(token));
        WendrelResponse response = co_await std::move(sending);
        received += static_cast<double>(response.body.size());
        ++requests;
        co_return response;
    }
    double received = 0;
    double requests = 0;

private:
    DefaultWendrelTransport _inner;
};

struct World {
    QTemporaryDir dir;
    std::unique_ptr<testing::WendrelTestServer> server;
    std::shared_ptr<LocalOskelStore> local;
    std::shared_ptr<SyncedOskelStore> sync;
    std::shared_ptr<WendrelOskelStore> remote;
    std::shared_ptr<CountingTransport> transport = std::make_shared<CountingTransport>();
    std::vector<std::string> boards;
    std::shared_ptr<hollet::FileBackingStore> file;
    std::shared_ptr<std::atomic<long long>> manifestWrites = std::make_shared<std::atomic<long long>>(0);
    std::shared_ptr<std::atomic<long long>> manifestBytes = std::make_shared<std::atomic<long long>>(0);
    std::string key;
    std::int64_t now = 1'767'225'600'000;
    int count;
    bool reopened;

    explicit World(int boardCount, bool reopen = false) : count(boardCount), reopened(reopen) {
        server = std::make_unique<testing::WendrelTestServer>();
        server->addAccount("bench@example.com", "pw");
        runMeasured(open());
    }

    QCoro::Task<void> openStore() {
        file = co_await hollet::openFileBackingStore(dir.path());
        // Counts the manifests written, with their sizes, once ".next" is complete (step 3).
        file->setManifestStepHook([writes = manifestWrites, bytes = manifestBytes, next = dir.path() + "/manifest.vlto.cbor.next"](int step) {
            if (step != 3) return;
            ++*writes;
            *bytes += QFileInfo(next).size();
        });
        local = std::make_shared<LocalOskelStore>(std::make_shared<hollet::HolletStore>(file), systemSecureRandom());
    }

    QCoro::Task<void> open() {
        co_await openStore();
        const std::string home = co_await local->home();
        auto identifying = local->deviceId();
        const std::string device = co_await std::move(identifying);
        OskelBoard homeBoard = co_await local->load(home);
        OrderedMap<OskelCard> homeCards = homeBoard->nodes;
        // The world is built with one manifest write: building it is not what is measured.
        for (int b = 0; b < count; ++b) {
            const OskelBoard made = OskelBoard::created("l_b" + std::to_string(b), "Board " + std::to_string(b), ++now, device);
            OrderedMap<OskelCard> nodes;
            for (int c = 0; c < kCards; ++c) {
                const OskelCard card = makeCard(b, c, ++now);
                nodes.set(card->id, card);
            }
            auto saving = local->saveStaged(made.copyWith({.nodes = nodes}));
            co_await std::move(saving);
            CardData link;
            link.id = "n_" + made->id;
            link.kind = CardKind::board;
            link.boardId = made->id;
            link.m = ++now;
            link.w = 112;
            link.h = 112;
            homeCards.set(link.id, OskelCard(link));
            boards.push_back(made->id);
        }
        auto savingHome = local->save(homeBoard.copyWith({.nodes = homeCards}));
        co_await std::move(savingHome);
        if (reopened) {
            // One open store per folder: the first is closed before the second opens.
            local.reset();
            file.reset();
            co_await openStore();
        }
        *manifestWrites = 0;
        *manifestBytes = 0;
        sync = std::make_shared<SyncedOskelStore>(local);
        co_await sync->initialize();
        auto client = std::make_shared<WendrelClient>(server->address(), transport,
                                                      server->issueToken("bench@example.com"));
        remote = std::make_shared<WendrelOskelStore>(client, device);
        key = server->origin().toString().toStdString() + "|oskel-test|" + server->accountByEmail("bench@example.com")->id;
    }

    QCoro::Task<void> connectAndSync() {
        auto connecting = sync->connect(remote, key);
        co_await std::move(connecting);
        auto syncing = sync->synchronize();
        co_await std::move(syncing);
    }
    QCoro::Task<void> rerun() {
        sync->kick();
        auto syncing = sync->synchronize();
        co_await std::move(syncing);
    }
    QCoro::Task<void> editTen() {
        for (int b = 0; b < 10; ++b) {
            OskelBoard board = co_await local->load(boards[static_cast<std::size_t>(b)]);
            OrderedMap<OskelCard> nodes = board->nodes;
            CardChanges changes;
            changes.title = "changed " + std::to_string(now);
            OskelCard changed = makeCard(b, 0, ++now).copyWith(changes);
            nodes.set(changed->id, changed);
            auto saving = local->save(board.copyWith({.nodes = nodes}));
            co_await std::move(saving);
        }
    }
};

/// What one measured run wrote, taken before it starts.
struct Writes {
    const World& world;
    double wchar = writtenBytes();
    long long manifests = world.manifestWrites->load();
    long long manifestBytes = world.manifestBytes->load();
    double cpu = threadSeconds();
    double processCpu = processSeconds();
    double received = world.transport->received;
    double requests = world.transport->requests;
};

/// The counters summed over the measured runs, reported per run once the loop is over.
struct Totals {
    double stall = 0;
    double wchar = 0;
    double manifests = 0;
    double manifestBytes = 0;
    double cpu = 0;
    double processCpu = 0;
    double received = 0;
    double requests = 0;

    void add(benchmark::State& state, double seconds, double longest, const Writes& before) {
        state.SetIterationTime(seconds);
        stall += longest;
        cpu += threadSeconds() - before.cpu;
        processCpu += processSeconds() - before.processCpu;
        wchar += writtenBytes() - before.wchar;
        manifests += static_cast<double>(before.world.manifestWrites->load() - before.manifests);
        manifestBytes += static_cast<double>(before.world.manifestBytes->load() - before.manifestBytes);
        received += before.world.transport->received - before.received;
        requests += before.world.transport->requests - before.requests;
    }
    void report(benchmark::State& state) const {
        auto average = [](double v) { return benchmark::Counter(v, benchmark::Counter::kAvgIterations); };
        state.counters["longest_stall_ms"] = average(stall);
        state.counters["ui_cpu_ms"] = average(cpu * 1e3);
        state.counters["process_cpu_ms"] = average(processCpu * 1e3);
        state.counters["wchar_MB"] = average(wchar / 1e6);
        state.counters["manifest_writes"] = average(manifests);
        state.counters["manifest_MB"] = average(manifestBytes / 1e6);
        // Reply bodies the client read from the server, as unpacked.
        state.counters["received_kB"] = average(received / 1e3);
        state.counters["requests"] = average(requests);
    }
};

void BM_SyncFirstRun(benchmark::State& state) {
    ensureApplication();
    Totals totals;
    for (auto _ : state) {
        World world(static_cast<int>(state.range(0)), state.range(1) != 0);
        const Writes before{world};
        QElapsedTimer timer;
        timer.start();
        const double stall = runMeasured(world.connectAndSync());
        totals.add(state, static_cast<double>(timer.nsecsElapsed()) / 1e9, stall, before);
        if (world.sync->status() != kSyncSynced) state.SkipWithError(world.sync->status().c_str());
    }
    totals.report(state);
}
BENCHMARK(BM_SyncFirstRun)
    ->ArgNames({"boards", "reopened"})
    ->ArgsProduct({{10, 100}, {0, 1}})
    ->UseManualTime()
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

// An idle pass: nothing changed on either side. The boards' members are read in turn, a few boards a
// pass, so the passes timed cover the whole turn of every board (and more), with the bytes received
// (`received_kB`, the reply bodies) and the requests per pass beside the time. The anchor,
// `BM_SyncListingAlone`, is what any pass must ask: the home board's id and the listing.
void BM_SyncIdleRerun(benchmark::State& state) {
    ensureApplication();
    World world(static_cast<int>(state.range(0)));
    runMeasured(world.connectAndSync());
    Totals totals;
    for (auto _ : state) {
        const Writes before{world};
        QElapsedTimer timer;
        timer.start();
        const double stall = runMeasured(world.rerun());
        totals.add(state, static_cast<double>(timer.nsecsElapsed()) / 1e9, stall, before);
    }
    totals.report(state);
    if (world.sync->status() != kSyncSynced) state.SkipWithError(world.sync->status().c_str());
}
// 400 passes: more than the turn of 100 boards of 200 cards (about 200 passes).
BENCHMARK(BM_SyncIdleRerun)->Arg(10)->Arg(100)->UseManualTime()->Iterations(400)->Unit(benchmark::kMillisecond);

void BM_SyncListingAlone(benchmark::State& state) {
    ensureApplication();
    World world(static_cast<int>(state.range(0)));
    runMeasured(world.connectAndSync());
    Totals totals;
    for (auto _ : state) {
        const Writes before{world};
        QElapsedTimer timer;
        timer.start();
        const double stall = runMeasured([](std::shared_ptr<WendrelOskelStore> remote) -> QCoro::Task<void> {
            auto homing = remote->home();
            co_await std::move(homing);
            auto listing = remote->summaries();
            co_await std::move(listing);
        }(world.remote));
        totals.add(state, static_cast<double>(timer.nsecsElapsed()) / 1e9, stall, before);
    }
    totals.report(state);
}
BENCHMARK(BM_SyncListingAlone)->Arg(10)->Arg(100)->UseManualTime()->Iterations(100)->Unit(benchmark::kMillisecond);

void BM_SyncTenBoardsChanged(benchmark::State& state) {
    ensureApplication();
    World world(static_cast<int>(state.range(0)));
    runMeasured(world.connectAndSync());
    Totals totals;
    for (auto _ : state) {
        runMeasured(world.editTen());
        const Writes before{world};
        QElapsedTimer timer;
        timer.start();
        const double stall = runMeasured(world.rerun());
        totals.add(state, static_cast<double>(timer.nsecsElapsed()) / 1e9, stall, before);
    }
    totals.report(state);
}
BENCHMARK(BM_SyncTenBoardsChanged)->Arg(10)->Arg(100)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
