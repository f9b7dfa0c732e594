// The whole rich-document check and the collection's dispatcher (built-in tables, prose lect) on
// notes of about 1, 10, 100 KiB and 1 MiB, with each group on its own for its share; the check of
// notes whose every paragraph carries an identifier, as a long paste leaves them, and of 1,000 and
// 10,000 plain paragraphs as the editor holds them, with the contract validation's decode(encode)
// of those, and in a note that claims the prose lect as the app's notes do; the check of those
// notes decoded from their stored bytes, as the app opens them; the check of one plain paragraph
// is the anchor.

#include <algorithm>
#include <string>

#include <benchmark/benchmark.h>

#include "programs/codec/recode.hpp"
#include "programs/contract/contract.hpp"
#include "programs/contract/validate.hpp"
#include "programs/rich_document/checks.hpp"
#include "programs/rich_document/spelling.hpp"
#include "programs/rich_document/structure.hpp"
#include "programs/runtime/exchange.hpp"
#include "programs/runtime/node.hpp"
#include "programs/vocabulary/vocabulary.hpp"

#include "velto_present/check/check.hpp"
#include "velto_present/documents/documents.hpp"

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

// The anchor: the same whole check of a note of one plain paragraph.
void BM_RichDocumentCheckOneParagraph(benchmark::State& state) {
    const Value document = bench_support::noteOf(1, R"({ block :paragraph, content [ "Some plain text of a note." ] })");
    const Value context = mergeContext(document);
    for (auto _ : state) benchmark::DoNotOptimize(programs::rich_document::f_pg_rich_document(document, context));
    setSize(state, document);
}

constexpr const char* kParagraph = R"(
{ block :paragraph, content [ "Paragraph holds a sentence of ordinary length, enough to wrap once." ] })";

// The check an edit's gate runs on a note of plain paragraphs as the editor holds it, at 1,000
// and 10,000 paragraphs (the one-paragraph note above is its anchor).
void BM_RichDocumentCheckParagraphs(benchmark::State& state) {
    const Value document = programs::rich_document::f_rs_canonical(
        bench_support::noteOf(static_cast<int>(state.range(0)), kParagraph),
        0);
    const Value context = mergeContext(document);
    for (auto _ : state) benchmark::DoNotOptimize(programs::rich_document::f_pg_rich_document(document, context));
    setSize(state, document);
}

// The same paragraphs in a note that claims the prose lect, as every note the app makes does: the
// gate's check then runs the lect's rows over the note (the unclaiming row above is its anchor).
void BM_RichDocumentCheckClaimingParagraphs(benchmark::State& state) {
    const Value document = programs::rich_document::f_rs_canonical(
        bench_support::noteOf(static_cast<int>(state.range(0)), kParagraph,
                              "  targets [ external -> @lect/rich-document/prose/v0 ]\n"),
        0);
    const Value context = mergeContext(document);
    for (auto _ : state) benchmark::DoNotOptimize(programs::rich_document::f_pg_rich_document(document, context));
    setSize(state, document);
}

// The same check of the same paragraphs, each under an identifier annotation of its own (as pasted
// lines are): beside the plain row above, same sizes.
void BM_RichDocumentCheckIdentifiedParagraphs(benchmark::State& state) {
    std::string paragraphs;
    for (int i = 0; i < state.range(0); ++i) paragraphs += "\n@p" + std::to_string(i) + " " + (kParagraph + 1);
    const Value document = programs::rich_document::f_rs_canonical(bench_support::noteOf(1, paragraphs.c_str()), 0);
    const Value context = mergeContext(document);
    for (auto _ : state) benchmark::DoNotOptimize(programs::rich_document::f_pg_rich_document(document, context));
    setSize(state, document);
}

// Paragraphs of texts of their own, plain or each under an identifier, as the edit gate holds
// them after a paste of lines.
Value paragraphsNote(int count, bool identified) {
    std::string paragraphs;
    for (int i = 0; i < count; ++i) {
        paragraphs += identified ? "\n@p" + std::to_string(i) : std::string("\n");
        paragraphs += " { block :paragraph, content [ \"Line " + std::to_string(i) +
                      " holds a sentence of ordinary length, enough to wrap once.\" ] }";
    }
    return programs::rich_document::f_rs_canonical(bench_support::noteOf(1, paragraphs.c_str()), 0);
}

// The whole check of those notes as the app holds them: decoded from their stored bytes, then in
// the canonical spelling as the edit gate puts them (the plain one the anchor, same sizes).
template <bool identified>
void BM_RichDocumentCheckDecodedParagraphs(benchmark::State& state) {
    const Value stored = paragraphsNote(static_cast<int>(state.range(0)), identified);
    const Value document =
        programs::rich_document::f_rs_canonical(present::decodeCbor(present::encodeCbor(stored)), 0);
    const Value context = mergeContext(document);
    for (auto _ : state) benchmark::DoNotOptimize(programs::rich_document::f_pg_rich_document(document, context));
    setSize(state, document);
}

// The edit gate's contract validation of those notes, the plain one the anchor.
template <bool identified>
void BM_ValidateParagraphs(benchmark::State& state) {
    static const Value prepared = programs::contract::f_vv_prepare(present::detail::contractShape());
    const Value document = paragraphsNote(static_cast<int>(state.range(0)), identified);
    for (auto _ : state) benchmark::DoNotOptimize(programs::contract::f_vocabulary_validate_prepared(prepared, document));
    setSize(state, document);
}

// The contract validation's decode(encode) of a note of plain paragraphs, sharing what it keeps,
// beside the walk that records each container (the anchor, same note, same run).
using Recode = Value (*)(const Value&);

template <Recode recode>
void BM_Recode(benchmark::State& state) {
    const Value document =
        programs::rich_document::f_rs_canonical(bench_support::noteOf(static_cast<int>(state.range(0)), kParagraph), 0);
    for (auto _ : state) benchmark::DoNotOptimize(recode(document));
    setSize(state, document);
}

// The request as the host's check service sends it: the block and its root in the program's
// values, the tables and the prose lect as the service keeps them.
void BM_Dispatcher(benchmark::State& state) {
    const Value document = note(static_cast<std::size_t>(state.range(0)));
    programs::IdentityMap shared;
    const Value root = programs::r_import(node::map({node::pair(node::text("document"), document)}), shared);
    const Value block = programs::r_import(document, shared);
    const Value context = present::detail::nativeCheckContext(root, present::detail::checkProseLect());
    const Value request = Value::list({Value::text("@vocab/rich-document/v0"), block, context});
    for (auto _ : state) benchmark::DoNotOptimize(programs::vocabulary::f_vocabulary_programs(request));
    setSize(state, document);
}

// A note of about `bytes` whose paragraphs each carry an identifier of their own, as pasted lines
// do: the check claims every one of them.
Value identifiedNote(std::size_t bytes) {
    const auto unit = [](std::size_t i) {
        return "@p" + std::to_string(i) + R"( { block :paragraph, content [ "Some plain text of a pasted line." ] })";
    };
    const auto noteOf = [&](std::size_t units) {
        std::string content;
        for (std::size_t i = 0; i < units; ++i) content += unit(i) + "\n";
        const std::string text = "%velto 0 note/body/v0\n\nnote {\n  conforms -> @vocab/rich-document/v0\n  title \"Note\"\n"
                                 "  status :draft\n  at 2026-10-04\n  locale { language \"en\", direction :ltr }\n"
                                 "  flow :reflowable\n  defaults { size pt 12 }\n  content [" + content + "]\n}\n";
        return present::parseText(text).items().at(1).items().at(0).items().at(1);
    };
    const double one = static_cast<double>(present::encodeCbor(noteOf(1)).size());
    const double perUnit = static_cast<double>(present::encodeCbor(noteOf(101)).size()) / 101.0;
    return noteOf(std::max<std::size_t>(1, static_cast<std::size_t>((static_cast<double>(bytes) - one) / perUnit + 1.5)));
}

void BM_RichDocumentCheckIdentified(benchmark::State& state) {
    const Value document = identifiedNote(static_cast<std::size_t>(state.range(0)));
    const Value context = mergeContext(document);
    for (auto _ : state) benchmark::DoNotOptimize(programs::rich_document::f_pg_rich_document(document, context));
    setSize(state, document);
}

void BM_GroupStructureIdentified(benchmark::State& state) {
    const Value document = identifiedNote(static_cast<std::size_t>(state.range(0)));
    const Value context = mergeContext(document);
    for (auto _ : state) {
        benchmark::DoNotOptimize(programs::rich_document::f_pg_rich_document_structure(document, context));
    }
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

// The lect group on notes that claim the prose lect, so its rows run (the notes above claim no
// lect and the group stops at the claim); beside it the same group listing every place.
template <Group group>
void BM_GroupLectClaimed(benchmark::State& state) {
    const Value document = note(static_cast<std::size_t>(state.range(0)), bench_support::kNoteUnit,
                                "  targets [ external -> @lect/rich-document/prose/v0 ]\n");
    const Value context = mergeContext(document);
    for (auto _ : state) benchmark::DoNotOptimize(group(document, context));
    setSize(state, document);
}

// The edit gate's rewrites of a note in the long spelling, beside the plain copying walks they
// stand for (the anchor, same note, same run).
using Rewrite = Value (*)(const Value&, std::int64_t);

template <Rewrite rewrite>
void BM_Spelling(benchmark::State& state) {
    const Value document = programs::rich_document::f_rs_expand_reference(note(static_cast<std::size_t>(state.range(0))), 0);
    for (auto _ : state) benchmark::DoNotOptimize(rewrite(document, 0));
    setSize(state, document);
}

#define CHECK_SIZES ->Arg(1024)->Arg(10 * 1024)->Arg(100 * 1024)->Unit(benchmark::kMicrosecond)
BENCHMARK(BM_RichDocumentCheckOneParagraph)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RichDocumentCheck) CHECK_SIZES->Arg(1024 * 1024);
BENCHMARK(BM_RichDocumentCheckParagraphs)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RichDocumentCheckClaimingParagraphs)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RichDocumentCheckIdentifiedParagraphs)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RichDocumentCheckDecodedParagraphs<false>)
    ->Name("BM_RichDocumentCheckDecodedParagraphs")->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RichDocumentCheckDecodedParagraphs<true>)
    ->Name("BM_RichDocumentCheckDecodedIdentifiedParagraphs")->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ValidateParagraphs<false>)->Name("BM_ValidateParagraphs")->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ValidateParagraphs<true>)->Name("BM_ValidateIdentifiedParagraphs")->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Recode<programs::decoder::f_recode_shared>)
    ->Name("BM_RecodeShared")->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Recode<programs::decoder::detail::recodeSharedByRecords>)
    ->Name("BM_RecodeSharedByRecords")->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Dispatcher) CHECK_SIZES;
BENCHMARK(BM_Group<programs::rich_document::f_pg_rich_document_structure>)->Name("BM_GroupStructure") CHECK_SIZES->Arg(1024 * 1024);
BENCHMARK(BM_Group<programs::rich_document::f_pg_rich_document_styles>)->Name("BM_GroupStyles") CHECK_SIZES->Arg(1024 * 1024);
BENCHMARK(BM_Group<programs::rich_document::f_pg_rich_document_layout>)->Name("BM_GroupLayout") CHECK_SIZES->Arg(1024 * 1024);
BENCHMARK(BM_Group<programs::rich_document::f_pg_rich_document_references>)->Name("BM_GroupReferences") CHECK_SIZES->Arg(1024 * 1024);
BENCHMARK(BM_Group<programs::rich_document::f_pg_rich_document_resolution>)->Name("BM_GroupResolution") CHECK_SIZES->Arg(1024 * 1024);
BENCHMARK(BM_Group<programs::rich_document::f_pg_rich_document_lect>)->Name("BM_GroupLect") CHECK_SIZES->Arg(1024 * 1024);
BENCHMARK(BM_GroupLectClaimed<programs::rich_document::f_pg_rich_document_lect>)->Name("BM_GroupLectClaimed") CHECK_SIZES->Arg(1024 * 1024);
BENCHMARK(BM_GroupLectClaimed<programs::rich_document::f_pg_rich_document_lect_every_place>)
    ->Name("BM_GroupLectClaimedEveryPlace") CHECK_SIZES;
BENCHMARK(BM_Spelling<programs::rich_document::f_rs_canonical>)->Name("BM_Canonical") CHECK_SIZES;
BENCHMARK(BM_Spelling<programs::rich_document::f_rs_canonical_reference>)->Name("BM_CanonicalByCopyingWalk") CHECK_SIZES;
BENCHMARK(BM_Spelling<programs::rich_document::f_rs_expand>)->Name("BM_Expand") CHECK_SIZES;
BENCHMARK(BM_Spelling<programs::rich_document::f_rs_expand_reference>)->Name("BM_ExpandByCopyingWalk") CHECK_SIZES;
BENCHMARK(BM_RichDocumentCheckIdentified) CHECK_SIZES->Arg(1024 * 1024);
BENCHMARK(BM_GroupStructureIdentified) CHECK_SIZES->Arg(1024 * 1024);

}  // namespace

BENCHMARK_MAIN();
