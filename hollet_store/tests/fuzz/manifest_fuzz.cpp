// The store's manifest and descriptor list, as the file backing store reads them at opening. The
// one-pass reader of the written form answers only what the whole decoder and the manifest reader
// answer for the same bytes (roots, and entries in order), and the same in any number of parts.
// A descriptor list that reads writes a list that reads back as the same addresses.
//
// Input: the first byte picks the reader (even: manifest, in 1 to 4 parts; odd: descriptor list).

#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>

#include "backing_store/manifest.hpp"
#include "hollet_store/cbor/canonical_cbor.hpp"
#include "hollet_store/errors/errors.hpp"

namespace {

using namespace hollet;
using namespace hollet::detail;

std::vector<IndexEntry> entriesOf(const ChunkList& chunks) {
    std::vector<IndexEntry> entries;
    for (const auto& chunk : chunks) {
        if (chunk->entries().size() != chunk->count()) std::abort();
        for (const IndexEntry& entry : chunk->entries()) {
            if (entry.root != chunk->root()) std::abort();
            entries.push_back(entry);
        }
    }
    return entries;
}

// The whole decoder's and the manifest reader's answer; none when either refuses.
std::optional<LoadedManifest> readWhole(const Bytes& bytes) {
    try {
        const VValue value = decodeCanonicalCbor(bytes);
        const VMap* map = value.as<VMap>();
        if (map == nullptr) return std::nullopt;
        return readManifest(*map);
    } catch (const StoreException&) {
    } catch (const std::invalid_argument&) {
    }
    return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    auto bytes = std::make_shared<const Bytes>(data + 1, data + size);
    if (data[0] % 2 == 1) {
        const std::optional<std::set<Address>> list = decodeAddressList(*bytes);
        if (list && decodeAddressList(encodeAddressList(*list)) != list) std::abort();
        return 0;
    }
    const std::optional<LoadedPieces> pieces = readManifestPieces(bytes);
    const unsigned parts = 1 + (data[0] / 2) % 4;
    const std::optional<LoadedPieces> inParts = readManifestPieces(bytes, ByteView(*bytes), parts);
    if (pieces.has_value() != inParts.has_value()) std::abort();
    if (!pieces) return 0;
    const std::optional<LoadedManifest> whole = readWhole(*bytes);
    if (!whole || whole->roots != pieces->roots || whole->roots != inParts->roots) std::abort();
    if (entriesOf(pieces->chunks) != whole->entries || entriesOf(inParts->chunks) != whole->entries) std::abort();
    // What was read writes the same bytes again.
    if (encodeManifest(pieces->roots, pieces->chunks) != *bytes) std::abort();
    return 0;
}
