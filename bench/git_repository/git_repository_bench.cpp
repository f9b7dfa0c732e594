// Blocks of blobs and trees (64 B to 64 KiB) continuing a three-document chain: objects named
// per second through the program entry, OpenSSL over the same loose-object bytes beside it,
// and the chain walk in bytes of encoded documents per second. Two sizes show linearity.

#include <benchmark/benchmark.h>

#include <openssl/sha.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "programs/codec/codec.hpp"
#include "programs/git_repository/git_repository.hpp"
#include "programs/hashes/hashes.hpp"
#include "programs/runtime/primitives.hpp"
#include "support/nodes.hpp"

namespace {

using namespace programs;
using namespace programs::testing;

// The index alone fixes both size and bytes, so each run hashes the same objects. For example, i =
// 3 gives 64 << 3 = 512 bytes and i = 10 gives 65536.
Bytes contentOf(std::size_t i) {
    // Mostly small objects, with every eleventh one at 64 KiB.
    const std::size_t size = i % 11 == 10 ? 65536 : std::size_t{64} << (i % 4);
    Bytes out(size);
    // The xorshift steps below would stay at zero forever from a zero state. The sum wraps to zero
    // only at i = 1831433054, far above the indices used here.
    std::uint32_t x = 2463534242u + static_cast<std::uint32_t>(i);
    for (auto& b : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<std::uint8_t>(x | 0x80);  // never valid text, so spelled as bytes
    }
    return out;
}

// A letter and a number, built without operator+ (which trips a false warning in GCC 12).
std::string label(char letter, std::size_t n) {
    std::string out(1, letter);
    out += std::to_string(n);
    return out;
}

// Lays out the uncompressed form that Git hashes: kind, space, decimal content length, zero byte,
// content. A 64-byte blob starts with "blob 64" and the zero byte; the length leaves the header
// out.
Bytes loose(std::string_view kind, const Bytes& content) {
    Bytes out(kind.begin(), kind.end());
    out.push_back(' ');
    const std::string length = std::to_string(content.size());
    out.insert(out.end(), length.begin(), length.end());
    out.push_back(0);
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

// The name is the hex digest of the loose form, header included, so equal content under two kinds
// gets two names. The text is copied into the returned string while the temporary that holds it is
// still alive.
std::string nameOf(bool sha256, std::string_view kind, const Bytes& content) {
    Value digest = sha256 ? hashes::f_hs_sha256(Value::bytes(loose(kind, content)))
                          : hashes::f_hs_sha1(Value::bytes(loose(kind, content)));
    return std::string(r_hex(digest).asText());
}

// One prepared input in two forms: block and context feed the program, while looseObjects holds
// the block's objects as flat bytes for OpenSSL and for the throughput counts.
struct Workload {
    Value block;
    Value context;
    std::vector<Bytes> looseObjects;
    // Sums the encoded sizes of the three predecessor documents only; the block itself is not
    // counted.
    std::size_t chainBytes = 0;
};

Value hashNode(bool sha256, const std::string& hex) { return Tag("70104", S({T(sha256 ? "sha256" : "sha1"), node::bytesHex(hex)})); }

Workload workload(std::size_t count, bool sha256) {
    Workload w;
    std::vector<std::pair<std::string, Value>> objects;
    std::string lastBlob;
    for (std::size_t i = 0; i < count; ++i) {
        // Indices 4, 9, 14 and so on become trees, so 1000 objects are 800 blobs and 200 trees.
        // The tree at 4 points to the blob at 3. Index 54 would be a 64 KiB blob by size but falls
        // in a tree slot.
        if (i % 5 == 4 && !lastBlob.empty()) {
            // A tree of one entry for the latest blob.
            Value entries = S({TM({{"mode", T("100644")}, {"name", T(label('f', i))}, {"object", hashNode(sha256, lastBlob)}})});
            Value tree = TM({{"kind", Sym("tree")}, {"entries", entries}});
            // Item 1 of the serialiser's result serves as the tree's content bytes. The same bytes
            // go into the name and the loose form, so the two agree.
            Value content = git_repository::f_gi_serialise(Txt("tree"), tree).items()[1];
            objects.emplace_back(nameOf(sha256, "tree", content.asBytes()), tree);
            w.looseObjects.push_back(loose("tree", content.asBytes()));
            continue;
        }
        Bytes content = contentOf(i);
        lastBlob = nameOf(sha256, "blob", content);
        objects.emplace_back(lastBlob, TM({{"kind", Sym("blob")}, {"content", node::bytes(content)}}));
        w.looseObjects.push_back(loose("blob", content));
    }
    // Three predecessor documents, oldest first, each pinning the one before.
    std::vector<Value> documents;
    // Carries the digest of the document just built into the next round. It is empty in the first
    // round, which leaves the oldest document without a predecessor.
    std::string pin;
    for (int d = 0; d < 3; ++d) {
        std::vector<std::pair<std::string, Value>> members = {{"conforms", Ref("vocab/git-repository/v0")}};
        std::vector<std::pair<std::string, Value>> held;
        for (std::size_t i = 0; i < count / 10; ++i) {
            // The stride of 3 gives each document its own indices: i = 0 uses 1000000, 1000001 and
            // 1000002 across the three, and i = 1 starts at 1000003. They also stay clear of the
            // block's own indices, which are below count.
            Bytes c = contentOf(1000000 + i * 3 + static_cast<std::size_t>(d));
            held.emplace_back(nameOf(sha256, "blob", c), TM({{"kind", Sym("blob")}, {"content", node::bytes(c)}}));
        }
        members.emplace_back("objects", TM(held));
        if (!pin.empty()) {
            // The pin is marked as SHA-256 whatever the sha256 flag says, because it digests a
            // whole encoded document. The flag governs object names only.
            members.emplace_back("predecessor", TM({{"digest", hashNode(true, pin)},
                                                    {"document", Ann(Ref(label('d', static_cast<std::size_t>(d - 1))), {Sym("p")})}}));
        }
        Value doc = TM({{"repo", Ann(TM(members), {Ident(label('d', static_cast<std::size_t>(d)))})}});
        Value encoded = encoder::f_encode(doc);
        w.chainBytes += encoded.asBytes().size();
        // The digest is taken after the predecessor member has been added, so each pin also covers
        // the pin before it. Changing a document after this point would break the link to it.
        pin = std::string(r_hex(hashes::f_hs_sha256(encoded)).asText());
        documents.push_back(doc);
    }
    // The block pins the last document built, so a walk from it meets d2, then d1, then d0.
    std::vector<std::pair<std::string, Value>> block = {
        {"completeness", Sym("complete")},
        {"objects", TM(objects)},
        {"predecessor", TM({{"digest", hashNode(true, pin)}, {"document", Ann(Ref("d2"), {Sym("p")})}})}};
    // Only the SHA-256 workload states its object format; the SHA-1 block leaves the member out.
    if (sha256) block.emplace_back("object-format", Sym("sha256"));
    w.block = TM(block);
    w.context = TM({{"document", TM({{"this", w.block}})}, {"documents", S(documents)}});
    return w;
}

// Google Benchmark may call a benchmark function several times while it settles the iteration
// count, so each workload is built once per size and hash. The returned reference stays valid
// because std::map does not move its elements on later insertions.
const Workload& cached(std::size_t count, bool sha256) {
    static std::map<std::pair<std::size_t, bool>, Workload> all;
    auto it = all.find({count, sha256});
    if (it == all.end()) it = all.emplace(std::make_pair(count, sha256), workload(count, sha256)).first;
    return it->second;
}

void entry(benchmark::State& state, bool sha256) {
    const Workload& w = cached(static_cast<std::size_t>(state.range(0)), sha256);
    std::size_t bytes = 0;
    for (const Bytes& b : w.looseObjects) bytes += b.size();
    for (auto _ : state) {
        Value findings = git_repository::f_pg_git_repository(w.block, w.context);
        // The generated block is meant to be valid. Any finding marks the run as an error, so a
        // time for a rejected workload is not reported as a good result.
        if (!findings.items().empty()) state.SkipWithError("the workload earned findings");
        benchmark::DoNotOptimize(findings);
    }
    // The library divides this total by the measured time: 10 iterations over 1000 objects count
    // as 10000 names.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * w.looseObjects.size()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void openssl(benchmark::State& state, bool sha256) {
    const Workload& w = cached(static_cast<std::size_t>(state.range(0)), sha256);
    std::size_t bytes = 0;
    // Sized for the 32 bytes of SHA-256, which also leaves room for the 20 of SHA-1.
    unsigned char digest[SHA256_DIGEST_LENGTH];
    for (auto _ : state) {
        // Hashes the prepared loose bytes directly, so building headers and writing hex are not
        // part of this baseline.
        for (const Bytes& b : w.looseObjects) {
            if (sha256) {
                SHA256(b.data(), b.size(), digest);
            } else {
                SHA1(b.data(), b.size(), digest);
            }
            benchmark::DoNotOptimize(digest);
        }
    }
    for (const Bytes& b : w.looseObjects) bytes += b.size();
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * w.looseObjects.size()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

// Naming alone: the program's object name over content bytes already read from their nodes.
void naming(benchmark::State& state, bool sha256) {
    const Workload& w = cached(static_cast<std::size_t>(state.range(0)), sha256);
    std::vector<std::pair<Value, Value>> objects;  // [kind, content]
    std::size_t bytes = 0;
    for (const Bytes& b : w.looseObjects) {
        // The first zero byte ends the header, since neither the kind nor the decimal length
        // contains one; later zeros in a tree's content do not matter. In "blob 64" plus zero, the
        // space is at 4, the zero at 7 and the content starts at 8.
        const std::size_t zero = static_cast<std::size_t>(std::find(b.begin(), b.end(), 0) - b.begin());
        const std::size_t space = static_cast<std::size_t>(std::find(b.begin(), b.end(), ' ') - b.begin());
        objects.emplace_back(Txt(std::string(b.begin(), b.begin() + static_cast<long>(space))),
                             Value::bytes(Bytes(b.begin() + static_cast<long>(zero) + 1, b.end())));
        // Counts the header too, although only the content is passed on, so the byte rate has the
        // same basis as in entry and openssl.
        bytes += b.size();
    }
    const Value algorithm = Txt(sha256 ? "sha256" : "sha1");
    for (auto _ : state) {
        for (const auto& [kind, content] : objects) benchmark::DoNotOptimize(git_repository::f_gi_object_name(algorithm, kind, content));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * objects.size()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void chain(benchmark::State& state) {
    const Workload& w = cached(static_cast<std::size_t>(state.range(0)), false);
    for (auto _ : state) {
        Value result = git_repository::f_gi_chain(w.block, w.context);
        // The workload builds three predecessors, so another count means that the walk stopped
        // early or went astray. Change this number together with the loop that builds them.
        if (result.items()[0].items().size() != 3) state.SkipWithError("the chain did not reach three documents");
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * w.chainBytes));
}

// The second argument is only the label in the report; the bool selects the hash. Arg becomes
// state.range(0), the number of objects.
BENCHMARK_CAPTURE(entry, sha1, false)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(openssl, sha1, false)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(naming, sha1, false)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(naming, sha256, true)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(entry, sha256, true)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(openssl, sha256, true)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(chain)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
