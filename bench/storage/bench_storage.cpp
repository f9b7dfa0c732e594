// Saving one changed 1,000-card board in stores that hold 1, 10, 100 and 1,000 boards (time on
// the calling thread and wall time until the save is on disk, manifest bytes written), board
// summaries (first and second call), start-up to the home board in a large store, export and
// import, opening backups of 100, 1,000 and 4,000 boards, and refusing a copy with one oversized board
// (each run in a process of its own, beside reading the same file alone).
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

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
#include "storage/backup.hpp"
#include "storage/local_oskel_store.hpp"
#include "support/run_task.hpp"
#include "../support/store_folder.hpp"

extern char** environ;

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

// A saved copy whose one board has a title of `megabytes` MB, as a file on disk: made once per size,
// by hand, so that making it holds no more than the text. It is the input a person opens.
QString oversizedCopy(int megabytes) {
    static QTemporaryDir dir;
    static std::map<int, QString> made;
    if (const auto found = made.find(megabytes); found != made.end()) return found->second;
    const std::string small = formatOskelDocument(hollet::VMap(
        {{"boards", hollet::VSeq({OskelBoard::created("l_big", "T", 1, "dev_bench").toVelto()})}}));
    const std::size_t at = small.find("\"T\"");
    std::string text;
    text.reserve(small.size() + (static_cast<std::size_t>(megabytes) << 20));
    text.assign(small, 0, at + 1);
    text.append(static_cast<std::size_t>(megabytes) << 20, 'a');
    text += small.substr(at + 2);
    const QString path = dir.filePath(QStringLiteral("copy-%1MB.vlto").arg(megabytes));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.data(), static_cast<qint64>(text.size())) !=
                                                 static_cast<qint64>(text.size()))
        return {};
    made.emplace(megabytes, path);
    return path;
}

/// The open dialog, answering with one path.
class ChosenFile final : public FileDialogs {
public:
    explicit ChosenFile(QString path) : _path(std::move(path)) {}
    QCoro::Task<std::optional<QString>> chooseSavePath(QString) override { co_return std::nullopt; }
    QCoro::Task<std::optional<QString>> chooseOpenPath() override { co_return _path; }

private:
    QString _path;
};

// What a child process does with the copy, as the application does it: read the file as the open
// dialog's file is read and then restore it into a fresh store (refused), or only read it (the anchor).
// Exit status 0 when it went as expected.
int copyChildWork(const std::string& mode, const QString& path);

/// The high-water mark of this process's resident memory, in kB (VmHWM: its own since its exec, where
/// the rusage of a spawned child also holds the spawning process's mark).
long long residentPeakKb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').front().toLongLong();
    }
    return -1;
}

// Says its peak on its standard output as it ends.
int copyChild(const std::string& mode, const QString& path) {
    const int code = copyChildWork(mode, path);
    std::printf("%lld\n", residentPeakKb());
    std::fflush(stdout);
    return code;
}

int copyChildWork(const std::string& mode, const QString& path) {
    ChosenFile dialog(path);
    std::optional<std::string> text;
    try {
        text = run(openBackupThroughDialog(dialog));
    } catch (const std::exception&) {
        return 4;
    }
    if (!text) return 4;
    if (mode == "read") return text->size() == static_cast<std::size_t>(QFileInfo(path).size()) ? 0 : 5;
    QTemporaryDir dir;
    std::shared_ptr<LocalOskelStore> fresh = run(LocalOskelStore::openAt(dir.path()));
    try {
        run(fresh->importText(std::move(*text)));
    } catch (const std::exception& error) {
        // Refused for the board's size, naming the board.
        const std::string said = error.what();
        return said.rfind("The board l_big ", 0) == 0 && said.find("byte ceiling for one board document") != std::string::npos
                   ? 0
                   : 6;
    }
    return 3;
}

/// One child process of this program on the copy, spawned without a shell: wall seconds from the
/// spawn to its end, its own peak resident bytes, and whether it went as expected.
struct ChildRun {
    double seconds = 0;
    double peakBytes = 0;
    bool expected = false;
};

ChildRun runChild(const char* mode, const QString& path) {
    std::string self = QCoreApplication::applicationFilePath().toStdString();
    std::string flag = "--copy-child";
    std::string how = mode;
    std::string file = path.toStdString();
    char* argv[] = {self.data(), flag.data(), how.data(), file.data(), nullptr};
    ChildRun result;
    int fds[2];
    if (pipe(fds) != 0) return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    const auto began = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (spawned != 0) {
        close(fds[0]);
        return result;
    }
    std::string said;
    char buffer[256];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return result;
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    const long long peakKb = std::atoll(said.c_str());
    result.peakBytes = static_cast<double>(peakKb) * 1024.0;
    result.expected = WIFEXITED(status) && WEXITSTATUS(status) == 0 && peakKb > 0;
    return result;
}

/// How much more than reading the file the refusal may hold at its peak: a small multiple of the
/// one-board ceiling.
constexpr double kRefusalPeakAllowance = 16.0 * static_cast<double>(kBoardByteCeiling);

// A copy whose one board has a title of `megabytes` MB is refused, from the file on disk to the
// refusal, in a process of its own (time from its spawn to its end; peak = its maximum resident
// memory). The anchor row reads the same file the same way in a process of its own and stops there;
// the refusal's peak beyond the anchor's is bounded.
void BM_RefuseOversizedCopy(benchmark::State& state) {
    const QString path = oversizedCopy(static_cast<int>(state.range(0)));
    if (path.isEmpty()) {
        state.SkipWithError("the copy could not be written");
        return;
    }
    ChildRun refused, read;
    for (auto _ : state) {
        refused = runChild("refuse", path);
        state.SetIterationTime(refused.seconds);
        // The anchor's peak for the bound, outside this row's time.
        read = runChild("read", path);
    }
    if (!refused.expected || !read.expected) {
        state.SkipWithError("the copy was not refused, or could not be read");
        return;
    }
    state.counters["file_MB"] = static_cast<double>(QFileInfo(path).size()) / 1048576.0;
    state.counters["peak_MB"] = refused.peakBytes / 1048576.0;
    state.counters["peak_over_read_MB"] = (refused.peakBytes - read.peakBytes) / 1048576.0;
    if (refused.peakBytes > read.peakBytes + kRefusalPeakAllowance)
        state.SkipWithError("the refusal held more than a small multiple of the board ceiling beyond the file");
}
BENCHMARK(BM_RefuseOversizedCopy)->ArgName("MB")->Arg(3)->Arg(30)->Arg(300)->Unit(benchmark::kMillisecond)
    ->UseManualTime()->Iterations(1)->Repetitions(3);

// The anchor: the same file read as the application reads an opened copy, in a process of its own.
void BM_ReadCopyFileOnly(benchmark::State& state) {
    const QString path = oversizedCopy(static_cast<int>(state.range(0)));
    ChildRun read;
    for (auto _ : state) {
        read = runChild("read", path);
        state.SetIterationTime(read.seconds);
    }
    if (!read.expected) {
        state.SkipWithError("the copy could not be read");
        return;
    }
    state.counters["file_MB"] = static_cast<double>(QFileInfo(path).size()) / 1048576.0;
    state.counters["peak_MB"] = read.peakBytes / 1048576.0;
}
BENCHMARK(BM_ReadCopyFileOnly)->ArgName("MB")->Arg(3)->Arg(30)->Arg(300)->Unit(benchmark::kMillisecond)
    ->UseManualTime()->Iterations(1)->Repetitions(3);

} // namespace

int main(int argc, char** argv) {
    hollet::test::ensureApplication();
    if (argc == 4 && std::string(argv[1]) == "--copy-child") return copyChild(argv[2], QString::fromLocal8Bit(argv[3]));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
