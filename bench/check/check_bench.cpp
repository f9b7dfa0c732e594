// The whole rich-document check and the collection's dispatcher (built-in tables, prose lect) on
// notes of about 1, 10 and 100 KiB, with each group on its own for its share.

#include <benchmark/benchmark.h>

#include "programs/rich_document/checks.hpp"
#include "programs/rich_document/structure.hpp"
#include "programs/runtime/node.hpp"
#include "programs/vocabulary/vocabulary.hpp"

#include "../support/rich_notes.hpp"

namespace {

using bench_support::note;
using bench_support::setSize;
using programs::Value;
namespace node = programs::node;

// The context the host's merge check sends: name, document, documents, tables and the lect.
Value mergeContext(const Value& block) {
    return node::map({node::pair(node::text("name"), node::text("document")),
                      node::pair(node::text("document"), node::map({node::pair(node::text("document"), block)})),
                      node::pair(node::text("documents"), node::seq({})),
                      node::pair(node::text("tables"), present::richDocumentTables()),
                      node::pair(node::text("lect"), present::proseLect())});
}

void BM_RichDocumentCheck(benchmark::State& state) {
    const Value document = note(static_cast<std::size_t>(state.range(0)));
    const Value context = mergeContext(document);
    for (auto _ : state) benchmark::DoNotOptimize(programs::rich_document::f_pg_rich_document(document, context));
    setSize(state, document);
}

void BM_Dispatcher(benchmark::State& state) {
    const Value document = note(static_cast<std::size_t>(state.range(0)));
    const Value request = Value::list({Value::text("@vocab/rich-document/v0"), document, mergeContext(document)});
    for (auto _ : state) benchmark::DoNotOptimize(programs::vocabulary::f_vocabulary_programs(request));
    setSize(state, document);
}

using Group = Value (*)(const Value&, const Value&);

template <Group group>
void BM_Group(benchmark::State& state) {
    const Value document = note(static_cast<std::size_t>(state.range(0)));
    const Value context = mergeContext(document);
    for (auto _ : state) benchmark::DoNotOptimize(group(document, context));
    setSize(state, document);
}

#define CHECK_SIZES ->Arg(1024)->Arg(10 * 1024)->Arg(100 * 1024)->Unit(benchmark::kMicrosecond)
BENCHMARK(BM_RichDocumentCheck) CHECK_SIZES;
BENCHMARK(BM_Dispatcher) CHECK_SIZES;
BENCHMARK(BM_Group<programs::rich_document::f_pg_rich_document_structure>)->Name("BM_GroupStructure") CHECK_SIZES;
BENCHMARK(BM_Group<programs::rich_document::f_pg_rich_document_styles>)->Name("BM_GroupStyles") CHECK_SIZES;
BENCHMARK(BM_Group<programs::rich_document::f_pg_rich_document_layout>)->Name("BM_GroupLayout") CHECK_SIZES;
BENCHMARK(BM_Group<programs::rich_document::f_pg_rich_document_references>)->Name("BM_GroupReferences") CHECK_SIZES;
BENCHMARK(BM_Group<programs::rich_document::f_pg_rich_document_resolution>)->Name("BM_GroupResolution") CHECK_SIZES;
BENCHMARK(BM_Group<programs::rich_document::f_pg_rich_document_lect>)->Name("BM_GroupLect") CHECK_SIZES;

}  // namespace

BENCHMARK_MAIN();
