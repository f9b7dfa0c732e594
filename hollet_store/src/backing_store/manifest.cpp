#include "backing_store/manifest.hpp"

#include "hollet_store/cbor/canonical_cbor.hpp"
#include "hollet_store/errors/errors.hpp"
#include "hollet_store/store/background_priority.hpp"

#include <QThread>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <stdexcept>
#include <thread>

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

constexpr std::size_t headWidth(std::uint64_t n) noexcept {
    return n < 24 ? 1 : n <= 0xff ? 2 : n <= 0xffff ? 3 : n <= 0xffffffffULL ? 5 : 9;
}

std::uint8_t* putHead(std::uint8_t* p, unsigned major, std::uint64_t n) noexcept {
    const auto m = static_cast<std::uint8_t>(major << 5);
    const std::size_t width = headWidth(n);
    if (width == 1) {
        *p = static_cast<std::uint8_t>(m | n);
        return p + 1;
    }
    // 24 to 27 for arguments of 1, 2, 4 and 8 bytes.
    *p++ = static_cast<std::uint8_t>(m | (width == 2 ? 24 : width == 3 ? 25 : width == 5 ? 26 : 27));
    for (std::size_t i = width - 1; i-- > 0;) *p++ = static_cast<std::uint8_t>(n >> (8 * i));
    return p;
}

std::uint8_t* put(std::uint8_t* p, const void* data, std::size_t n) noexcept {
    if (n != 0) std::memcpy(p, data, n);
    return p + n;
}

template <std::size_t N>
std::uint8_t* put(std::uint8_t* p, const std::array<std::uint8_t, N>& block) noexcept {
    std::memcpy(p, block.data(), N);
    return p + N;
}

std::uint8_t* putString(std::uint8_t* p, unsigned major, const void* data, std::size_t n) noexcept {
    return put(putHead(p, major, n), data, n);
}

Bytes encodedKey(std::string_view key) {
    Bytes b;
    encodeCanonicalCborTo(VText(std::string(key)), b);
    return b;
}

template <std::size_t N>
std::array<std::uint8_t, N> block(const Bytes& bytes) {
    if (bytes.size() != N) throw std::logic_error("manifest entry block of an unexpected size");
    std::array<std::uint8_t, N> out;
    std::memcpy(out.data(), bytes.data(), N);
    return out;
}

template <std::size_t N>
std::array<std::uint8_t, N> block(std::initializer_list<Bytes> parts) {
    Bytes joined;
    for (const Bytes& part : parts) joined.insert(joined.end(), part.begin(), part.end());
    return block<N>(joined);
}

// The constant runs of an entry map's bytes, between its values; keys in canonical order
// (shorter first): tag, path, root, type, address, sortKey, usedFallback.
struct EntryBlocks {
    // The map's head with the first key: "tag" when there is one, else "path".
    std::array<std::uint8_t, 5> tagStart = block<5>({Bytes{0xa7}, encodedKey("tag")});
    std::array<std::uint8_t, 6> pathStart = block<6>({Bytes{0xa6}, encodedKey("path")});
    std::array<std::uint8_t, 5> path = block<5>(encodedKey("path"));
    std::array<std::uint8_t, 5> root = block<5>(encodedKey("root"));
    std::array<std::uint8_t, 5> type = block<5>(encodedKey("type"));
    // The "address" key and a sha256 hash up to its 32 digest bytes.
    std::array<std::uint8_t, 23> address = block<23>({encodedKey("address"), [] {
        Bytes b;
        encodeCanonicalCborTo(hashOf(Address(Sha256Digest{})), b);
        b.resize(b.size() - Sha256Digest{}.size());
        return b;
    }()});
    std::array<std::uint8_t, 8> sortKey = block<8>(encodedKey("sortKey"));
    // The "usedFallback" key with false, and with true.
    std::array<std::uint8_t, 14> usedFallback[2] = {block<14>({encodedKey("usedFallback"), Bytes{0xf4}}),
                                                    block<14>({encodedKey("usedFallback"), Bytes{0xf5}})};
};

const EntryBlocks& entryBlocks() {
    static const EntryBlocks blocks;
    return blocks;
}

constexpr std::size_t kDigestSize = Sha256Digest{}.size();

// Sort keys this long (a large map's own bytes) are written from the entry itself, not copied.
constexpr std::size_t kSortKeyInPlace = 16 * 1024;

bool sortKeyInPlace(const IndexEntry& e) noexcept { return e.sortKey.size() >= kSortKeyInPlace; }

/// The exact size of encodeEntry()'s bytes, without a sort key left in place.
std::size_t entrySize(const IndexEntry& e) noexcept {
    std::size_t n = 6 + 5 + 5 + 23 + kDigestSize + 8 + 14;
    if (e.tag) n += 4 + headWidth(e.tag->size()) + e.tag->size();
    n += headWidth(e.path.size()) + e.path.size();
    n += headWidth(e.root.size()) + e.root.size();
    n += headWidth(e.typeName.size()) + e.typeName.size();
    n += headWidth(e.sortKey.size()) + (sortKeyInPlace(e) ? 0 : e.sortKey.size());
    return n;
}

/// The bytes of a root's text with the keys around it, made once for the entries of one root.
struct RootBlock {
    std::string_view root;
    Bytes bytes;

    RootBlock(std::string_view name, const EntryBlocks& k) : root(name) {
        bytes.resize(k.root.size() + headWidth(name.size()) + name.size() + k.type.size());
        std::uint8_t* p = put(bytes.data(), k.root);
        p = putString(p, 3, name.data(), name.size());
        put(p, k.type);
    }
};

/// The bytes of a part of a chunk: its buffer in pieces, with the sort keys left in place between them.
struct PartWriter {
    std::uint8_t* p;
    std::uint8_t* pieceStart;
    std::vector<ByteView>& pieces;

    void leaveInPlace(ByteView bytes) {
        pieces.emplace_back(pieceStart, static_cast<std::size_t>(p - pieceStart));
        pieces.push_back(bytes);
        pieceStart = p;
    }
    void finish() {
        if (p != pieceStart) pieces.emplace_back(pieceStart, static_cast<std::size_t>(p - pieceStart));
    }
};

// The canonical bytes of entryValue(e), entrySize(e) of them into the writer's buffer.
void encodeEntry(const IndexEntry& e, PartWriter& w, const EntryBlocks& k, const RootBlock& root) {
    std::uint8_t* p = w.p;
    if (e.tag) {
        p = put(p, k.tagStart);
        p = putString(p, 3, e.tag->data(), e.tag->size());
        p = put(p, k.path);
    } else {
        p = put(p, k.pathStart);
    }
    p = putString(p, 3, e.path.data(), e.path.size());
    if (e.root == root.root) {
        p = put(p, root.bytes.data(), root.bytes.size());
    } else {
        p = put(p, k.root);
        p = putString(p, 3, e.root.data(), e.root.size());
        p = put(p, k.type);
    }
    p = putString(p, 3, e.typeName.data(), e.typeName.size());
    p = put(p, k.address);
    p = put(p, e.address.digest().data(), kDigestSize);
    p = put(p, k.sortKey);
    if (sortKeyInPlace(e)) {
        w.p = putHead(p, 2, e.sortKey.size());
        w.leaveInPlace(e.sortKey);
        p = w.p;
    } else {
        p = putString(p, 2, e.sortKey.data(), e.sortKey.size());
    }
    w.p = put(p, k.usedFallback[e.usedFallback ? 1 : 0]);
}

} // namespace

EntryChunk::EntryChunk(std::string root, std::vector<IndexEntry> entries)
    : _root(std::move(root)), _count(entries.size()), _entries(std::move(entries)) {
    std::call_once(_decodeOnce, [] {});
}

EntryChunk::EntryChunk(std::string root, IndexRuns runs)
    : _root(std::move(root)), _count(runs.size()), _runs(std::move(runs)) {}

EntryChunk::EntryChunk(std::string root, std::size_t count, std::shared_ptr<const void> owner, ByteView kept)
    : _root(std::move(root)), _count(count), _owner(std::move(owner)), _kept(kept) {
    std::call_once(_encodeOnce, [] {});
}

std::vector<ByteView> EntryChunk::encoded() const {
    if (_owner) return {_kept};
    std::call_once(_encodeOnce, [this] {
        // A large root's entries are encoded in parts side by side, each part's bytes kept as made;
        // long sort keys stay in the entries, which the chunk holds as long as its bytes.
        constexpr std::size_t kEntriesPerPart = 16384;
        const std::size_t threads = static_cast<std::size_t>(std::clamp(QThread::idealThreadCount(), 1, 8));
        // Each part lies within one list: the chunk's own, or one of its runs.
        struct Part {
            const std::vector<IndexEntry>* list;
            std::size_t from, to;
        };
        std::vector<Part> plan;
        auto split = [&](const std::vector<IndexEntry>& list, std::size_t parts) {
            for (std::size_t part = 0; part < parts; ++part) {
                plan.push_back(Part{&list, list.size() * part / parts, list.size() * (part + 1) / parts});
            }
        };
        if (_runs.runs.empty()) {
            split(_entries, std::clamp<std::size_t>(_entries.size() / kEntriesPerPart, 1, threads));
        } else {
            for (const auto& run : _runs.runs) split(*run, std::max<std::size_t>(run->size() / kEntriesPerPart, 1));
        }
        _encoded.resize(plan.size());
        std::atomic<std::size_t> next{0};
        auto work = [&] {
            const EntryBlocks& k = entryBlocks();
            for (std::size_t i = next++; i < plan.size(); i = next++) {
                const Part& part = plan[i];
                if (part.from == part.to) continue;
                const IndexEntry* const first = part.list->data() + part.from;
                const IndexEntry* const last = part.list->data() + part.to;
                std::size_t size = 0;
                for (const IndexEntry* e = first; e != last; ++e) size += entrySize(*e);
                EncodedPart& out = _encoded[i];
                // Every byte is written below: no need to clear them first.
                out.bytes = std::make_unique_for_overwrite<std::uint8_t[]>(size);
                const RootBlock root(first->root, k);
                PartWriter writer{out.bytes.get(), out.bytes.get(), out.pieces};
                for (const IndexEntry* e = first; e != last; ++e) encodeEntry(*e, writer, k, root);
                writer.finish();
            }
        };
        std::vector<std::thread> helpers;
        for (std::size_t t = 1; t < threads && t < plan.size(); ++t) helpers.emplace_back(work);
        work();
        for (std::thread& helper : helpers) helper.join();
    });
    std::vector<ByteView> views;
    for (const EncodedPart& part : _encoded) views.insert(views.end(), part.pieces.begin(), part.pieces.end());
    return views;
}

const std::vector<IndexEntry>& EntryChunk::entries() const {
    std::call_once(_decodeOnce, [this] {
        if (!_runs.runs.empty()) {
            _entries = _runs.joined();
            return;
        }
        if (std::optional<std::vector<IndexEntry>> read = readKeptEntries(_kept, _count)) {
            _entries = std::move(*read);
            return;
        }
        // The kept bytes read as the items of one sequence.
        Bytes seq;
        writeHead(seq, 4, _count);
        for (const ByteView kept : encoded()) seq.insert(seq.end(), kept.begin(), kept.end());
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
    for (const auto& chunk : chunks) {
        for (const ByteView piece : chunk->encoded()) out.push_back(piece);
    }
    return out;
}

std::size_t ManifestPieces::size() const {
    std::size_t size = head.size();
    for (const auto& chunk : chunks) {
        for (const ByteView piece : chunk->encoded()) size += piece.size();
    }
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

// Paths, roots and type names are mostly ASCII, which is well-formed UTF-8: checked a word at a time.
bool isAscii(ByteView bytes) noexcept {
    std::size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes.data() + i, 8);
        if ((word & 0x8080808080808080ULL) != 0) return false;
    }
    for (; i < bytes.size(); ++i) {
        if (bytes[i] >= 0x80) return false;
    }
    return true;
}

// One pass over manifest bytes in the form the writer makes, checking each head, text and length
// as the canonical decoder would; any other form gives up, and the bytes are decoded whole.
class PieceScan {
public:
    explicit PieceScan(ByteView bytes, std::size_t at = 0) : _bytes(bytes), _at(at) {}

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
            std::memcmp(expected.data(), _bytes.data() + _at, expected.size()) != 0) {
            return false;
        }
        _at += expected.size();
        return true;
    }
    /// One byte that is either of two.
    bool oneOf(std::uint8_t a, std::uint8_t b) {
        if (_at >= _bytes.size() || (_bytes[_at] != a && _bytes[_at] != b)) return false;
        ++_at;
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
        if (major == 3 && !isAscii(content) &&
            !isWellFormedUtf8({reinterpret_cast<const char*>(content.data()), content.size()})) {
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

/// One entry map as the writer writes it: its values, viewed in the bytes.
struct EntryFields {
    std::optional<ByteView> tag;
    ByteView path, root, type, digest, sortKey;
    bool usedFallback = false;
};

/// One entry map with every key the writer writes and values of their kinds.
std::optional<EntryFields> scanEntryFields(PieceScan& scan, ByteView bytes, const EntryKeys& k) {
    const std::optional<std::uint64_t> keys = scan.head(5);
    if (!keys || (*keys != 6 && *keys != 7)) return std::nullopt;
    EntryFields f;
    if (*keys == 7 && !(scan.literal(k.tag) && (f.tag = scan.string(3)))) return std::nullopt;
    std::optional<ByteView> path, root, type, sortKey;
    if (!scan.literal(k.path) || !(path = scan.string(3)) || !scan.literal(k.root) || !(root = scan.string(3)) ||
        !scan.literal(k.type) || !(type = scan.string(3)) || !scan.literal(k.address) || !scan.literal(k.hashHead)) {
        return std::nullopt;
    }
    const std::size_t digestAt = scan.at();
    if (!scan.raw(32) || !scan.literal(k.sortKey) || !(sortKey = scan.string(2)) || !scan.literal(k.usedFallback)) {
        return std::nullopt;
    }
    f.usedFallback = scan.at() < bytes.size() && bytes[scan.at()] == 0xf5;
    if (!scan.oneOf(0xf4, 0xf5)) return std::nullopt;
    f.path = *path, f.root = *root, f.type = *type, f.sortKey = *sortKey;
    f.digest = bytes.subspan(digestAt, 32);
    return f;
}

} // namespace

std::optional<std::vector<IndexEntry>> readKeptEntries(ByteView kept, std::size_t count) {
    const EntryKeys& k = entryKeys();
    PieceScan scan(kept);
    auto text = [](ByteView v) { return std::string(reinterpret_cast<const char*>(v.data()), v.size()); };
    std::vector<IndexEntry> out;
    out.reserve(count);
    while (!scan.atEnd()) {
        const std::optional<EntryFields> f = scanEntryFields(scan, kept, k);
        if (!f) return std::nullopt;
        Sha256Digest digest;
        std::memcpy(digest.data(), f->digest.data(), digest.size());
        out.push_back(IndexEntry{text(f->root), text(f->path), text(f->type),
                                 f->tag ? std::optional<std::string>(text(*f->tag)) : std::nullopt,
                                 Bytes(f->sortKey.begin(), f->sortKey.end()), Address(digest), f->usedFallback});
    }
    if (out.size() != count) return std::nullopt;
    return out;
}

namespace {

/// The entries one scan met: where each began, and where each run of one root began.
struct ScannedPart {
    std::vector<std::size_t> starts;
    /// The index in `starts` of a run's first entry, and the run's root.
    std::vector<std::pair<std::size_t, std::string_view>> runs;
    /// Where the scan stopped: past its last entry, or at the entry that does not read.
    std::size_t end = 0;
    bool failed = false;
};

/// Entries one after another from `from`, up to the first that starts at or past `limit`, the end of
/// the bytes, or one that does not read.
ScannedPart scanEntries(ByteView bytes, std::size_t from, std::size_t limit, const EntryKeys& k) {
    ScannedPart part;
    PieceScan scan(bytes, from);
    while (scan.at() < limit && !scan.atEnd()) {
        const std::size_t start = scan.at();
        const std::optional<EntryFields> fields = scanEntryFields(scan, bytes, k);
        if (!fields) {
            part.end = start;
            part.failed = true;
            return part;
        }
        const std::string_view root(reinterpret_cast<const char*>(fields->root.data()), fields->root.size());
        if (part.runs.empty() || part.runs.back().second != root) part.runs.emplace_back(part.starts.size(), root);
        part.starts.push_back(start);
    }
    part.end = scan.at();
    return part;
}

/// The first place at or after `from` where an entry map may start (its head and first key).
std::size_t likelyEntryStart(ByteView bytes, std::size_t from, const EntryKeys& k) {
    for (std::size_t at = from; at < bytes.size(); ++at) {
        const std::uint8_t b = bytes[at];
        if (b != 0xa6 && b != 0xa7) continue;
        const Bytes& key = b == 0xa6 ? k.path : k.tag;
        if (bytes.size() - at - 1 >= key.size() && std::memcmp(bytes.data() + at + 1, key.data(), key.size()) == 0) {
            return at;
        }
    }
    return bytes.size();
}

/// The entries from `from` to the end of the bytes, as one scan from `from` meets them. The bytes are
/// cut into `parts`, each scanned on a thread of its own from the first place an entry may start; a
/// part counts only when the scan before it ends on one of its entries (from there on both scans are
/// the same), else it is scanned again from where that scan ended. The answer is the one scan's.
std::vector<ScannedPart> scanAllEntries(ByteView bytes, std::size_t from, unsigned parts, const EntryKeys& k) {
    const std::size_t length = bytes.size() - from;
    parts = static_cast<unsigned>(std::clamp<std::size_t>(parts, 1, std::max<std::size_t>(length, 1)));
    std::vector<std::size_t> cuts;
    for (unsigned i = 0; i <= parts; ++i) cuts.push_back(from + length * i / parts);
    std::vector<ScannedPart> scanned(parts);
    if (parts == 1) {
        scanned[0] = scanEntries(bytes, from, cuts[1], k);
    } else {
        // Threads of their own, below the interface thread's priority: as many as the processors, they
        // would otherwise keep it waiting while the window first shows.
        std::vector<std::thread> threads;
        for (unsigned i = 0; i < parts; ++i) {
            threads.emplace_back([&, i] {
                lowerThreadPriority();
                const std::size_t start = i == 0 ? from : likelyEntryStart(bytes, cuts[i], k);
                scanned[i] = scanEntries(bytes, start, cuts[i + 1], k);
            });
        }
        for (std::thread& thread : threads) thread.join();
    }
    std::vector<ScannedPart> chain;
    chain.push_back(std::move(scanned[0]));
    for (unsigned i = 1; i < parts && !chain.back().failed; ++i) {
        const std::size_t at = chain.back().end;
        ScannedPart& part = scanned[i];
        const auto met = std::lower_bound(part.starts.begin(), part.starts.end(), at);
        if (met == part.starts.end() || *met != at) {
            chain.push_back(scanEntries(bytes, at, cuts[i + 1], k));
            continue;
        }
        // Only the entries from the one met on.
        const std::size_t first = static_cast<std::size_t>(met - part.starts.begin());
        ScannedPart tail;
        tail.starts.assign(met, part.starts.end());
        for (std::size_t r = 0; r < part.runs.size(); ++r) {
            const std::size_t runEnd = r + 1 < part.runs.size() ? part.runs[r + 1].first : part.starts.size();
            if (runEnd > first) tail.runs.emplace_back(std::max(part.runs[r].first, first) - first, part.runs[r].second);
        }
        tail.end = part.end;
        tail.failed = part.failed;
        chain.push_back(std::move(tail));
    }
    return chain;
}

} // namespace

std::optional<LoadedPieces> readManifestPieces(std::shared_ptr<const Bytes> bytes) {
    const ByteView view(*bytes);
    return readManifestPieces(std::move(bytes), view);
}

std::optional<LoadedPieces> readManifestPieces(std::shared_ptr<const void> owner, ByteView bytes) {
    // A large manifest is checked on several threads; a small one is not worth starting them.
    constexpr std::size_t kBytesPerThread = 8 << 20;
    // As many as the processors this process may run on, not every processor of the machine.
    const unsigned threads = static_cast<unsigned>(std::clamp(QThread::idealThreadCount(), 1, 8));
    const std::size_t parts = std::min<std::size_t>(threads, bytes.size() / kBytesPerThread + 1);
    return readManifestPieces(std::move(owner), bytes, static_cast<unsigned>(parts));
}

std::optional<LoadedPieces> readManifestPieces(std::shared_ptr<const void> owner, ByteView bytes, unsigned parts) {
    const EntryKeys& k = entryKeys();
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
    // Every entry up to the end of the bytes: the manifest reads when they are exactly `count`.
    const std::vector<ScannedPart> chain = scanAllEntries(bytes, scan.at(), parts, k);
    if (chain.back().failed || chain.back().end != bytes.size()) return std::nullopt;
    std::size_t total = 0;
    for (const ScannedPart& part : chain) total += part.starts.size();
    if (total != *count) return std::nullopt;
    std::string_view chunkRoot;
    std::size_t chunkStart = 0;
    std::size_t chunkCount = 0;
    auto close = [&](std::size_t end) {
        if (chunkCount == 0) return;
        loaded.chunks.push_back(
            std::make_shared<const EntryChunk>(std::string(chunkRoot), chunkCount, owner, bytes.subspan(chunkStart, end - chunkStart)));
    };
    for (const ScannedPart& part : chain) {
        for (std::size_t r = 0; r < part.runs.size(); ++r) {
            const std::size_t first = part.runs[r].first;
            const std::size_t runEnd = r + 1 < part.runs.size() ? part.runs[r + 1].first : part.starts.size();
            // A run cut where the parts meet goes on in the same chunk.
            if (chunkCount == 0 || part.runs[r].second != chunkRoot) {
                close(part.starts[first]);
                chunkRoot = part.runs[r].second;
                chunkStart = part.starts[first];
                chunkCount = 0;
            }
            chunkCount += runEnd - first;
        }
    }
    close(bytes.size());
    return loaded;
}

} // namespace hollet::detail
