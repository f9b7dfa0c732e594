// The spelling program and the structure check on notes of about 1, 10, 100 KiB and 1 MiB of CBOR.

#include <benchmark/benchmark.h>

#include <fstream>
#include <string>
#include <vector>

#include "programs/rich_document/spelling.hpp"
#include "programs/rich_document/structure.hpp"
#include "programs/runtime/node.hpp"
#include "programs/runtime/slab.hpp"
#include "velto_present/documents/documents.hpp"

#include "../support/rich_notes.hpp"

namespace {

using programs::Value;

using bench_support::note;
using bench_support::setSize;

const Value& arguments() { return bench_support::builtinArguments(); }

// The note of a size, built once: a benchmark runs more than once while it picks its iteration
// count, and a second note built beside the first would stand in the peak that follows.
const Value& noteOnce(std::size_t bytes) {
    static std::size_t size = 0;
    static Value kept;
    if (size != bytes) {
        kept = Value();
        kept = note(bytes);
        size = bytes;
    }
    return kept;
}

// The resident-set high-water mark, reset before the timed loop so that it shows the check's own
// peak (the note it reads included), not the building of the note.
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

double statusMegabytes(const char* field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(field, 0) == 0) return std::stod(line.substr(std::string(field).size())) / 1024.0;
    }
    return 0;
}

void BM_SpellingCanonical(benchmark::State& state) {
    const Value document = programs::rich_document::f_rs_expand(note(static_cast<std::size_t>(state.range(0))), 0);
    const Value request = Value::list({Value::text("canonical"), document});
    for (auto _ : state) benchmark::DoNotOptimize(programs::rich_document::f_rich_document_spelling(request));
    setSize(state, document);
}

void BM_SpellingExpand(benchmark::State& state) {
    const Value document = note(static_cast<std::size_t>(state.range(0)));
    const Value request = Value::list({Value::text("expand"), document});
    for (auto _ : state) benchmark::DoNotOptimize(programs::rich_document::f_rich_document_spelling(request));
    setSize(state, document);
}

// Writes over more memory than the last-level cache holds, so that a run starts with nothing
// of the document or of the memory it writes in the cache, as after other work.
void evictCaches(std::vector<char>& junk) {
    for (std::size_t i = 0; i < junk.size(); i += 64) junk[i] = static_cast<char>(junk[i] + 1);
    benchmark::ClobberMemory();
}

// A run that starts from cold caches: a note up to 100 KiB otherwise stays in the cache between
// runs and one of 1 MiB does not, which compares the cache with memory, not the sizes.
void spellingCold(benchmark::State& state, const Value& document, const char* command) {
    const Value request = Value::list({Value::text(command), document});
    std::vector<char> junk(std::size_t{128} << 20, 1);
    for (auto _ : state) {
        state.PauseTiming();
        evictCaches(junk);
        state.ResumeTiming();
        benchmark::DoNotOptimize(programs::rich_document::f_rich_document_spelling(request));
    }
    setSize(state, document);
}

void BM_SpellingCanonicalCold(benchmark::State& state) {
    spellingCold(state, programs::rich_document::f_rs_expand(note(static_cast<std::size_t>(state.range(0))), 0), "canonical");
}

void BM_SpellingExpandCold(benchmark::State& state) {
    spellingCold(state, note(static_cast<std::size_t>(state.range(0))), "expand");
}

// Canonical of a 10 KiB note while other notes of the given total size are alive: what is
// alive must not make taking and giving back memory dearer.
void BM_SpellingBesideLive(benchmark::State& state) {
    std::vector<Value> alive;
    for (std::int64_t i = 0; i < state.range(0); ++i) alive.push_back(note(1024 * 1024));
    const Value request = Value::list({Value::text("canonical"), programs::rich_document::f_rs_expand(note(10 * 1024), 0)});
    for (auto _ : state) benchmark::DoNotOptimize(programs::rich_document::f_rich_document_spelling(request));
    state.counters["alive_MiB"] = static_cast<double>(state.range(0));
}

void BM_StructureCheck(benchmark::State& state) {
    const Value& document = noteOnce(static_cast<std::size_t>(state.range(0)));
    arguments();
    resetPeak();
    state.counters["start_MB"] = statusMegabytes("VmRSS:");
    const programs::detail::SlabCounts slabs = programs::detail::slabCountsOfThisThread();
    state.counters["slabs_MB"] = static_cast<double>(slabs.slabs * programs::detail::kSlabBytes) / (1024.0 * 1024.0);
    state.counters["spare_MB"] =
        static_cast<double>((slabs.spares + slabs.reserve) * programs::detail::kSlabBytes) / (1024.0 * 1024.0);
    for (auto _ : state) benchmark::DoNotOptimize(programs::rich_document::f_pg_rich_document_structure(document, arguments()));
    state.counters["peak_MB"] = statusMegabytes("VmHWM:");
    // Slabs the checks took beyond those the thread held before: what the check itself held at most.
    const programs::detail::SlabCounts after = programs::detail::slabCountsOfThisThread();
    const auto footprint = [](const programs::detail::SlabCounts& c) { return c.slabs + c.spares + c.reserve; };
    state.counters["grown_MB"] = (static_cast<double>(footprint(after)) - static_cast<double>(footprint(slabs))) *
                                 static_cast<double>(programs::detail::kSlabBytes) / (1024.0 * 1024.0);
    setSize(state, document);
}

BENCHMARK(BM_SpellingCanonical)->Arg(1024)->Arg(10 * 1024)->Arg(100 * 1024)->Arg(1024 * 1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SpellingExpand)->Arg(1024)->Arg(10 * 1024)->Arg(100 * 1024)->Arg(1024 * 1024)->Unit(benchmark::kMicrosecond);
// Each run writes 128 MiB beforehand; fixed counts keep the small sizes from running long.
BENCHMARK(BM_SpellingCanonicalCold)->Arg(10 * 1024)->Iterations(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SpellingCanonicalCold)->Arg(100 * 1024)->Iterations(60)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SpellingCanonicalCold)->Arg(1024 * 1024)->Iterations(15)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SpellingExpandCold)->Arg(10 * 1024)->Iterations(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SpellingExpandCold)->Arg(100 * 1024)->Iterations(60)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SpellingExpandCold)->Arg(1024 * 1024)->Iterations(15)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SpellingBesideLive)->Arg(0)->Arg(1)->Arg(8)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StructureCheck)->Arg(1024)->Arg(10 * 1024)->Arg(100 * 1024)->Arg(1024 * 1024)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
