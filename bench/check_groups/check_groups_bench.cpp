// The styles and references check groups beside the structure check on notes of about 1, 10 and
// 100 KiB, and the document identity a signature covers, beside our encoder with OpenSSL's SHA-256.

#include <benchmark/benchmark.h>

#include <openssl/sha.h>

#include "programs/codec/codec.hpp"
#include "programs/rich_document/checks.hpp"
#include "programs/rich_document/structure.hpp"
#include "programs/runtime/node.hpp"

#include "../support/rich_notes.hpp"

namespace {

using bench_support::builtinArguments;
using bench_support::note;
using bench_support::setSize;
using programs::Value;
namespace node = programs::node;

void BM_StylesGroup(benchmark::State& state) {
    const Value document = note(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(programs::rich_document::f_pg_rich_document_styles(document, builtinArguments()));
    setSize(state, document);
}

void BM_ReferencesGroup(benchmark::State& state) {
    const Value document = note(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(programs::rich_document::f_pg_rich_document_references(document, builtinArguments()));
    }
    setSize(state, document);
}

void BM_StructureCheckBeside(benchmark::State& state) {
    const Value document = note(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(programs::rich_document::f_pg_rich_document_structure(document, builtinArguments()));
    }
    setSize(state, document);
}

// A host context whose document holds a 1 MiB note signed over itself with SHA-256.
Value signedHost() {
    const Value plain = note(1 << 20);
    programs::List entries = plain.items()[1].items();
    const Value hash = node::tagged("70104", node::seq({node::text("sha256"), node::bytesHex(std::string(64, '0'))}));
    entries.push_back(node::pair(node::text("signatures"),
                                 node::seq({node::map({node::pair(node::text("covers"), hash)})})));
    const Value block = node::map(std::move(entries));
    return node::map({node::pair(node::text("tables"), present::richDocumentTables()), node::pair(node::text("name"), node::text("note")),
                      node::pair(node::text("document"), node::map({node::pair(node::text("note"), block)}))});
}

void BM_SignatureIdentity(benchmark::State& state) {
    const Value host = signedHost();
    const Value block = host.items()[1].items()[2].items()[1].items()[1].items()[0].items()[1];
    for (auto _ : state) benchmark::DoNotOptimize(programs::rich_document::f_rf_signatures(block, host));
}

// Our encoder on the program-form value with OpenSSL's SHA-256; the host's encodeCbor would add
// the runtime's import of the whole tree.
void BM_EncodeAndOpenSslSha256(benchmark::State& state) {
    const Value host = signedHost();
    const Value document = host.items()[1].items()[2].items()[1];
    unsigned char digest[SHA256_DIGEST_LENGTH];
    for (auto _ : state) {
        const Value bytes = programs::encoder::f_encode(document);
        SHA256(bytes.asBytes().data(), bytes.asBytes().size(), digest);
        benchmark::DoNotOptimize(digest);
    }
}

BENCHMARK(BM_StylesGroup)->Arg(1024)->Arg(10 * 1024)->Arg(100 * 1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReferencesGroup)->Arg(1024)->Arg(10 * 1024)->Arg(100 * 1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StructureCheckBeside)->Arg(1024)->Arg(10 * 1024)->Arg(100 * 1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SignatureIdentity)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeAndOpenSslSha256)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
