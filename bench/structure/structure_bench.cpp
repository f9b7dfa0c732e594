// The spelling program and the structure check on notes of about 1, 10, 100 KiB and 1 MiB of CBOR.

#include <benchmark/benchmark.h>

#include "programs/rich_document/spelling.hpp"
#include "programs/rich_document/structure.hpp"
#include "programs/runtime/node.hpp"
#include "velto_present/documents/documents.hpp"

#include "../support/rich_notes.hpp"

namespace {

using programs::Value;

using bench_support::note;
using bench_support::setSize;

const Value& arguments() { return bench_support::builtinArguments(); }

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

void BM_StructureCheck(benchmark::State& state) {
    const Value document = note(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(programs::rich_document::f_pg_rich_document_structure(document, arguments()));
    setSize(state, document);
}

BENCHMARK(BM_SpellingCanonical)->Arg(1024)->Arg(10 * 1024)->Arg(100 * 1024)->Arg(1024 * 1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SpellingExpand)->Arg(1024)->Arg(10 * 1024)->Arg(100 * 1024)->Arg(1024 * 1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StructureCheck)->Arg(1024)->Arg(10 * 1024)->Arg(100 * 1024)->Arg(1024 * 1024)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
