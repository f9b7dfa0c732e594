// Encoding index entries into manifest bytes, as a chunk of a bound root makes them once for every
// later manifest write. Two sets of entries: the index of a sync checkpoint of 10 or 100 boards of 200
// cards (map nodes carry their own bytes as sort keys: most of the bytes), and 10^4 to 10^6 entries
// of several roots with short sort keys and some tags (the cost per entry). The chunk encodes on every
// processor of the process (pin with taskset for one core); the anchor is the generic canonical
// encoder over the same entries as maps, on one thread.
#include "backing_store/manifest.hpp"
#include "hollet_store/cbor/canonical_cbor.hpp"
#include "hollet_store/index_entry/index_entry.hpp"
#include "checkpoint_value.hpp"

#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <string>

using namespace hollet;

namespace {

using bench::named;

// The checkpoint's boards as a sync writes them, each board's entries one run (as they are kept
// ahead of the closing bind).
IndexRuns checkpointRuns(int boards) {
    IndexRuns runs;
    for (int b = 0; b < boards; ++b) {
        const VValue board = bench::checkpointBoard(b);
        std::string path = "bases.";
        path.append(named("l_b", b));
        std::vector<IndexEntry> entries = indexStored("oskel/meta/sync", board, {});
        for (IndexEntry& e : entries) e.path = e.path.empty() ? path : path + "." + e.path;
        runs.runs.push_back(std::make_shared<const std::vector<IndexEntry>>(std::move(entries)));
    }
    return runs;
}

// `count` entries of 8 roots, a run per root: paths like "bases/l_b7/nodes/c7_12/title", every
// fifth entry an extension with a tag, short sort keys.
IndexRuns mixedRuns(long count) {
    static const char* const fields[] = {"id", "kind", "x", "y", "title", "order", "parent", "tags"};
    static const char* const types[] = {"text", "symbol", "float", "float", "text", "int", "null", "seq"};
    constexpr int kRoots = 8;
    IndexRuns runs;
    for (int r = 0; r < kRoots; ++r) {
        const std::string root = named("oskel/board/l_b", r);
        std::vector<IndexEntry> entries;
        for (long i = count * r / kRoots; i < count * (r + 1) / kRoots; ++i) {
            Sha256Digest digest{};
            for (std::size_t k = 0; k < digest.size(); ++k) digest[k] = static_cast<std::uint8_t>(i * 31 + k);
            const bool extension = i % 5 == 0;
            entries.push_back(IndexEntry{
                root, named("bases/l_b", r) + named("/nodes/c", r) + named("_", i / 8) + "/" + fields[i % 8],
                extension ? "extension" : types[i % 8],
                extension ? std::optional<std::string>("oskel/colour") : std::nullopt,
                encodeCanonicalCbor(VText(named("value ", i))), Address(digest), i % 10 == 0});
        }
        runs.runs.push_back(std::make_shared<const std::vector<IndexEntry>>(std::move(entries)));
    }
    return runs;
}

IndexRuns runsFor(const benchmark::State& state) {
    return state.range(0) == 0 ? checkpointRuns(static_cast<int>(state.range(1))) : mixedRuns(state.range(1));
}

std::size_t encodedSize(const detail::EntryChunk& chunk) {
    std::size_t size = 0;
    for (const ByteView piece : chunk.encoded()) size += piece.size();
    return size;
}

void BM_EncodeManifestEntries(benchmark::State& state) {
    const IndexRuns runs = runsFor(state);
    std::size_t bytes = 0;
    for (auto _ : state) {
        const detail::EntryChunk chunk(runs.runs.front()->front().root, runs);
        bytes = encodedSize(chunk);
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
    state.counters["entries"] = static_cast<double>(runs.size());
}

void BM_EncodeManifestEntriesGeneric(benchmark::State& state) {
    const IndexRuns runs = runsFor(state);
    std::vector<VValue> maps;
    for (const auto& run : runs.runs) {
        for (const IndexEntry& e : *run) maps.push_back(detail::entryValue(e));
    }
    const VValue seq = VSeq(std::move(maps));
    std::size_t bytes = 0;
    for (auto _ : state) {
        const Bytes out = encodeCanonicalCbor(seq);
        bytes = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
    state.counters["entries"] = static_cast<double>(runs.size());
}

// A manifest of those entries read back at opening: its pieces checked (on every processor), then
// every chunk's entries read from the kept bytes, as the first look at each root's entries does. The anchor decodes
// the same bytes with the generic canonical decoder.
std::shared_ptr<const Bytes> manifestOf(const benchmark::State& state) {
    const IndexRuns runs = runsFor(state);
    const detail::ChunkList chunks = {std::make_shared<const detail::EntryChunk>(runs.runs.front()->front().root, runs)};
    return std::make_shared<const Bytes>(detail::encodeManifest({{chunks.front()->root(), Address(Sha256Digest{})}}, chunks));
}

void BM_ReadManifestEntries(benchmark::State& state) {
    const std::shared_ptr<const Bytes> bytes = manifestOf(state);
    for (auto _ : state) {
        const std::optional<detail::LoadedPieces> pieces = detail::readManifestPieces(bytes);
        for (const auto& chunk : pieces->chunks) benchmark::DoNotOptimize(chunk->entries().data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes->size()) * state.iterations());
}

void BM_ReadManifestEntriesGeneric(benchmark::State& state) {
    const std::shared_ptr<const Bytes> bytes = manifestOf(state);
    for (auto _ : state) benchmark::DoNotOptimize(decodeCanonicalCbor(*bytes));
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes->size()) * state.iterations());
}

void sizes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"mixed", "n"})
        ->Args({0, 10})
        ->Args({0, 100})
        ->Args({1, 10000})
        ->Args({1, 100000})
        ->Args({1, 1000000})
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
}

BENCHMARK(BM_EncodeManifestEntries)->Apply(sizes);
BENCHMARK(BM_EncodeManifestEntriesGeneric)->Apply(sizes);
BENCHMARK(BM_ReadManifestEntries)->Apply(sizes);
BENCHMARK(BM_ReadManifestEntriesGeneric)->Apply(sizes);

} // namespace
