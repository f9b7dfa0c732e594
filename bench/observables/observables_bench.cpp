// The observable model's build with its contents and geometry reads on notes of about 1, 10 and
// 100 KiB of CBOR (the structure check beside it), adjacent formatted runs, and the bounds.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

#include "programs/rich_document/observables.hpp"
#include "programs/rich_document/resolution.hpp"
#include "programs/rich_document/structure.hpp"
#include "programs/runtime/node.hpp"
#include "velto_present/documents/documents.hpp"

namespace {

using programs::Value;
using namespace programs::rich_document;

// The structure benchmark's unit with a section; one contents block over all sections leads the note.
const char* kUnit = R"(
    { block :paragraph, content [ "Some plain text of a note, ", { kind :text, text "bold", format { weight 700 } }, " and more." ] }
    { block :list, children [ "first item", [ "second ", { kind :text, text "item" } ], { block :list-item, content [ "third" ], style -> @styles.s } ] }
    { block :table, name [ "T" ], children [ { block :table-row, children [ { block :table-header, scope :column, content [ "h" ] }, "cell" ] } ] }
    { block :section, name [ "Part" ], children [ { block :paragraph, content [ "in a section" ] } ] }
)";

// The content goes in after the contents block, so a unit that holds a section gives that block
// something to list. The header defines the style s because the unit's list item refers to
// @styles.s. The chain of positions at the end walks from the parsed root down to the note's own
// value, and a header laid out differently could move it.
Value noteOf(int units, const std::string& content) {
    std::string body;
    for (int i = 0; i < units; ++i) body += content;
    const std::string text = "%velto 0 note/body/v0\n\nnote {\n  conforms -> @vocab/rich-document/v0\n  title \"Note\"\n"
                             "  status :draft\n  at 2026-10-04\n  locale { language \"en\", direction :ltr }\n"
                             "  flow :reflowable\n  defaults { size pt 12 }\n"
                             "  styles { s { doc \"s\", applies-to :block, properties { align :start } } }\n"
                             "  content [ { block :contents, over :sections }\n" + body + "]\n}\n";
    const Value root = present::parseText(text);
    return root.items().at(1).items().at(0).items().at(1);
}

// A note whose :content repeats the unit until its CBOR is about `bytes` long.
Value note(std::size_t bytes) {
    // Two sample notes separate the fixed cost from the cost of a unit. If one unit encodes to 700
    // bytes and two to 1000, a unit costs 300 and the header 400.
    const double one = static_cast<double>(present::encodeCbor(noteOf(1, kUnit)).size());
    const double two = static_cast<double>(present::encodeCbor(noteOf(2, kUnit)).size());
    const double perUnit = two - one;
    // The header's share is taken off the target first, and adding 0.5 before the cast rounds to
    // the nearest unit. With the sizes above, 10240 bytes give 9840 / 300 + 0.5 = 33.3, so 33
    // units. The floor of one keeps a target smaller than the header from giving an empty or
    // negative count.
    const int units = std::max(1, static_cast<int>((static_cast<double>(bytes) - (one - perUnit)) / perUnit + 0.5));
    return noteOf(units, kUnit);
}

// Built on the first call and kept for the whole run, so later calls inside the timed loops cost
// only the return of a reference.
const Value& arguments() {
    static const Value args =
        programs::node::map({programs::node::pair(programs::node::text("tables"), present::richDocumentTables())});
    return args;
}

// Reports the size really encoded, because the benchmark's argument is only a target. It encodes
// the note again, so it has to be called after the timed loop.
void setSize(benchmark::State& state, const Value& document) {
    state.counters["bytes"] = static_cast<double>(present::encodeCbor(document).size());
}

// What drawing a note asks for: the build, every contents block's entries, every table's geometry.
void BM_ObservablesBuildAndRead(benchmark::State& state) {
    const Value document = note(static_cast<std::size_t>(state.range(0)));
    // The selection is worked out once here, so the timing covers the build and the reads but not
    // this step.
    const Value selected = f_rr_selected(document);
    for (auto _ : state) {
        // The state is built anew in each round, so no round starts from what the reads of an
        // earlier one left in it.
        ObservablesState s = f_ck_build(document, arguments(), selected);
        for (std::size_t i = 0; i < s.blocks.size(); ++i) {
            // A contents block is addressed by its index in s.blocks, whereas s.tables already
            // holds the numbers that the geometry call takes.
            if (s.blocks[i].kind == "contents") benchmark::DoNotOptimize(f_ck_entries(s, static_cast<std::int64_t>(i)));
        }
        for (std::int64_t t : s.tables) benchmark::DoNotOptimize(f_ck_geometry(s, t));
        benchmark::DoNotOptimize(s.blocks.size());
    }
    setSize(state, document);
}

void BM_StructureCheck(benchmark::State& state) {
    const Value document = note(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(f_pg_rich_document_structure(document, arguments()));
    setSize(state, document);
}

// Adjacent map runs of one format: every neighbour is compared on every property row.
void BM_AdjacentFormattedRuns(benchmark::State& state) {
    std::string runs;
    // Each run brings its own trailing comma, so the finished list ends in a comma before its
    // closing bracket.
    for (int i = 0; i < state.range(0); ++i) runs += R"({ kind :text, text "w ", format { weight 700, size pt 11 } }, )";
    const Value document = noteOf(1, "{ block :paragraph, content [ " + runs + " ] }");
    for (auto _ : state) benchmark::DoNotOptimize(f_ck_build(document, arguments(), Value::list()).runs.size());
}

// Tag 4 is CBOR's decimal fraction, a pair of exponent and mantissa, so this is 7 times ten to the
// given power: "2" would mean 700. The exponent stays a string of digits until node::integer takes
// it.
Value decimal(const std::string& exponent) {
    using namespace programs::node;
    return tagged("4", seq({integer(std::string_view(exponent)), integer(std::string_view("7"))}));
}

// A length at exponent 10^9: compared exactly, converted never.
void BM_HugeExponent(benchmark::State& state) {
    using namespace programs::node;
    // The two lengths share unit and mantissa and differ by one in the exponent alone. Writing
    // either number out would take about a billion digits, so a comparison that expanded them
    // would show up at once.
    const Value length = tagged("70101", seq({seq({tagged("70100", text("pt"))}), decimal("1000000000")}));
    const Value other = tagged("70101", seq({seq({tagged("70100", text("pt"))}), decimal("999999999")}));
    // The conversion needs a state to work with, and an empty document is enough for that. It is
    // built once, outside the timing.
    ObservablesState s = f_ck_build(map({}), arguments(), Value::list());
    for (auto _ : state) {
        benchmark::DoNotOptimize(f_ck_equal(length, other));
        benchmark::DoNotOptimize(f_ck_same(length, other));
        benchmark::DoNotOptimize(f_ck_convert(s, length, std::nullopt, std::nullopt));
    }
}

// A cell spanning 10^12 rows and columns.
void BM_HugeSpan(benchmark::State& state) {
    // The first cell claims 10^12 columns by 10^12 rows in a table of two short rows, so a
    // geometry that visited each covered position would not finish.
    const Value document = noteOf(1, R"({ block :table, children [ { block :table-row, children [
        { block :table-cell, span { columns 1000000000000, rows 1000000000000 }, content [ "A" ] }, "B" ] },
        { block :table-row, children [ { block :table-cell, span { rows 1000000000000 }, content [ "C" ] } ] } ] })");
    ObservablesState s = f_ck_build(document, arguments(), Value::list());
    // Every round asks the same state for the note's one table, so the build is not part of this
    // time.
    for (auto _ : state) benchmark::DoNotOptimize(f_ck_geometry(s, s.tables.at(0)));
}

// The arguments here are target sizes in bytes for note(). The adjacent runs below take a number
// of runs instead, and the last two have fixed inputs and need no argument.
BENCHMARK(BM_ObservablesBuildAndRead)->Arg(1024)->Arg(10 * 1024)->Arg(100 * 1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StructureCheck)->Arg(1024)->Arg(10 * 1024)->Arg(100 * 1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AdjacentFormattedRuns)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HugeExponent)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HugeSpan)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
