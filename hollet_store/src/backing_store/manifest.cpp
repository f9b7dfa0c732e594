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
    : _root(std::move(root)), _count(entries.size()), _entries(std::move(entries)) {
    std::call_once(_decodeOnce, [] {});
}

EntryChunk::EntryChunk(std::string root, std::size_t count, std::shared_ptr<const Bytes> source, std::size_t offset,
                       std::size_t length)
    : _root(std::move(root)), _count(count), _source(std::move(source)), _offset(offset), _length(length) {
    std::call_once(_encodeOnce, [] {});
}

ByteView EntryChunk::encoded() const {
    if (_source) return ByteView(*_source).subspan(_offset, _length);
    std::call_once(_encodeOnce, [this] {
        for (const IndexEntry& e : _entries) encodeCanonicalCborTo(entryValue(e), _encoded);
    });
    return _encoded;
}

const std::vector<IndexEntry>& EntryChunk::entries() const {
    std::call_once(_decodeOnce, [this] {
        // The kept bytes read as the items of one sequence.
        Bytes seq;
        writeHead(seq, 4, _count);
        const ByteView kept = encoded();
        seq.insert(seq.end(), kept.begin(), kept.end());
        const VValue items = decodeCanonicalCbor(seq);
        std::vector<VValue> maps;
        for (const VValue& item : items.as<VSeq>()->items()) maps.push_back(item);
        _entries = readManifest(VMap({{"entries", VSeq(std::move(maps))}})).entries;
    });
    return _entries;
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
    for (const auto& chunk : chunks) count += chunk->count();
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

namespace {

// One pass over manifest bytes in the form the writer makes, checking each head, text and length
// as the canonical decoder would; any other form gives up, and the bytes are decoded whole.
class PieceScan {
public:
    explicit PieceScan(ByteView bytes) : _bytes(bytes) {}

    bool atEnd() const noexcept { return _at == _bytes.size(); }
    std::size_t at() const noexcept { return _at; }

    /// The argument of a head of the major type in its shortest form.
    std::optional<std::uint64_t> head(unsigned major) {
        if (_at >= _bytes.size() || (_bytes[_at] >> 5) != major) return std::nullopt;
        const unsigned ai = _bytes[_at++] & 0x1f;
        if (ai < 24) return ai;
        if (ai > 27) return std::nullopt;
        const std::size_t width = std::size_t{1} << (ai - 24);
        if (_bytes.size() - _at < width) return std::nullopt;
        std::uint64_t n = 0;
        for (std::size_t i = 0; i < width; ++i) n = (n << 8) | _bytes[_at++];
        const std::uint64_t floor = ai == 24 ? 24 : std::uint64_t{1} << (8 * (width / 2));
        if (n < floor) return std::nullopt;
        return n;
    }
    bool literal(ByteView expected) {
        if (_bytes.size() - _at < expected.size() ||
            !std::equal(expected.begin(), expected.end(), _bytes.begin() + static_cast<std::ptrdiff_t>(_at))) {
            return false;
        }
        _at += expected.size();
        return true;
    }
    bool raw(std::size_t n) {
        if (_bytes.size() - _at < n) return false;
        _at += n;
        return true;
    }
    /// The content of a byte string (major 2) or a well-formed text (major 3).
    std::optional<ByteView> string(unsigned major) {
        const std::optional<std::uint64_t> n = head(major);
        if (!n || *n > _bytes.size() - _at) return std::nullopt;
        const ByteView content = _bytes.subspan(_at, static_cast<std::size_t>(*n));
        if (major == 3 && !isWellFormedUtf8({reinterpret_cast<const char*>(content.data()), content.size()})) {
            return std::nullopt;
        }
        _at += content.size();
        return content;
    }
    /// Passes over one well-formed item of definite length, at most `depth` levels deep.
    bool skip(int depth) {
        if (depth < 0 || _at >= _bytes.size()) return false;
        const unsigned major = _bytes[_at] >> 5;
        if (major == 2 || major == 3) return string(major).has_value();
        if (major == 7) {
            const std::uint8_t b = _bytes[_at];
            const std::size_t width = b == 0xf9 ? 3 : b == 0xfa ? 5 : b == 0xfb ? 9 : 1;
            if (_bytes.size() - _at < width) return false;
            _at += width;
            return true;
        }
        const std::optional<std::uint64_t> n = head(major);
        if (!n) return false;
        if (major == 0 || major == 1) return true;
        if (major == 6) return skip(depth - 1);
        const std::uint64_t items = major == 5 ? *n * 2 : *n;
        for (std::uint64_t i = 0; i < items; ++i) {
            if (!skip(depth - 1)) return false;
        }
        return true;
    }

private:
    ByteView _bytes;
    std::size_t _at = 0;
};

Bytes encodedText(std::string_view text) { return encodeCanonicalCbor(VText(std::string(text))); }

struct EntryKeys {
    Bytes tag = encodedText("tag"), path = encodedText("path"), root = encodedText("root"), type = encodedText("type"),
          address = encodedText("address"), sortKey = encodedText("sortKey"), usedFallback = encodedText("usedFallback"),
          roots = encodedText("roots"), entries = encodedText("entries");
    /// A sha256 hash up to its 32 digest bytes.
    Bytes hashHead = [] {
        Bytes b = encodeCanonicalCbor(VHash("sha256", Bytes(32, 0)));
        b.resize(b.size() - 32);
        return b;
    }();
};

const EntryKeys& entryKeys() {
    static const EntryKeys keys;
    return keys;
}

/// One entry map with every key the writer writes and values of their kinds; its root's text.
std::optional<std::string_view> scanEntry(PieceScan& scan, const EntryKeys& k) {
    const std::optional<std::uint64_t> keys = scan.head(5);
    if (!keys || (*keys != 6 && *keys != 7)) return std::nullopt;
    if (*keys == 7 && !(scan.literal(k.tag) && scan.string(3))) return std::nullopt;
    if (!scan.literal(k.path) || !scan.string(3) || !scan.literal(k.root)) return std::nullopt;
    const std::optional<ByteView> root = scan.string(3);
    if (!root || !scan.literal(k.type) || !scan.string(3)) return std::nullopt;
    if (!scan.literal(k.address) || !scan.literal(k.hashHead) || !scan.raw(32)) return std::nullopt;
    if (!scan.literal(k.sortKey) || !scan.string(2) || !scan.literal(k.usedFallback)) return std::nullopt;
    if (!scan.literal(Bytes{0xf4}) && !scan.literal(Bytes{0xf5})) return std::nullopt;
    return std::string_view(reinterpret_cast<const char*>(root->data()), root->size());
}

} // namespace

std::optional<LoadedPieces> readManifestPieces(std::shared_ptr<const Bytes> source) {
    const EntryKeys& k = entryKeys();
    const ByteView bytes(*source);
    PieceScan scan(bytes);
    const std::optional<std::uint64_t> top = scan.head(5);
    if (!top || *top != 2 || !scan.literal(k.roots)) return std::nullopt;
    const std::size_t rootsStart = scan.at();
    // Roots are hashes: a few levels deep at most.
    if (!scan.skip(8)) return std::nullopt;
    LoadedPieces loaded;
    try {
        const VValue roots = decodeCanonicalCbor(bytes.subspan(rootsStart, scan.at() - rootsStart));
        const VMap* map = roots.as<VMap>();
        if (map == nullptr) return std::nullopt;
        for (const VEntry& e : map->entries()) {
            const VHash* h = e.value.as<VHash>();
            if (h == nullptr || h->algorithm() != "sha256" || h->digest().size() != 32) return std::nullopt;
            loaded.roots.emplace_back(e.key, addressOf(*h));
        }
    } catch (const StoreException&) {
        return std::nullopt;
    } catch (const std::invalid_argument&) {
        return std::nullopt;
    }
    if (!scan.literal(k.entries)) return std::nullopt;
    const std::optional<std::uint64_t> count = scan.head(4);
    if (!count) return std::nullopt;
    std::string_view chunkRoot;
    std::size_t chunkStart = scan.at();
    std::size_t chunkCount = 0;
    auto close = [&](std::size_t end) {
        if (chunkCount == 0) return;
        loaded.chunks.push_back(
            std::make_shared<const EntryChunk>(std::string(chunkRoot), chunkCount, source, chunkStart, end - chunkStart));
    };
    for (std::uint64_t i = 0; i < *count; ++i) {
        const std::size_t start = scan.at();
        const std::optional<std::string_view> root = scanEntry(scan, k);
        if (!root) return std::nullopt;
        if (chunkCount == 0 || *root != chunkRoot) {
            close(start);
            chunkRoot = *root;
            chunkStart = start;
            chunkCount = 0;
        }
        ++chunkCount;
    }
    close(scan.at());
    if (!scan.atEnd()) return std::nullopt;
    return loaded;
}

} // namespace hollet::detail
