// Three-way merge of notes whose sides each changed 10 % of their paragraphs (different ones),
// through every round with a host that digests and accepts; `git merge-file` on the same
// paragraphs as plain lines for comparison. Both rows report CPU time as their manual time: the
// merge the thread's own, git the child process's own (user + system, from wait4), so starting
// and loading git count as part of its work; wall time is the "wall_ms" counter of each. The merge
// row also splits its thread time by turn (the *_ms counters other than wall_ms).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "merge_note.hpp"

namespace {

using oskel::bench::Note;
using oskel::bench::makeNote;
using programs::Value;

double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double wallSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; }

// The thread's time in each turn of one merge, summed over the iterations.
struct Turns {
    double start = 0, merge = 0, check = 0, patch = 0, host = 0, release = 0;
};

// oskel::bench::mergeOnce with each turn timed: the first call, the turn that merges (its answer
// is the check effect), the turn that takes the check, the turn that builds and verifies the patch,
// the host's digests, and the release of every answer.
bool mergeTimed(const Value& request, Turns& t) {
    double at = threadSeconds();
    auto lap = [&](double& into) {
        const double now = threadSeconds();
        into += now - at;
        at = now;
    };
    Value answer = programs::merge::f_document_merge(request);
    lap(t.start);
    while (answer.items()[0].asText() == "effect") {
        const Value& e = answer.items()[2];
        const bool check = e.items()[0].asText() == "check";
        const bool result = answer.items()[1].items()[0].asText() == "result";
        Value reply;
        if (!check) {
            auto d = programs::hashes::sha256(e.items()[1].asBytes());
            reply = Value::list({Value::text("ok"), Value::bytes(programs::Bytes(d.begin(), d.end()))});
        } else {
            reply = Value::list({Value::text("ok"), e.items()[1], Value::text("complete")});
        }
        lap(t.host);
        Value next = programs::merge::f_document_merge(Value::list({Value::text("resume"), answer.items()[1], reply}));
        const bool merged = next.items()[0].asText() == "effect" && next.items()[2].items()[0].asText() == "check";
        lap(check ? t.check : result ? t.patch : merged ? t.merge : t.start);
        answer = std::move(next);
        reply = Value();
        lap(t.release);
    }
    const bool resolved = answer.items()[1].items()[0].asText() == "resolved";
    answer = Value();
    lap(t.release);
    return resolved;
}

// The sides' documents as fresh trees (`decoded` 0) or as decoded ones, the form the board hands
// the merge its notes in (1).
void timeMerges(benchmark::State& state, const Value& request) {
    double wall = 0;
    Turns turns;
    for (auto _ : state) {
        const double start = wallSeconds(), cpu = threadSeconds();
        // The answer's release is part of the merge's cost.
        if (!mergeTimed(request, turns)) state.SkipWithError("merge did not resolve");
        state.SetIterationTime(threadSeconds() - cpu);
        wall += wallSeconds() - start;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["wall_ms"] = benchmark::Counter(wall * 1e3 / n);
    // Where the thread's time goes: sides read (and digests asked for), value merge, check taken,
    // patch and inverse built and verified, host digests, answers released.
    state.counters["read_ms"] = benchmark::Counter(turns.start * 1e3 / n);
    state.counters["merge_ms"] = benchmark::Counter(turns.merge * 1e3 / n);
    state.counters["check_ms"] = benchmark::Counter(turns.check * 1e3 / n);
    state.counters["patch_ms"] = benchmark::Counter(turns.patch * 1e3 / n);
    state.counters["digest_ms"] = benchmark::Counter(turns.host * 1e3 / n);
    state.counters["release_ms"] = benchmark::Counter(turns.release * 1e3 / n);
}

void BM_NoteMerge(benchmark::State& state) {
    timeMerges(state, oskel::bench::mergeRequest(makeNote(static_cast<std::size_t>(state.range(0))), state.range(1) != 0));
}

// A note of identified paragraphs (the count is the argument) where theirs also inserts a paragraph
// in every ten: the patch adds members to the long sequence between the changes in place. Decoded
// sides, as the app gives them.
void BM_NoteMergeInserts(benchmark::State& state) {
    timeMerges(state, oskel::bench::mergeRequest(oskel::bench::makeInsertNote(static_cast<std::size_t>(state.range(0))), true));
}

// The same merge as the first one a thread makes: each iteration runs it on a new thread, whose
// kept rooms (the span table's storage, the scratch encoding) start empty and are faulted in again,
// as a merge met once in a running app pays them. Each iteration's time is that thread's own.
void BM_NoteMergeFirstInThread(benchmark::State& state) {
    const Value request = oskel::bench::mergeRequest(makeNote(static_cast<std::size_t>(state.range(0))), state.range(1) != 0);
    for (auto _ : state) {
        double cpu = 0;
        bool resolved = false;
        std::thread once([&] {
            const double start = threadSeconds();
            resolved = oskel::bench::mergeOnce(request);
            cpu = threadSeconds() - start;
        });
        once.join();
        if (!resolved) state.SkipWithError("merge did not resolve");
        state.SetIterationTime(cpu);
    }
}

void writeLines(const std::string& path, const std::vector<std::string>& lines) {
    std::ofstream out(path);
    for (const std::string& l : lines) out << l << '\n';
}

// `git merge-file -p ours base theirs` as a child of this process (no shell), its merged text
// to /dev/null so the three files stay as written.
void gitMergeFile(benchmark::State& state, const Note& n) {
    const std::string dir = "/tmp/oskel_merge_bench_" + std::to_string(::getpid()) + "_";
    std::string ours = dir + "ours", base = dir + "base", theirs = dir + "theirs";
    writeLines(ours, n.ours);
    writeLines(base, n.base);
    writeLines(theirs, n.theirs);
    std::string git = "git", command = "merge-file", quiet = "-q", print = "-p";
    char* argv[] = {git.data(), command.data(), quiet.data(), print.data(), ours.data(), base.data(), theirs.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    double wall = 0;
    for (auto _ : state) {
        const double start = wallSeconds();
        pid_t child = 0;
        if (posix_spawnp(&child, "git", &actions, nullptr, argv, environ) != 0) {
            state.SkipWithError("git could not be started");
            break;
        }
        int status = 0;
        rusage usage{};
        if (::wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("git merge-file reported conflicts or failed");
            break;
        }
        wall += wallSeconds() - start;
        state.SetIterationTime(seconds(usage.ru_utime) + seconds(usage.ru_stime));
    }
    posix_spawn_file_actions_destroy(&actions);
    state.counters["wall_ms"] = benchmark::Counter(wall * 1e3 / static_cast<double>(state.iterations()));
    std::remove(ours.c_str());
    std::remove(base.c_str());
    std::remove(theirs.c_str());
}

void BM_GitMergeFile(benchmark::State& state) { gitMergeFile(state, makeNote(static_cast<std::size_t>(state.range(0)))); }

// The texts of BM_NoteMergeInserts as plain lines.
void BM_GitMergeFileInserts(benchmark::State& state) {
    gitMergeFile(state, oskel::bench::makeInsertNote(static_cast<std::size_t>(state.range(0))));
}

}  // namespace

// Interleaved per size, so the rows of a size meet the same machine load.
BENCHMARK(BM_NoteMerge)->Args({10 * 1024, 0})->Args({10 * 1024, 1})->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GitMergeFile)->Arg(10 * 1024)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NoteMerge)->Args({100 * 1024, 0})->Args({100 * 1024, 1})->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GitMergeFile)->Arg(100 * 1024)->UseManualTime()->Unit(benchmark::kMillisecond);
// A 1 MiB merge takes tens of milliseconds: two seconds of it give each repetition several.
BENCHMARK(BM_NoteMerge)->Args({1024 * 1024, 0})->Args({1024 * 1024, 1})->MinTime(2)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GitMergeFile)->Arg(1024 * 1024)->MinTime(2)->UseManualTime()->Unit(benchmark::kMillisecond);
// Paragraphs added by one side, at two sizes a factor of ten apart, each beside git on the same lines.
BENCHMARK(BM_NoteMergeInserts)->Arg(2000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GitMergeFileInserts)->Arg(2000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NoteMergeInserts)->Arg(20000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GitMergeFileInserts)->Arg(20000)->UseManualTime()->Unit(benchmark::kMillisecond);
// The first merge of a thread, beside the steady rows above: decoded sides, as the app gives them.
BENCHMARK(BM_NoteMergeFirstInThread)->Args({100 * 1024, 1})->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NoteMergeFirstInThread)->Args({1024 * 1024, 1})->MinTime(2)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
