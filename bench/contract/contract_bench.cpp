// Validation of documents from 10 KiB to 1 MiB against a contract of about 150 definitions:
// a tagged union of block kinds (any-of over bare references, so the exclusion summaries
// carry the dispatch), with bounds, forms, numbers, uniqueness and names; then notes of 100 to
// 10,000 paragraphs against the editor's rich-document contract. Each beside its anchors: the
// canonical copy that every validation starts with, and a walk of the same value with no rules.

#include <benchmark/benchmark.h>

#include <string>
#include <utility>

#include "programs/codec/codec.hpp"
#include "programs/contract/contract.hpp"
#include "programs/contract/validate.hpp"
#include "programs/codec/recode.hpp"
#include "programs/rich_document/spelling.hpp"
#include "programs/runtime/node.hpp"
#include "velto_present/documents/documents.hpp"
#include "../editor/bench_notes.hpp"

namespace {

using namespace programs;

// One definition for each kind and each helper, plus the union over the kinds, gives 120 + 30 + 1
// = 151 definitions.
constexpr int kBlockKinds = 120;
constexpr int kHelpers = 30;

Value T(std::string_view s) { return node::text(s); }
Value I(long long v) { return node::integer(std::to_string(v)); }
// Wraps the text in tag 70100, so Sym("text") and T("text") are different values. The contract
// uses the first for type and form names and the second for keys, references and enum members.
Value Sym(std::string_view s) { return node::tagged("70100", T(s)); }
// Keeps the entries in the order given and does not sort them. BM_ValidateKeyOrdered relies on
// this: its documents differ from BM_Validate's only in key order.
Value Map(std::vector<std::pair<std::string, Value>> entries) {
    List pairs;
    for (auto& [k, v] : entries) pairs.push_back(node::pair(T(k), std::move(v)));
    return node::map(std::move(pairs));
}
Value Seq(List items) { return node::seq(std::move(items)); }
std::string numbered(std::string_view stem, int i) {
    std::string s(stem);
    s += std::to_string(i);
    return s;
}

// Puts the helper text definitions first, then one closed map definition per block kind, then the
// union over them, and finally a root whose list of blocks refers to that union.
Value buildContract() {
    std::vector<std::pair<std::string, Value>> definitions;
    for (int h = 0; h < kHelpers; ++h)
        definitions.push_back({numbered("text", h), Map({{"type", Sym("text")}, {"max", I(200 + h)}})});
    List alternatives;
    // Each kind is told apart by an enum of its single name. The titles share the helpers by
    // remainder: block31 refers to text1, whose limit is 201, and every helper serves four kinds.
    for (int k = 0; k < kBlockKinds; ++k) {
        const std::string name = numbered("block", k);
        Value fields = Map({
            {"kind", Map({{"enum", Seq({T(name)})}})},
            {"id", Map({{"type", Sym("text")}, {"min", I(1)}, {"max", I(40)}})},
            {"title", Map({{"ref", T(numbered("text", k % kHelpers))}})},
            {"when", Map({{"type", Sym("text")}, {"form", Sym("date")}})},
            {"amount", Map({{"digits", I(12)}, {"places", I(2)}})},
            {"see", Map({{"names", Seq({Map({{"in", Seq({T("blocks")})}, {"by", T("id")}})})}})},
            {"tags", Map({{"type", Sym("seq")}, {"items", Map({{"type", Sym("text")}})}, {"unique-by", Seq({})}})},
        });
        // Only the kind and the id are required, but the map is closed, so a field added to
        // block() must be added to the fields here as well.
        definitions.push_back({name, Map({{"type", Sym("map")}, {"fields", std::move(fields)},
                                          {"required", Seq({T("kind"), T("id")})}, {"closed", node::boolean(true)}})});
        alternatives.push_back(Map({{"ref", T(name)}}));
    }
    // Added after the loop because the list of alternatives is complete only then, and it is moved
    // away here.
    definitions.push_back({"block", Map({{"any-of", Seq(std::move(alternatives))}})});
    Value root = Map({{"type", Sym("map")},
                      {"fields", Map({{"blocks", Map({{"type", Sym("seq")}, {"items", Map({{"ref", T("block")}})},
                                                      {"unique-by", Seq({T("id")})}})}})},
                      {"required", Seq({T("blocks")})}});
    return Map({{"root", std::move(root)}, {"definitions", Map(std::move(definitions))}});
}

// Makes the i-th block to fit the contract above. For i = 125 the kind is block5, the id b125, the
// reference b62, and the amount 1234625 with exponent -2, which is 12346.25. As i / 2 is never
// above i, the reference names a block already in the list, or block 0 itself. The id as third tag
// keeps the tags distinct from one another.
Value block(int i) {
    const int k = i % kBlockKinds;
    const std::string id = numbered("b", i);
    return Map({{"kind", T(numbered("block", k))},
                {"id", T(id)},
                {"title", T("A block title of moderate length")},
                {"when", T("2024-05-17")},
                {"amount", node::tagged("4", Seq({I(-2), I(1234500 + i)}))},
                {"see", T(numbered("b", i / 2))},
                {"tags", Seq({T("alpha"), T("beta"), T(id)})}});
}

// A document of about `bytes` encoded bytes; returns it with its exact size.
std::pair<Value, std::size_t> buildDocument(std::size_t bytes) {
    // Block 0 has the shortest names, so its encoded size is a lower bound for the others. With
    // the extra block after the rounded-down division, the document comes out somewhat larger than
    // asked for and is never empty.
    const std::size_t perBlock = encoder::f_encode(block(0)).asBytes().size();
    const int count = static_cast<int>(bytes / perBlock) + 1;
    List blocks;
    for (int i = 0; i < count; ++i) blocks.push_back(block(i));
    Value doc = Map({{"blocks", Seq(std::move(blocks))}});
    // Measured on the finished document and before it is moved into the result, because the
    // requested size is only approximate.
    const std::size_t size = encoder::f_encode(doc).asBytes().size();
    return {std::move(doc), size};
}

void BM_Validate(benchmark::State& state) {
    // The library calls this function several times, for each size and while it settles the
    // iteration count. The static keeps one prepared contract for all of these calls and leaves
    // its cost out of the timing; BM_Prepare measures that separately.
    static const Value prepared = contract::f_vv_prepare(buildContract());
    const auto [doc, size] = buildDocument(static_cast<std::size_t>(state.range(0)));
    std::size_t errors = 0;
    for (auto _ : state) {
        const Value result = contract::f_vocabulary_validate_prepared(prepared, doc);
        errors = result.items().size();
        benchmark::DoNotOptimize(errors);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
    // The linear fit uses the exact encoded size instead of the requested one, so the overshoot of
    // buildDocument does not skew it.
    state.SetComplexityN(static_cast<std::int64_t>(size));
    state.counters["errors"] = static_cast<double>(errors);
    state.counters["nodes"] = static_cast<double>(contract::f_vv_size(doc));
}
BENCHMARK(BM_Validate)->RangeMultiplier(10)->Arg(10 << 10)->Arg(100 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// The same documents with their maps already in key order, as a decoded note or the edit
// request's rewritten document comes: the canonical copy then only proves the order.
void BM_ValidateKeyOrdered(benchmark::State& state) {
    static const Value prepared = contract::f_vv_prepare(buildContract());
    const auto [built, size] = buildDocument(static_cast<std::size_t>(state.range(0)));
    // The round trip through the encoder and decoder puts the map keys in order, whereas block()
    // writes kind before id. It happens outside the loop, and the size from the first encoding
    // still holds, as reordering keys does not change the byte count.
    const Value doc = decoder::f_decode(encoder::f_encode(built));
    std::size_t errors = 0;
    for (auto _ : state) {
        const Value result = contract::f_vocabulary_validate_prepared(prepared, doc);
        errors = result.items().size();
        benchmark::DoNotOptimize(errors);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
    state.SetComplexityN(static_cast<std::int64_t>(size));
    state.counters["errors"] = static_cast<double>(errors);
    state.counters["nodes"] = static_cast<double>(contract::f_vv_size(doc));
}
BENCHMARK(BM_ValidateKeyOrdered)->RangeMultiplier(10)->Arg(10 << 10)->Arg(100 << 10)->Arg(1 << 20)
    ->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

// Anchors of both rows: the canonical copy alone, and a walk of every node with no rules.
void BM_RecodeShared(benchmark::State& state) {
    // Uses the same builder and sizes as BM_Validate, with maps not in key order, so its rows can
    // be set directly against that benchmark's.
    const auto [doc, size] = buildDocument(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(decoder::f_recode_shared(doc));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_RecodeShared)->RangeMultiplier(10)->Arg(10 << 10)->Arg(100 << 10)->Arg(1 << 20)
    ->Unit(benchmark::kMillisecond);

void BM_PlainWalk(benchmark::State& state) {
    const auto [doc, size] = buildDocument(static_cast<std::size_t>(state.range(0)));
    // This is the same call that gives the nodes counter in the validation rows, so dividing this
    // time by that counter gives the cost of a walk per node.
    for (auto _ : state) benchmark::DoNotOptimize(contract::f_vv_size(doc));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_PlainWalk)->RangeMultiplier(10)->Arg(10 << 10)->Arg(100 << 10)->Arg(1 << 20)
    ->Unit(benchmark::kMillisecond);

// A note of plain paragraphs as the editor benches write it, in the canonical spelling the edit
// program's gate validates.
Value noteOf(int paragraphs) {
    // The note is first written as source text, with a comma before each block but the first, and
    // then parsed.
    std::string blocks;
    for (int i = 0; i < paragraphs; ++i)
        blocks += std::string(i ? ", " : "") + "{ block :paragraph, content [ \"Paragraph " + std::to_string(i) +
                  " holds a sentence of ordinary length, enough to wrap once.\" ] }";
    std::string text = bench_notes::kHeader;
    // The header must contain the seven-letter word CONTENT, which is swapped for the list of
    // blocks. Without it, find returns npos and replace throws std::out_of_range.
    text.replace(text.find("CONTENT"), 7, "content [ " + blocks + " ]");
    // Steps down from the parsed root to the note itself: the second item, then its first entry,
    // then the value half of that pair. A change in the header's outer shape would need a new path
    // here.
    const Value note = present::parseText(text).items().at(1).items().at(0).items().at(1);
    return rich_document::f_rs_canonical(note, 0);
}

// Works like BM_Validate, but with the editor's own contract and a note as the document. The
// argument counts paragraphs, not bytes, so no byte rate is set and the nodes counter gives the
// scale.
void BM_ValidateNote(benchmark::State& state) {
    static const Value prepared = contract::f_vv_prepare(present::detail::contractShape());
    const Value note = noteOf(static_cast<int>(state.range(0)));
    std::size_t errors = 0;
    for (auto _ : state) {
        const Value result = contract::f_vocabulary_validate_prepared(prepared, note);
        errors = result.items().size();
        benchmark::DoNotOptimize(errors);
    }
    state.counters["errors"] = static_cast<double>(errors);
    state.counters["nodes"] = static_cast<double>(contract::f_vv_size(note));
}
// A multiplier of 10 over this range gives three rows: 100, 1,000 and 10,000 paragraphs. The two
// note benchmarks below use the same range, so their rows line up with these.
BENCHMARK(BM_ValidateNote)->RangeMultiplier(10)->Range(100, 10000)->Unit(benchmark::kMillisecond);

void BM_RecodeSharedNote(benchmark::State& state) {
    const Value note = noteOf(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(decoder::f_recode_shared(note));
}
BENCHMARK(BM_RecodeSharedNote)->RangeMultiplier(10)->Range(100, 10000)->Unit(benchmark::kMillisecond);

void BM_PlainWalkNote(benchmark::State& state) {
    const Value note = noteOf(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(contract::f_vv_size(note));
}
BENCHMARK(BM_PlainWalkNote)->RangeMultiplier(10)->Range(100, 10000)->Unit(benchmark::kMillisecond);

// The contract is built once outside the loop, so only its preparation is timed, the step that the
// validation benchmarks do once and keep in a static.
void BM_Prepare(benchmark::State& state) {
    const Value contract = buildContract();
    for (auto _ : state) benchmark::DoNotOptimize(contract::f_vv_prepare(contract));
}
BENCHMARK(BM_Prepare)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
