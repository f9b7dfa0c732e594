// The observables program on note bodies of about 1, 10 and 100 KiB of Velto text: sections of
// paragraphs with formatted runs, links, note references and a table, under the built-in
// contract's tables, as the host's service asks. Both through the entry with the request in
// program form, and through the runtime's run, which copies the request in and the answer out.

#include <benchmark/benchmark.h>

#include <string>

#include "programs/render/rich_document_observables.hpp"
#include "programs/rich_document/observables.hpp"
#include "programs/rich_document/resolution.hpp"
#include "programs/runtime/node.hpp"
#include "velto_present/documents/documents.hpp"

namespace {

using programs::Value;

std::string section(int i) {
    const std::string n = std::to_string(i);
    return R"(    { block :section, name [ "Part )" + n + R"(" ], numbering -> @numbering.h, children [
      { block :paragraph, content [ "Some text of part )" + n + R"( with  spaces, ", { kind :text, text "bold words", format { weight 700 } }, " and a link ", { kind :link, to "https://example.test/)" + n + R"(", content [ "here" ] }, ", then a note", { kind :note, to -> @notes.n )" + "}" + R"(, "." ] },
      { block :paragraph, format { space-before pt 6, indent-start mm 4.5 }, content [ "A second paragraph that runs on for a while to make the note longer, with ", { kind :text, text "italic", format { slant :italic, size em 1.1 } }, " words." ] },
      { block :table, children [ { block :table-row, children [ { block :table-header, content [ "Key" ] }, { block :table-header, content [ "Value" ] } ] },
        { block :table-row, children [ { block :table-cell, content [ "k)" + n + R"(" ] }, { block :table-cell, content [ "v" ] } ] } ] } ] },
)";
}

// A note of at least `kib` KiB of text.
Value note(int kib) {
    std::string content;
    for (int i = 0; content.size() < static_cast<std::size_t>(kib) * 1024; ++i) content += section(i);
    const std::string text = "%velto 0 note/body/v0\n\nnote {\n  conforms -> @vocab/rich-document/v0\n  title \"Bench\"\n"
                             "  defaults { family :sans, size pt 12, line-height em 1.4 }\n"
                             "  numbering { h { doc \"h\", levels 2 } }\n  content [\n" + content +
                             "  ]\n  notes { n { doc \"n\", children [ { block :paragraph, content [ \"The note.\" ] } ] } }\n}\n";
    const Value root = present::parseText(text);
    return root.items().at(1).items().at(0).items().at(1);
}

Value request(int kib) {
    using namespace programs::node;
    const Value context = map({pair(text("tables"), present::richDocumentTables()), pair(text("documents"), seq({}))});
    return Value::list({Value::text("observables"), note(kib), context});
}

void BM_Observables(benchmark::State& state) {
    const Value r = request(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(programs::render::rich_document_observables::f_rich_document_observables(r));
}

// The builder's part alone, for the split between building and projecting.
void BM_ObservablesBuildOnly(benchmark::State& state) {
    const Value r = request(static_cast<int>(state.range(0)));
    const Value& doc = r.items()[1];
    const Value& context = r.items()[2];
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            programs::rich_document::f_ck_build(doc, context, programs::rich_document::f_rr_selected(doc)).blocks.size());
    }
}

void BM_ObservablesRun(benchmark::State& state) {
    const Value r = request(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(programs::render::rich_document_observables::run(r));
}

}  // namespace

BENCHMARK(BM_Observables)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ObservablesBuildOnly)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ObservablesRun)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
