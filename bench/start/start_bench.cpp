// Start of the application over an empty store to its painted board, against a bare window of the
// toolkit (a main window with one label), both started the same way: each its own process, spawned
// without a shell, timed from the spawn to the moment its first picture of the target has gone to the
// window (the probe preloaded into each reports that instant on the monotonic clock), runs alternating.
// Needs a display (DISPLAY, or QT_QPA_PLATFORM for another platform); `taskset -c` chooses the cores.
// Both programs join the desktop's session bus as they show their window: without one (no
// DBUS_SESSION_BUS_ADDRESS) each start launches a bus helper of its own, which both then wait for, so
// the ratio shrinks; a desktop has one. Each row says which it had (`session_bus`).
// OSKEL_START_APP names another build of the application to time in its place. A second row starts it
// over a store of many boards against a fresh store; OSKEL_START_LARGE names a folder to keep that store in.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "../support/store_folder.hpp"

extern char** environ;

namespace {

long long monotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

/// One start: milliseconds from the spawn to the first paint and to the target's picture, the
/// processor time the child used up to that picture, and the longest stall of its interface thread: as
/// the thread saw it (`stall`), the part of it the thread spent working (`work`, its own processor time
/// in that gap; the rest it waited to be scheduled), and from the first paint on (`shownStall`).
struct Start {
    double firstPaint = 0, painted = 0, cpu = 0, stall = 0, work = 0, shownStall = 0;
    /// From the probe's start (the toolkit's application made) to the event loop's first turn, and the
    /// interface thread's gap that holds the window's first paint (its first expose and paint).
    double beforeLoop = 0, firstPaintGap = 0;
    /// Resident and peak resident memory in MB, once settled (a start given `settleMs`), and the
    /// interface thread's longest stall and run of work while it settled.
    double residentMB = 0, peakMB = 0, settlingStall = 0, settlingWork = 0;
};

/// Starts `program` with the probe; once it has painted, waits for it to quit (`waitForQuit`) or ends it.
/// With `settleMs`, the program's memory is read that long after the picture.
Start startOnce(const char* program, const char* target, const std::string& dataFolder, bool waitForQuit = false,
                int settleMs = 0) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe");
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("APPDATA=", 0) == 0 || entry.rfind("OSKEL_PROBE", 0) == 0 || entry.rfind("LD_PRELOAD=", 0) == 0)
            continue;
        env.push_back(entry);
    }
    env.push_back("APPDATA=" + dataFolder);
    env.push_back("LD_PRELOAD=" OSKEL_START_PROBE);
    env.push_back("OSKEL_PROBE_FD=" + std::to_string(fds[1]));
    env.push_back(std::string("OSKEL_PROBE_TARGET=") + target);
    if (settleMs > 0) env.push_back("OSKEL_PROBE_SETTLE_MS=" + std::to_string(settleMs));
    std::vector<char*> envp;
    for (std::string& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string name = program;
    char* argv[] = {name.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    pid_t pid = 0;
    const long long spawned = monotonicNs();
    const int failed = posix_spawn(&pid, program, &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (failed != 0) throw std::runtime_error(std::string("cannot start ") + program);
    std::string line;
    char buffer[128];
    // Up to the end of the line: a process the program starts may hold the pipe open longer.
    for (ssize_t n; line.find('\n') == std::string::npos && (n = read(fds[0], buffer, sizeof buffer)) > 0;)
        line.append(buffer, static_cast<std::size_t>(n));
    close(fds[0]);
    // What comes after the picture (saving, shutting down) is not timed.
    if (!waitForQuit) kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    long long first = 0, painted = 0, cpu = 0, stall = 0, work = 0, shown = 0, beforeLoop = 0, firstPaintGap = 0;
    long long resident = 0, peak = 0, settlingStall = 0, settlingWork = 0;
    if (std::sscanf(line.c_str(), "%lld %lld %lld %lld %lld %lld %lld %lld %lld %lld %lld %lld", &first, &painted, &cpu,
                    &stall, &work, &shown, &beforeLoop, &firstPaintGap, &resident, &peak, &settlingStall,
                    &settlingWork) < 8)
        throw std::runtime_error(std::string(program) + " painted nothing");
    Start start;
    start.firstPaint = static_cast<double>(first - spawned) / 1e6;
    start.painted = static_cast<double>(painted - spawned) / 1e6;
    start.cpu = static_cast<double>(cpu) / 1e6;
    start.stall = static_cast<double>(stall) / 1e6;
    start.work = static_cast<double>(work) / 1e6;
    start.shownStall = static_cast<double>(shown) / 1e6;
    start.beforeLoop = static_cast<double>(beforeLoop) / 1e6;
    start.firstPaintGap = static_cast<double>(firstPaintGap) / 1e6;
    start.residentMB = static_cast<double>(resident) / 1024;
    start.peakMB = static_cast<double>(peak) / 1024;
    start.settlingStall = static_cast<double>(settlingStall) / 1e6;
    start.settlingWork = static_cast<double>(settlingWork) / 1e6;
    return start;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

/// The starts of one program in a row's runs.
struct Starts {
    std::vector<double> firstPaint, painted, cpu, stall, work, shownStall, resident, peak, settlingStall, settlingWork;
    std::vector<double> beforeLoop, firstPaintGap;
    void add(const Start& start) {
        beforeLoop.push_back(start.beforeLoop);
        firstPaintGap.push_back(start.firstPaintGap);
        resident.push_back(start.residentMB);
        peak.push_back(start.peakMB);
        settlingStall.push_back(start.settlingStall);
        settlingWork.push_back(start.settlingWork);
        firstPaint.push_back(start.firstPaint);
        painted.push_back(start.painted);
        cpu.push_back(start.cpu);
        stall.push_back(start.stall);
        work.push_back(start.work);
        shownStall.push_back(start.shownStall);
    }
};

/// One start of each, the first being the one that went second the time before.
template <class First, class Second>
std::pair<Start, Start> inTurns(bool& firstInTurn, First first, Second second) {
    std::pair<Start, Start> starts;
    if (firstInTurn) {
        starts.first = first();
        starts.second = second();
    } else {
        starts.second = second();
        starts.first = first();
    }
    firstInTurn = !firstInTurn;
    return starts;
}

/// A data folder of its own, removed afterwards.
struct DataFolder {
    std::filesystem::path path;
    bool kept = false;
    DataFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "oskel-start-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
        path = pattern;
    }
    /// The folder `given`, kept afterwards.
    explicit DataFolder(std::filesystem::path given) : path(std::move(given)), kept(true) {}
    ~DataFolder() {
        if (!kept) std::filesystem::remove_all(path);
    }
};

/// The data folder of the large store of `boards` boards: a folder named by that number in the one
/// OSKEL_START_LARGE names when set (filled only when it holds no store yet, and kept, to start the same
/// store again or look at it), else one of its own.
std::unique_ptr<DataFolder> largeFolder(int boards) {
    const char* given = std::getenv("OSKEL_START_LARGE");
    if (given && *given) return std::make_unique<DataFolder>(std::filesystem::path(given) / std::to_string(boards));
    return std::make_unique<DataFolder>();
}

/// Fills the large store of `boards` boards into `folder` unless a kept folder holds one already;
/// gives the size of its manifest in MB.
double fillLarge(const DataFolder& folder, int boards) {
    const std::filesystem::path manifest = folder.path / "Oskel" / "boards" / "manifest.vlto.cbor";
    if (folder.kept && std::filesystem::exists(manifest)) return static_cast<double>(std::filesystem::file_size(manifest)) / 1e6;
    const QString path = QString::fromStdString((folder.path / "Oskel" / "boards").string());
    const oskel::bench::StoreFolder filled(path, boards, 0);
    return filled.manifestBytes() / 1e6;
}

/// The application's build to time: the one built beside the bench, unless the environment names another
/// (to time an earlier build in the same run).
const char* application() {
    const char* given = std::getenv("OSKEL_START_APP");
    return given && *given ? given : OSKEL_START_APP;
}

// Each iteration starts both programs once, in turns which goes first; the time is the application's,
// the counters hold the medians of both and their ratio.
void BM_ColdStartToPaintedBoard(benchmark::State& state) {
    const char* oskel = application();
    DataFolder folder;
    // The first start makes the empty store; the measured ones open it.
    startOnce(oskel, "board", folder.path.string(), true);
    startOnce(OSKEL_START_BARE, "label", folder.path.string(), true);
    Starts bare, app;
    bool bareFirstInTurn = true;
    for (auto _ : state) {
        const auto [b, o] = inTurns(
            bareFirstInTurn, [&] { return startOnce(OSKEL_START_BARE, "label", folder.path.string()); },
            [&] { return startOnce(oskel, "board", folder.path.string()); });
        bare.add(b);
        app.add(o);
        state.SetIterationTime(o.painted / 1000);
    }
    state.counters["bare_ms"] = median(bare.painted);
    state.counters["oskel_ms"] = median(app.painted);
    state.counters["ratio"] = median(app.painted) / median(bare.painted);
    state.counters["bare_first_paint_ms"] = median(bare.firstPaint);
    state.counters["oskel_first_paint_ms"] = median(app.firstPaint);
    state.counters["bare_cpu_ms"] = median(bare.cpu);
    state.counters["oskel_cpu_ms"] = median(app.cpu);
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    state.counters["session_bus"] = bus && *bus ? 1 : 0;
}
BENCHMARK(BM_ColdStartToPaintedBoard)->UseManualTime()->Iterations(10)->Repetitions(5)->Unit(benchmark::kMillisecond);

// The application over a store of many boards (a home board with a card for each of them, boards of
// 20 cards, one of 1,000) against the same application over a fresh store, in turns: the first
// picture of the window (the window mapped) and the painted home board. The time is the large
// store's home board.
void BM_StartOverManyBoards(benchmark::State& state) {
    const char* oskel = application();
    DataFolder fresh;
    const std::unique_ptr<DataFolder> largeStore = largeFolder(static_cast<int>(state.range(0)));
    const DataFolder& large = *largeStore;
    startOnce(oskel, "board", fresh.path.string(), true);
    state.counters["manifest_MB"] = fillLarge(large, static_cast<int>(state.range(0)));
    Starts freshStarts, largeStarts;
    bool freshFirstInTurn = true;
    for (auto _ : state) {
        const auto [f, l] = inTurns(
            freshFirstInTurn, [&] { return startOnce(oskel, "board", fresh.path.string()); },
            [&] { return startOnce(oskel, "board", large.path.string()); });
        freshStarts.add(f);
        largeStarts.add(l);
        state.SetIterationTime(l.painted / 1000);
    }
    state.counters["fresh_first_paint_ms"] = median(freshStarts.firstPaint);
    state.counters["large_first_paint_ms"] = median(largeStarts.firstPaint);
    state.counters["first_paint_ratio"] = median(largeStarts.firstPaint) / median(freshStarts.firstPaint);
    state.counters["fresh_home_ms"] = median(freshStarts.painted);
    state.counters["large_home_ms"] = median(largeStarts.painted);
    state.counters["large_cpu_ms"] = median(largeStarts.cpu);
    // The interface thread's longest stall from its first run to the painted home board.
    state.counters["fresh_stall_ms"] = median(freshStarts.stall);
    state.counters["fresh_stall_max_ms"] = *std::max_element(freshStarts.stall.begin(), freshStarts.stall.end());
    state.counters["large_stall_ms"] = median(largeStarts.stall);
    state.counters["large_stall_max_ms"] = *std::max_element(largeStarts.stall.begin(), largeStarts.stall.end());
    // The same, counting only the thread's own processor time within the gap (its longest run of work).
    state.counters["fresh_work_ms"] = median(freshStarts.work);
    state.counters["large_work_ms"] = median(largeStarts.work);
    state.counters["large_work_max_ms"] = *std::max_element(largeStarts.work.begin(), largeStarts.work.end());
    // The longest stall once the window has shown its first picture.
    state.counters["fresh_shown_stall_ms"] = median(freshStarts.shownStall);
    state.counters["large_shown_stall_ms"] = median(largeStarts.shownStall);
    state.counters["large_shown_stall_max_ms"] =
        *std::max_element(largeStarts.shownStall.begin(), largeStarts.shownStall.end());
}
BENCHMARK(BM_StartOverManyBoards)
    ->ArgName("boards")
    ->Arg(100)
    ->Arg(1000)
    ->UseManualTime()
    ->Iterations(5)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond);

// The interface thread's longest stall from the event loop's first turn to the painted home board, as
// a user meets it: each sample a process of its own, started over a data folder of its own that holds
// nothing yet (the store is made at this start) or over the store of 1,000 boards, with the anchor, a
// bare window of the toolkit, started the same way; each round starts the three in a random order. The
// time is the large store's stall. `first_paint` is the gap that holds the window's first paint (its
// first expose and paint), `work` the thread's own processor time within its longest run of work, and
// `to_first_turn` the time from the toolkit's application made to the event loop's first turn.
void BM_InterfaceStallToHome(benchmark::State& state) {
    const char* oskel = application();
    const std::unique_ptr<DataFolder> largeStore = largeFolder(1000);
    fillLarge(*largeStore, 1000);
    DataFolder bareFolder;
    static std::mt19937 random(76);
    Starts bare, fresh, large;
    for (auto _ : state) {
        std::array<int, 3> order{0, 1, 2};
        std::shuffle(order.begin(), order.end(), random);
        double largeStall = 0;
        for (const int which : order) {
            if (which == 0) {
                bare.add(startOnce(OSKEL_START_BARE, "label", bareFolder.path.string()));
            } else if (which == 1) {
                const DataFolder empty;
                fresh.add(startOnce(oskel, "board", empty.path.string()));
            } else {
                const Start start = startOnce(oskel, "board", largeStore->path.string());
                largeStall = start.stall;
                large.add(start);
            }
        }
        state.SetIterationTime(largeStall / 1000);
    }
    const auto report = [&](const char* name, const Starts& starts) {
        const std::string prefix = name;
        state.counters[prefix + "_stall_ms"] = median(starts.stall);
        state.counters[prefix + "_stall_max_ms"] = *std::max_element(starts.stall.begin(), starts.stall.end());
        state.counters[prefix + "_work_ms"] = median(starts.work);
        state.counters[prefix + "_first_paint_ms"] = median(starts.firstPaintGap);
        state.counters[prefix + "_to_first_turn_ms"] = median(starts.beforeLoop);
    };
    report("bare", bare);
    report("fresh", fresh);
    report("large", large);
}
BENCHMARK(BM_InterfaceStallToHome)->UseManualTime()->Iterations(7)->Repetitions(3)->Unit(benchmark::kMillisecond);

// Resident memory of the application with the home board showing over a store of many boards, against
// the same application over a fresh store, in turns, each read 6 s after its home board painted (when
// the boards read after the start are read). The time is the large store's home board, as above.
void BM_ResidentOverManyBoards(benchmark::State& state) {
    constexpr int kSettleMs = 6000;
    const char* oskel = application();
    DataFolder fresh;
    const std::unique_ptr<DataFolder> largeStore = largeFolder(static_cast<int>(state.range(0)));
    const DataFolder& large = *largeStore;
    startOnce(oskel, "board", fresh.path.string(), true);
    const double manifestMB = fillLarge(large, static_cast<int>(state.range(0)));
    Starts freshStarts, largeStarts;
    bool freshFirstInTurn = true;
    for (auto _ : state) {
        const auto [f, l] = inTurns(
            freshFirstInTurn, [&] { return startOnce(oskel, "board", fresh.path.string(), false, kSettleMs); },
            [&] { return startOnce(oskel, "board", large.path.string(), false, kSettleMs); });
        freshStarts.add(f);
        largeStarts.add(l);
        state.SetIterationTime(l.painted / 1000);
    }
    state.counters["manifest_MB"] = manifestMB;
    state.counters["fresh_rss_MB"] = median(freshStarts.resident);
    state.counters["large_rss_MB"] = median(largeStarts.resident);
    state.counters["large_peak_MB"] = median(largeStarts.peak);
    // The interface thread while the boards read after the start are read: its longest stall and run of work.
    state.counters["large_settling_stall_ms"] = median(largeStarts.settlingStall);
    state.counters["large_settling_stall_max_ms"] =
        *std::max_element(largeStarts.settlingStall.begin(), largeStarts.settlingStall.end());
    state.counters["large_settling_work_ms"] = median(largeStarts.settlingWork);
    state.counters["fresh_settling_stall_ms"] = median(freshStarts.settlingStall);
    // The aim: at most twice the manifest beyond the fresh start.
    state.counters["beyond_fresh_per_manifest"] = (median(largeStarts.resident) - median(freshStarts.resident)) / manifestMB;
}
BENCHMARK(BM_ResidentOverManyBoards)
    ->ArgName("boards")
    ->Arg(1000)
    ->UseManualTime()
    ->Iterations(3)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
