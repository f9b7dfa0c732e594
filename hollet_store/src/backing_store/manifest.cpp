#include "backing_store/manifest.hpp"

#include "hollet_store/cbor/canonical_cbor.hpp"
#include "hollet_store/errors/errors.hpp"

#include <algorithm>

namespace hollet::detail {

namespace {

VValue hashOf(const Address& a) { return VHash("sha256", Bytes(a.digest().begin(), a.digest().end())); }

const std::string& textField(const VMap& entry, std::string_view key) {
    const VValue* v = entry[key];
    const VText* t = v != nullptr ? v->as<VText>() : nullptr;
    if (t == nullptr) throw UnsupportedValueException("manifest entry needs a text " + std::string(key));
    return t->value();
}

Address addressOf(const VHash& hash) { return Address::fromDigest(hash.algorithm(), hash.digest()); }

} // namespace

EntryChunk::EntryChunk(std::string root, std::vector<IndexEntry> entries)
    : _root(std::move(root)), _entries(std::move(entries)) {}

const Bytes& EntryChunk::encoded() const {
    std::call_once(_once, [this] {
        for (const IndexEntry& e : _entries) encodeCanonicalCborTo(entryValue(e), _encoded);
    });
    return _encoded;
}

ChunkList chunksOf(std::vector<IndexEntry> entries) {
    ChunkList chunks;
    // One root's entries, as a bind gives them, are kept as they are.
    if (!entries.empty() && std::all_of(entries.begin(), entries.end(),
                                        [&](const IndexEntry& e) { return e.root == entries.front().root; })) {
        std::string root = entries.front().root;
        chunks.push_back(std::make_shared<const EntryChunk>(std::move(root), std::move(entries)));
        return chunks;
    }
    std::size_t start = 0;
    for (std::size_t i = 1; i <= entries.size(); ++i) {
        if (i == entries.size() || entries[i].root != entries[start].root) {
            std::vector<IndexEntry> run(std::make_move_iterator(entries.begin() + static_cast<std::ptrdiff_t>(start)),
                                        std::make_move_iterator(entries.begin() + static_cast<std::ptrdiff_t>(i)));
            std::string root = run.front().root;
            chunks.push_back(std::make_shared<const EntryChunk>(std::move(root), std::move(run)));
            start = i;
        }
    }
    return chunks;
}

VValue entryValue(const IndexEntry& e) {
    std::vector<VEntry> fields = {
        {"address", hashOf(e.address)},
        {"path", VText(e.path)},
        {"root", VText(e.root)},
        {"sortKey", VBytes(e.sortKey)},
        {"type", VText(e.typeName)},
        {"usedFallback", VBool(e.usedFallback)},
    };
    if (e.tag) fields.push_back({"tag", VText(*e.tag)});
    return VMap(std::move(fields));
}

VValue manifestValue(const RootList& roots, const ChunkList& chunks) {
    std::vector<VEntry> rootEntries;
    for (const auto& [name, address] : roots) rootEntries.push_back({name, hashOf(address)});
    std::vector<VValue> entries;
    for (const auto& chunk : chunks) {
        for (const IndexEntry& e : chunk->entries()) entries.push_back(entryValue(e));
    }
    return VMap({{"roots", VMap(std::move(rootEntries))}, {"entries", VSeq(std::move(entries))}});
}

ManifestPieces manifestPieces(const RootList& roots, const ChunkList& chunks) {
    std::vector<VEntry> rootEntries;
    rootEntries.reserve(roots.size());
    for (const auto& [name, address] : roots) rootEntries.push_back({name, hashOf(address)});
    std::size_t count = 0;
    for (const auto& chunk : chunks) count += chunk->entries().size();
    ManifestPieces pieces;
    pieces.head.reserve(64 + roots.size() * 80);
    // Canonical key order puts "roots" (5 bytes) before "entries" (7 bytes).
    pieces.head.push_back(0xa2);
    encodeCanonicalCborTo(VText("roots"), pieces.head);
    encodeCanonicalCborTo(VMap(std::move(rootEntries)), pieces.head);
    encodeCanonicalCborTo(VText("entries"), pieces.head);
    writeHead(pieces.head, 4, count);
    pieces.chunks = chunks;
    return pieces;
}

std::vector<ByteView> ManifestPieces::views() const {
    std::vector<ByteView> out;
    out.reserve(chunks.size() + 1);
    out.emplace_back(head);
    for (const auto& chunk : chunks) out.emplace_back(chunk->encoded());
    return out;
}

std::size_t ManifestPieces::size() const {
    std::size_t size = head.size();
    for (const auto& chunk : chunks) size += chunk->encoded().size();
    return size;
}

Bytes encodeManifest(const RootList& roots, const ChunkList& chunks) {
    const ManifestPieces pieces = manifestPieces(roots, chunks);
    Bytes out;
    out.reserve(pieces.size());
    for (ByteView piece : pieces.views()) out.insert(out.end(), piece.begin(), piece.end());
    return out;
}

LoadedManifest readManifest(const VMap& manifest) {
    LoadedManifest loaded;
    if (const VValue* rootsValue = manifest["roots"]) {
        if (const VMap* roots = rootsValue->as<VMap>()) {
            for (const VEntry& e : roots->entries()) {
                if (const VHash* h = e.value.as<VHash>()) loaded.roots.emplace_back(e.key, addressOf(*h));
            }
        }
    }
    if (const VValue* entriesValue = manifest["entries"]) {
        if (const VSeq* entries = entriesValue->as<VSeq>()) {
            for (const VValue& item : entries->items()) {
                const VMap* m = item.as<VMap>();
                if (m == nullptr) continue;
                const VValue* address = (*m)["address"];
                const VValue* sortKey = (*m)["sortKey"];
                const VHash* hash = address != nullptr ? address->as<VHash>() : nullptr;
                const VBytes* key = sortKey != nullptr ? sortKey->as<VBytes>() : nullptr;
                if (hash == nullptr || key == nullptr) continue;
                const Address a = addressOf(*hash);
                const VValue* fallback = (*m)["usedFallback"];
                const VBool* usedFallback = fallback != nullptr ? fallback->as<VBool>() : nullptr;
                const std::string& root = textField(*m, "root");
                const std::string& path = textField(*m, "path");
                const std::string& type = textField(*m, "type");
                if (usedFallback == nullptr) throw UnsupportedValueException("manifest entry needs a bool usedFallback");
                const VValue* tagValue = (*m)["tag"];
                const VText* tag = tagValue != nullptr ? tagValue->as<VText>() : nullptr;
                loaded.entries.push_back(IndexEntry{root, path, type,
                                                    tag != nullptr ? std::optional<std::string>(tag->value())
                                                                   : std::nullopt,
                                                    key->value(), a, usedFallback->value()});
            }
        }
    }
    return loaded;
}

Bytes encodeAddressList(const std::set<Address>& addresses) {
    std::vector<VValue> items;
    for (const Address& a : addresses) items.push_back(hashOf(a));
    return encodeCanonicalCbor(VSeq(std::move(items)));
}

std::optional<std::set<Address>> decodeAddressList(ByteView bytes) {
    try {
        const VValue value = decodeCanonicalCbor(bytes);
        const VSeq* seq = value.as<VSeq>();
        if (seq == nullptr) return std::nullopt;
        std::set<Address> out;
        for (const VValue& item : seq->items()) {
            const VHash* h = item.as<VHash>();
            if (h == nullptr) return std::nullopt;
            out.insert(addressOf(*h));
        }
        return out;
    } catch (const StoreException&) {
        return std::nullopt;
    } catch (const std::invalid_argument&) {
        return std::nullopt;
    }
}

} // namespace hollet::detail
