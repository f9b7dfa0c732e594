// The layout check group beside the structure check on notes of about 1, 10 and 100 KiB of CBOR,
// on a note of many spanned tables, and on one table with a span of 10^12.

#include <benchmark/benchmark.h>

#include <string>

#include "programs/rich_document/checks.hpp"
#include "programs/rich_document/structure.hpp"

#include "../support/rich_notes.hpp"

namespace {

using bench_support::builtinArguments;
using bench_support::note;
using bench_support::noteOf;
using bench_support::setSize;
using programs::Value;

// The note is built once, before the loop, so its making is not timed. builtinArguments() is
// called inside the loop, so whatever it costs counts in every iteration.
void BM_LayoutGroup(benchmark::State& state) {
    const Value document = note(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(programs::rich_document::f_pg_rich_document_layout(document, builtinArguments()));
    setSize(state, document);
}

// Takes the same sizes and the same note() documents as BM_LayoutGroup, so at each size the two
// rows differ only in the check they call.
void BM_StructureCheckBeside(benchmark::State& state) {
    const Value document = note(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(programs::rich_document::f_pg_rich_document_structure(document, builtinArguments()));
    }
    setSize(state, document);
}

// A 20 x 20 table whose every fifth cell spans two rows and two columns.
std::string spannedTable() {
    std::string rows;
    for (int r = 0; r < 20; ++r) {
        rows += "{ block :table-row, children [ ";
        for (int c = 0; c < 20; ++c) {
            // Since 20 is a multiple of 5, the test comes down to c % 5 == 0: columns 0, 5, 10 and
            // 15 of each row, 80 spanning cells of 400. In the last row the spans ask for one row
            // more than the table lists.
            rows += (r * 20 + c) % 5 == 0 ? "{ block :table-cell, span { rows 2, columns 2 }, content [ \"x\" ] }, "
                                          : "{ block :table-cell, content [ \"x\" ] }, ";
        }
        rows += "] }\n";
    }
    return "{ block :table, name [ \"T\" ], children [ " + rows + "] }\n";
}

void BM_LayoutTables(benchmark::State& state) {
    // Static, because the library may call this function several times while it settles the
    // iteration count; the text is built on the first call only.
    static const std::string table = spannedTable();
    const Value document = noteOf(100, table.c_str());
    for (auto _ : state) benchmark::DoNotOptimize(programs::rich_document::f_pg_rich_document_layout(document, builtinArguments()));
    setSize(state, document);
}

// The span covers 10^12 x 10^12 = 10^24 cells, more than a 64-bit integer can count, while the
// table lists just two. Work done per covered cell would never finish, so this row shows whether
// the cost follows the cells written.
void BM_LayoutHugeSpan(benchmark::State& state) {
    const Value document = noteOf(1, R"({ block :table, name [ "T" ], children [
      { block :table-row, children [ { block :table-cell, span { rows 1000000000000, columns 1000000000000 }, content [ ] } ] }
      { block :table-row, children [ { block :table-cell, content [ ] } ] } ] })");
    for (auto _ : state) benchmark::DoNotOptimize(programs::rich_document::f_pg_rich_document_layout(document, builtinArguments()));
}

BENCHMARK(BM_LayoutGroup)->Arg(1024)->Arg(10 * 1024)->Arg(100 * 1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StructureCheckBeside)->Arg(1024)->Arg(10 * 1024)->Arg(100 * 1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LayoutTables)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayoutHugeSpan)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
