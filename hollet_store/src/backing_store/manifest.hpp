#pragma once

#include "hollet_store/address/address.hpp"
#include "hollet_store/index_entry/index_entry.hpp"
#include "hollet_store/store/backing_store.hpp"
#include "hollet_store/value/value.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace hollet::detail {

/// The index entries of one root, held together so that a bind replaces them in one step and
/// their manifest bytes are encoded once, not at every later write. Entries read from a manifest
/// are kept as the bytes they were read from and decoded only when asked for.
class EntryChunk {
public:
    EntryChunk(std::string root, std::vector<IndexEntry> entries);
    /// The entries given as runs; joined into one list only when entries() is asked for.
    EntryChunk(std::string root, IndexRuns runs);
    /// `kept`: `count` canonical entry maps of the root, readable while `owner` lives.
    EntryChunk(std::string root, std::size_t count, std::shared_ptr<const void> owner, ByteView kept);
    const std::string& root() const noexcept { return _root; }
    std::size_t count() const noexcept { return _count; }
    /// The entries; decoded on first use for a chunk kept as bytes.
    const std::vector<IndexEntry>& entries() const;
    /// The runs it was made from; none for a chunk made otherwise.
    const IndexRuns& runs() const noexcept { return _runs; }
    /// Whether it holds its entries as the manifest bytes they were read from.
    bool keptAsBytes() const noexcept { return _owner != nullptr; }
    /// The canonical bytes of every entry map, in pieces to be joined in order (one piece for a
    /// chunk kept as bytes), readable while the chunk lives; computed once, on any thread.
    std::vector<ByteView> encoded() const;

private:
    std::string _root;
    std::size_t _count;
    std::shared_ptr<const void> _owner;
    ByteView _kept;
    mutable std::once_flag _encodeOnce;
    mutable std::once_flag _decodeOnce;
    IndexRuns _runs;
    mutable std::vector<IndexEntry> _entries;
    /// A part's bytes, in pieces of its buffer and of long sort keys read in place from the entries.
    struct EncodedPart {
        std::unique_ptr<std::uint8_t[]> bytes;
        std::vector<ByteView> pieces;
    };
    mutable std::vector<EncodedPart> _encoded;
};

using ChunkList = std::vector<std::shared_ptr<const EntryChunk>>;

/// The entry maps of kept manifest bytes in the form the writer makes, read without decoding them as
/// values; none when they are not `count` maps in that form.
std::optional<std::vector<IndexEntry>> readKeptEntries(ByteView kept, std::size_t count);

/// Splits entries into runs of one root each, keeping their order.
ChunkList chunksOf(std::vector<IndexEntry> entries);

/// The manifest value: {roots: {name: hash}, entries: [entry maps]}.
VValue manifestValue(const RootList& roots, const ChunkList& chunks);
/// The manifest's bytes in pieces: a head (the map, the roots and the entries' array head), then
/// each chunk's kept bytes, so that a write need not copy them into one buffer.
struct ManifestPieces {
    Bytes head;
    ChunkList chunks;

    std::vector<ByteView> views() const;
    std::size_t size() const;
};
ManifestPieces manifestPieces(const RootList& roots, const ChunkList& chunks);
/// Canonical bytes of the manifest, equal to encoding manifestValue(), reusing each chunk's bytes.
Bytes encodeManifest(const RootList& roots, const ChunkList& chunks);

/// The newest state of memory handed from the interface thread to the writer thread. Every change
/// stores its state here with the next generation number; a write takes whatever is newest when it
/// starts, so a write queued for an older generation that a later write already covered does nothing.
struct ManifestQueue {
    std::mutex mutex;
    RootList roots;
    ChunkList chunks;
    std::uint64_t generation = 0;
    /// The newest generation that is on disk.
    std::uint64_t written = 0;
    std::function<void(int)> stepHook;
    /// Objects of staged roots not yet on disk (their write is queued, or failed): read from here,
    /// and written by the next manifest write before it writes the roots that name them.
    std::map<Address, std::shared_ptr<const Bytes>> unwritten;
};

/// The map of one index entry.
VValue entryValue(const IndexEntry& entry);

struct LoadedManifest {
    RootList roots;
    std::vector<IndexEntry> entries;
};
/// The manifest read from its bytes, its entries kept as those bytes.
struct LoadedPieces {
    RootList roots;
    ChunkList chunks;
};
/// Reads a manifest in the form this store writes in one pass over its bytes, checking every byte
/// as the canonical decoder does without building the entries. None when the bytes are in any
/// other form (damaged, or canonical but with entries the reader skips or refuses): then they are
/// to be decoded whole, which gives the decoder's and the reader's own answer.
/// The chunks keep `owner`, which holds `bytes` readable.
std::optional<LoadedPieces> readManifestPieces(std::shared_ptr<const void> owner, ByteView bytes);
std::optional<LoadedPieces> readManifestPieces(std::shared_ptr<const Bytes> bytes);
/// As above, the entries checked in `parts` pieces side by side (the answer is the same).
std::optional<LoadedPieces> readManifestPieces(std::shared_ptr<const void> owner, ByteView bytes, unsigned parts);
/// Reads a decoded manifest map; skips what the format lets it skip and throws on the rest.
LoadedManifest readManifest(const VMap& manifest);

/// The descriptor list: a sequence of hashes.
Bytes encodeAddressList(const std::set<Address>& addresses);
/// None when the bytes are not such a list.
std::optional<std::set<Address>> decodeAddressList(ByteView bytes);

} // namespace hollet::detail
