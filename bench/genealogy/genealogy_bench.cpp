// A research collection of 10,000 persons, 20,000 relations (parent chains, a few loops), 2,000
// media of 64 KiB inline bytes and 100,000 references, and a tenth of it, through the genealogy
// entry; then the digest stage alone beside OpenSSL's SHA-256 over the same bytes.

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "programs/genealogy/checks.hpp"
#include "programs/genealogy/genealogy.hpp"
#include "programs/hashes/sha256.hpp"
#include "programs/prelude/prelude.hpp"
#include "programs/runtime/node.hpp"

namespace {

using namespace programs;

Value text(std::string_view s) { return node::text(s); }
Value sym(std::string_view s) { return node::tagged("70100", text(s)); }
// The tag wraps a path such as person/p7 or media/m7: the kind of row, a slash, then the row's key
// in the collection's map.
Value refTo(const std::string& s) { return node::tagged("70103", text(s)); }
Value entry(std::string_view key, Value value) { return node::pair(text(key), std::move(value)); }
// Exponent comes first, then mantissa, the order of a CBOR decimal fraction: decimal(-2, 25)
// stands for 25 × 10^-2, or 0.25.
Value decimal(long exponent, long mantissa) {
    return node::tagged("4", node::seq({node::integer(std::to_string(exponent)), node::integer(std::to_string(mantissa))}));
}

// prefix followed by n, built by appending (g++ 12 warns falsely on operator+ here).
std::string named(std::string_view prefix, std::size_t n) {
    std::string out(prefix);
    out.append(std::to_string(n));
    return out;
}

struct Collection {
    Value block;
    // The raw bytes of the media rows, in row order: contents[7] is what row m7 holds. The OpenSSL
    // run hashes these directly, and both digest benchmarks take their byte count from the first
    // buffer's size, so the buffers must be equally long and at least one must exist.
    std::vector<std::vector<std::uint8_t>> contents;
};

// `divisor` 1 gives the full collection, 10 a tenth of every part.
Collection makeCollection(std::size_t divisor) {
    const std::size_t persons = 10000 / divisor, relations = 20000 / divisor, media = 2000 / divisor,
                      references = 100000 / divisor;
    constexpr std::size_t kMediaBytes = 64 * 1024;
    // The fixed seed gives the same collection on every run. Media bytes are drawn first and note
    // targets later from the same generator, so a change to the number or size of media also
    // changes which persons the notes name.
    std::mt19937 random(11);
    Collection c;
    List mediaRows;
    for (std::size_t i = 0; i < media; ++i) {
        std::vector<std::uint8_t> bytes(kMediaBytes);
        for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
        // Hashed from the very bytes stored in the row, so digest and content agree.
        const programs::hashes::Sha256Digest d = programs::hashes::sha256(bytes);
        const Value digest = node::tagged("70104", node::seq({text("sha256"), node::bytes(d)}));
        mediaRows.push_back(entry(named("m", i),
                                  node::map({entry("bytes", node::bytes(bytes)), entry("digest", digest),
                                             entry("media-type", text("image/jpeg"))})));
        // Moved last, since the digest and the row above still read the buffer.
        c.contents.push_back(std::move(bytes));
    }
    List personRows;
    for (std::size_t i = 0; i < persons; ++i) {
        List p{entry("sex", node::map({entry("value", sym("female"))}))};
        // Only the first persons get a picture, one each: in the full collection p0 to p1999 point
        // to m0 to m1999, and the other 8,000 have neither media nor framing.
        if (i < media) {
            const std::string m = named("media/m", i);
            p.push_back(entry("media", node::seq({refTo(m)})));
            p.push_back(entry("framing", node::seq({node::map(
                                             {entry("of", refTo(m)), entry("primary", node::boolean(true)),
                                              entry("crop", node::map({entry("left", decimal(-2, 25)), entry("right", decimal(-2, 74))}))})})));
        }
        personRows.push_back(entry(named("p", i), node::map(std::move(p))));
    }
    // Chains of 40 persons: each child has a genetic parent before it in its own chain and one in
    // the next chain (none past the last chain); the first person of every fiftieth chain has its
    // chain's last as a parent, closing a loop. The other relations link siblings.
    const std::size_t chains = persons / 40;
    auto relation = [&](std::string_view type, std::size_t from, std::size_t to) {
        List r{entry("type", sym(type)), entry("from", refTo(named("person/p", from))), entry("to", refTo(named("person/p", to)))};
        if (type == "parent-of") r.push_back(entry("basis", sym("genetic")));
        return node::map(std::move(r));
    };
    List relationItems;
    for (std::size_t r = 0; r < relations; ++r) {
        // Two successive relations share a child: r = 82 and r = 83 both give child 41, which is
        // chain 1, k = 1. With twice as many relations as persons, each person is the child
        // exactly twice.
        const std::size_t child = (r / 2) % persons, chain = child / 40, k = child % 40;
        if (k > 0 && (r % 2 == 0 || chain + 1 < chains)) {
            // For child 41 the even relation names parent 40, the odd one parent 80. Parents
            // outside the chain lie one chain further on, never back, so the only loops are those
            // closed below.
            const std::size_t parent = r % 2 == 0 ? child - 1 : (chain + 1) * 40 + k - 1;
            relationItems.push_back(relation("parent-of", parent, child));
        } else if (r % 2 == 0 && chain % 50 == 0) {
            // Person 0 gets person 39 as parent, which closes a loop of 40. The full collection
            // has five such loops (chains 0, 50, 100, 150, 200), the tenth has one. The +39 relies
            // on chains being whole, as they are with 10,000 and 1,000 persons.
            relationItems.push_back(relation("parent-of", child + 39, child));
        } else {
            // The modulo links the last person back to p0 instead of naming one past the end.
            relationItems.push_back(relation("sibling-of", child, (child + 1) % persons));
        }
    }
    List notes;
    for (std::size_t i = 0; i < references; ++i) {
        // Every fiftieth note names a source, while the sources map below is empty, so 2,000 of
        // the full 100,000 references have no target. The rest name existing persons.
        notes.push_back(refTo(i % 50 == 0 ? named("source/s", i) : named("person/p", random() % persons)));
    }
    c.block = node::map({entry("persons", node::map(std::move(personRows))), entry("relations", node::seq(std::move(relationItems))),
                         entry("media", node::map(std::move(mediaRows))), entry("notes", node::seq(std::move(notes))),
                         entry("sources", node::map({})), entry("naming-practices", node::map({}))});
    return c;
}

// Built once per divisor and kept, because the library may call a benchmark function several times
// while it settles the iteration count. The lookup comes before emplace, whose argument would
// otherwise build a whole collection just to drop it. Map nodes don't move, so earlier references
// survive later insertions.
const Collection& collection(std::size_t divisor) {
    static std::map<std::size_t, Collection> made;
    auto it = made.find(divisor);
    if (it == made.end()) it = made.emplace(divisor, makeCollection(divisor)).first;
    return it->second;
}

// The least of the repetitions: on a shared machine the quietest run is the truest.
double least(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

void BM_GenealogyEntry(benchmark::State& state) {
    const Collection& c = collection(static_cast<std::size_t>(state.range(0)));
    // Lists the two relation types and the one basis that makeCollection writes; keep them in
    // step, or the findings counted may change.
    const Value context = node::map({entry(
        "tables", node::map({entry("relation-types", node::seq({node::map({entry("type", sym("parent-of"))}),
                                                                node::map({entry("type", sym("sibling-of"))})})),
                             entry("parentage-bases", node::seq({node::map({entry("basis", sym("genetic"))})}))}))});
    // Holds the count of the last iteration, not a sum.
    std::size_t found = 0;
    for (auto _ : state) {
        const Value findings = genealogy::f_pg_genealogy(c.block, context);
        found = findings.items().size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["findings"] = static_cast<double>(found);
}
// The argument is a divisor, so 10 is the small collection and 1 the full one. The added minimum
// shows only when the run has repetitions.
BENCHMARK(BM_GenealogyEntry)->Arg(10)->Arg(1)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", least);

// The digest step over every media row, as the media rules run it.
void BM_DigestStage(benchmark::State& state) {
    const Collection& c = collection(static_cast<std::size_t>(state.range(0)));
    // Paths and rows are gathered before the clock starts, so the loop times the digest step
    // without the lookup of the members.
    std::vector<std::pair<Value, Value>> rows;
    for (const genealogy::Row& row : genealogy::f_gn_members(genealogy::f_gn_get(c.block, "media"))) {
        rows.emplace_back(prelude::f_pg_under(Value::list(), row.key), row.payload);
    }
    for (auto _ : state) {
        // A fresh list for each pass, so nothing carries over from one iteration to the next.
        Value findings = Value::list();
        for (const auto& [path, row] : rows) genealogy::f_gn_digest(findings, path, row);
        benchmark::DoNotOptimize(findings.items().size());
    }
    // One pass covers 2,000 × 65,536 = 131,072,000 bytes, or 125 MiB.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.contents.size() * c.contents[0].size()));
}
BENCHMARK(BM_DigestStage)->Arg(1)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", least);

// The baseline: one-shot hashing of the plain buffers, with no value tree around them. It reports
// throughput by the same formula as the digest stage, so the two rates compare directly.
void BM_OpenSslSha256(benchmark::State& state) {
    const Collection& c = collection(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        for (const auto& bytes : c.contents) {
            unsigned char md[EVP_MAX_MD_SIZE];
            unsigned int length = 0;
            EVP_Digest(bytes.data(), bytes.size(), md, &length, EVP_sha256(), nullptr);
            benchmark::DoNotOptimize(md);
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.contents.size() * c.contents[0].size()));
}
BENCHMARK(BM_OpenSslSha256)->Arg(1)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", least);

}  // namespace

BENCHMARK_MAIN();
