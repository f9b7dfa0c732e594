// The spelling program and the structure check on notes of about 1, 10 and 100 KiB of CBOR.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

#include "programs/rich_document/spelling.hpp"
#include "programs/rich_document/structure.hpp"
#include "programs/runtime/node.hpp"
#include "velto_present/documents/documents.hpp"

namespace {

using programs::Value;

const char* kUnit = R"(
    { block :paragraph, content [ "Some plain text of a note, ", { kind :text, text "bold", format { weight 700 } }, " and more." ] }
    { block :list, children [ "first item", [ "second ", { kind :text, text "item" } ], { block :list-item, content [ "third" ], style -> @styles.s } ] }
    { block :table, name [ "T" ], children [ { block :table-row, children [ { block :table-header, scope :column, content [ "h" ] }, "cell" ] } ] }
)";

Value noteOf(int units) {
    std::string content;
    for (int i = 0; i < units; ++i) content += kUnit;
    const std::string text = "%velto 0 note/body/v0\n\nnote {\n  conforms -> @vocab/rich-document/v0\n  title \"Note\"\n"
                             "  status :draft\n  at 2026-10-04\n  locale { language \"en\", direction :ltr }\n"
                             "  flow :reflowable\n  defaults { size pt 12 }\n"
                             "  content [" + content + "]\n}\n";
    const Value root = present::parseText(text);
    return root.items().at(1).items().at(0).items().at(1);
}

// A note whose :content repeats the unit until its CBOR is about `bytes` long.
Value note(std::size_t bytes) {
    const double one = static_cast<double>(present::encodeCbor(noteOf(1)).size());
    const double two = static_cast<double>(present::encodeCbor(noteOf(2)).size());
    const double perUnit = two - one;
    const int units = std::max(1, static_cast<int>((static_cast<double>(bytes) - (one - perUnit)) / perUnit + 0.5));
    return noteOf(units);
}

const Value& arguments() {
    static const Value args =
        programs::node::map({programs::node::pair(programs::node::text("tables"), present::richDocumentTables())});
    return args;
}

void setSize(benchmark::State& state, const Value& document) {
    state.counters["bytes"] = static_cast<double>(present::encodeCbor(document).size());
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

void BM_StructureCheck(benchmark::State& state) {
    const Value document = note(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(programs::rich_document::f_pg_rich_document_structure(document, arguments()));
    setSize(state, document);
}

BENCHMARK(BM_SpellingCanonical)->Arg(1024)->Arg(10 * 1024)->Arg(100 * 1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SpellingExpand)->Arg(1024)->Arg(10 * 1024)->Arg(100 * 1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StructureCheck)->Arg(1024)->Arg(10 * 1024)->Arg(100 * 1024)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
