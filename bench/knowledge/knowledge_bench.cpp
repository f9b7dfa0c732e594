// The knowledge programs at two sizes each (x10 apart), and the typed-array check beside a
// plain hex-decode-and-scan loop over the same bytes.

#include <benchmark/benchmark.h>

#include <map>
#include <string>

#include "programs/knowledge/encyclopaedia.hpp"
#include "programs/knowledge/information_model.hpp"
#include "programs/knowledge/measurement.hpp"
#include "programs/runtime/node.hpp"

namespace {

using namespace programs;

// A prefix and a number, joined.
std::string nm(std::string_view prefix, long long n) {
    std::string out(prefix);
    out.append(std::to_string(n));
    return out;
}

Value text(std::string_view s) { return node::text(s); }
Value sym(std::string_view s) { return node::tagged("70100", node::text(s)); }
Value entry(std::string_view k, Value v) { return node::pair(text(k), std::move(v)); }

// Entities in hierarchies `depth` deep, each root with an identity; rows spread over every entity.
Value modelBlock(int entities, int rows, int depth) {
    // Both entities and depth must be above zero, as they are used as divisors. With depth 10, e0
    // is a root and e1 to e9 each specialise the entity before, then e10 starts the next
    // hierarchy.
    List decls, tables;
    for (int e = 0; e < entities; ++e) {
        List members;
        if (e % depth == 0) {
            // Only roots declare the id attribute and the identity, so the rows of the other
            // entities have to be judged by what their root declares.
            members.push_back(entry("attributes", node::seq({node::map({entry("key", sym("id"))})})));
            members.push_back(entry("identity", node::seq({sym("id")})));
        } else {
            members.push_back(entry("specialises", sym(nm("e", e - 1))));
        }
        decls.push_back(entry(nm("e", e), node::map(std::move(members))));
    }
    // Integer division drops a remainder; the caller passes 100 rows per entity, so nothing is
    // lost there.
    const int perEntity = rows / entities;
    for (int e = 0; e < entities; ++e) {
        List table;
        for (int r = 0; r < perEntity; ++r) {
            // Every hundredth row repeats an identity of its hierarchy.
            const int id = r % 100 == 99 ? 0 : e * perEntity + r;
            // With 100 rows per entity, e3 gets ids 300 to 398 and then 0. The ranges of different
            // entities do not overlap, so 0 is the only id that occurs more than once.
            table.push_back(node::map({entry("id", node::integer(std::to_string(id)))}));
        }
        tables.push_back(entry(nm("e", e), node::seq(std::move(table))));
    }
    return node::map({entry("entities", node::map(std::move(decls))), entry("instances", node::map(std::move(tables)))});
}

// Arguments: entities (rows are 100 per entity) and hierarchy depth.
void BM_InformationModel(benchmark::State& state) {
    // The library may call this function several times while it settles the iteration count, so
    // each block is built once per pair of arguments and kept. A null Value marks a slot that
    // operator[] has just created.
    static std::map<std::pair<int, int>, Value> blocks;
    const int entities = static_cast<int>(state.range(0));
    const int depth = static_cast<int>(state.range(1));
    auto& block = blocks[{entities, depth}];
    if (block.isNull()) block = modelBlock(entities, entities * 100, depth);
    for (auto _ : state) benchmark::DoNotOptimize(information_model::f_pg_information_model(block));
    state.SetItemsProcessed(state.iterations() * entities * 100);
}
// Each entity count runs at both depths, which separates the cost of deeper hierarchies from the
// cost of more rows.
BENCHMARK(BM_InformationModel)->Args({100, 10})->Args({1000, 10})->Args({100, 100})->Args({1000, 100})
    ->Unit(benchmark::kMillisecond);

// A masked u8 array of n elements shaped [n / 1000, 1000]; every seventh element masked out.
std::string maskedHex(std::int64_t n, std::string& mask) {
    // Every element takes two hex digits and starts as 00. Masked-out elements stay that way,
    // while the others get a non-zero high digit: element 1 becomes 20.
    std::string values(static_cast<std::size_t>(n) * 2, '0');
    Bytes bits(static_cast<std::size_t>((n + 7) / 8), 0);
    for (std::int64_t i = 0; i < n; ++i) {
        if (i % 7 == 0) continue;
        // Bits fill each mask byte from the lowest up. Of elements 0 to 7, 0 and 7 are masked out,
        // so bits 1 to 6 are set and the first byte is 7e.
        bits[static_cast<std::size_t>(i / 8)] |= static_cast<std::uint8_t>(1u << (i % 8));
        values[static_cast<std::size_t>(i) * 2] = "123456789abcdef"[i % 15];
    }
    static const char* d = "0123456789abcdef";
    mask.clear();
    for (auto b : bits) {
        mask += d[b >> 4];
        mask += d[b & 15];
    }
    return values;
}

// Keeps the digits beside the block built from them, so the plain loop can read the same input
// without taking the block apart.
struct Measured {
    Value block;
    std::string hex;
};

// Expects n to be a multiple of 1000, or the values would outnumber the shape. The returned
// reference stays valid when other sizes are added, because std::map does not move its elements.
const Measured& measured(std::int64_t n) {
    static std::map<std::int64_t, Measured> made;
    auto& m = made[n];
    if (m.block.isNull()) {
        std::string mask;
        m.hex = maskedHex(n, mask);
        const Value array = node::tagged(
            "70107", node::seq({node::bytesHex(mask),
                                node::tagged("40", node::seq({node::seq({node::integer(std::to_string(n / 1000)),
                                                                         node::integer("1000")}),
                                                              node::tagged("64", node::bytesHex(m.hex))}))}));
        // The axis sizes repeat the array's shape and must change with it: 1,000,000 elements give
        // r = 1000 and c = 1000.
        const Value axes = node::map(
            {entry("r", node::map({entry("size", node::integer(std::to_string(n / 1000)))})),
             entry("c", node::map({entry("size", node::integer("1000"))}))});
        const Value variables = node::map({entry("v", node::map({entry("axes", node::seq({sym("r"), sym("c")})),
                                                                  entry("values", array)}))});
        m.block = node::map({entry("axes", axes), entry("variables", variables), entry("units", node::map({}))});
    }
    return m;
}

void BM_MeasurementMaskedArray(benchmark::State& state) {
    const Measured& m = measured(state.range(0));
    const Value context = node::map({});
    for (auto _ : state) benchmark::DoNotOptimize(measurement::f_pg_measurement(m.block, context));
    // Counts hex digits, two per element, so the rate is for the text read. The plain loop below
    // counts the same way, which keeps the two comparable.
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(m.hex.size()));
}
BENCHMARK(BM_MeasurementMaskedArray)->Arg(1'000'000)->Arg(10'000'000)->Unit(benchmark::kMillisecond);

// The comparison: decode the same hex into bytes and count the non-zero ones.
void BM_PlainHexDecodeAndScan(benchmark::State& state) {
    const Measured& m = measured(state.range(0));
    for (auto _ : state) {
        // Allocated inside the loop, so allocation and zero filling are part of the time.
        Bytes bytes(m.hex.size() / 2);
        // Assumes hex digits, which maskedHex guarantees, and checks nothing. OR with 0x20 folds
        // upper case to lower, so both 'A' and 'a' give 10.
        auto value = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            bytes[i] = static_cast<std::uint8_t>(value(m.hex[2 * i]) * 16 + value(m.hex[2 * i + 1]));
        }
        std::int64_t nonZero = 0;
        // Equals the number of unmasked elements, as only those are non-zero: 857142 for n =
        // 1,000,000.
        for (auto b : bytes) nonZero += b != 0;
        benchmark::DoNotOptimize(nonZero);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(m.hex.size()));
}
BENCHMARK(BM_PlainHexDecodeAndScan)->Arg(1'000'000)->Arg(10'000'000)->Unit(benchmark::kMillisecond);

// An entry with blocks / 10 entry references, half of them resolving, over `blocks` context blocks.
struct Encyclopaedic {
    Value block;
    Value context;
};

const Encyclopaedic& encyclopaedic(int blocks) {
    static std::map<int, Encyclopaedic> made;
    auto& e = made[blocks];
    if (e.block.isNull()) {
        List documents;
        for (int d = 0; d < blocks / 100; ++d) {
            List members;
            for (int b = 0; b < 100; ++b) {
                // Block keys b0 to b99 recur in every document, but ids run on across them:
                // document 2, block 5 is entry/205. The ids therefore cover 0 to blocks - 1.
                const std::string id = nm("entry/", d * 100 + b);
                members.push_back(entry(nm("b", b),
                                        node::tagged("70101", node::seq({node::seq({node::tagged("70102", text(id))}),
                                                                         node::map({entry("conforms", node::tagged("70103", text("vocab/encyclopaedia/v0")))})}))));
            }
            documents.push_back(node::map(std::move(members)));
        }
        List refs;
        for (int r = 0; r < blocks / 10; ++r) {
            // For 10,000 blocks, r = 2 points at entry/2, which exists, and r = 1 at entry/10001,
            // past the last id.
            const int target = r % 2 == 0 ? r : blocks + r;  // odd ones resolve to nothing
            refs.push_back(node::map({entry("see", node::tagged("70103", text(nm("entry/", target))))}));
        }
        // The stated unresolved count must equal the number of odd references above: 10,000 blocks
        // give 1000 references and 500 unresolved. Change the two together.
        e.block = node::map({entry("body", node::seq(std::move(refs))),
                             entry("coverage", node::map({entry("unresolved", node::integer(std::to_string(blocks / 20)))}))});
        e.context = node::map({entry("documents", node::seq(std::move(documents)))});
    }
    return e;
}

void BM_EncyclopaediaEntryReferences(benchmark::State& state) {
    const Encyclopaedic& e = encyclopaedic(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(encyclopaedia::f_pg_encyclopaedia(e.block, e.context));
    // The rate is per context block, not per reference; there are ten times as many blocks.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_EncyclopaediaEntryReferences)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
