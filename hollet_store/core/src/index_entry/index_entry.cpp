#include "hollet_store/index_entry/index_entry.hpp"

#include "hollet_store/cbor/canonical_cbor.hpp"
#include "hollet_store/errors/errors.hpp"

#include <atomic>
#include <charconv>
#include <exception>
#include <functional>
#include <optional>
#include <thread>

namespace hollet {

namespace {

int sign(int c) noexcept { return c < 0 ? -1 : (c > 0 ? 1 : 0); }

/// Counts the nodes the walk will visit; fails as encoding the whole value would when any node,
/// inside annotations and extensions too, sits deeper than kMaxNesting.
std::size_t countNodes(const VValue& node, int depth) {
    if (depth > kMaxNesting) throw UnsupportedValueException("value nesting exceeds 512 levels");
    switch (node.kind()) {
    case ValueKind::Map: {
        std::size_t n = 1;
        for (const VEntry& e : node.as<VMap>()->entries()) n += countNodes(e.value, depth + 1);
        return n;
    }
    case ValueKind::Seq: {
        std::size_t n = 1;
        for (const VValue& item : node.as<VSeq>()->items()) n += countNodes(item, depth + 1);
        return n;
    }
    case ValueKind::Extension: countNodes(node.as<VExtension>()->value(), depth + 1); return 1;
    case ValueKind::Annotated: countNodes(node.as<VAnnotated>()->value(), depth + 1); return 1;
    default: return 1;
    }
}

/// The encoded key of each entry, in entry order.
std::vector<Bytes> keyBytes(const VMap& map) {
    std::vector<Bytes> keys;
    keys.reserve(map.size());
    for (const VEntry& e : map.entries()) {
        Bytes key;
        detail::writeHead(key, 3, e.key.size());
        key.insert(key.end(), e.key.begin(), e.key.end());
        keys.push_back(std::move(key));
    }
    return keys;
}

/// The order in which a walk takes a map's entries: their own, or (canonical) that of their
/// encoded keys, as decoding the map's canonical bytes gives them.
std::vector<std::size_t> entryOrder(const std::vector<Bytes>& keys, bool canonical) {
    std::vector<std::size_t> order(keys.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    if (canonical) {
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return compareBytes(keys[a], keys[b]) < 0; });
    }
    return order;
}

/// A node's canonical bytes: held by its entry as its sort key, or (a keyed extension's) on their own.
struct Held {
    Bytes own;
    std::size_t entry = 0;
    bool inEntry = false;
    /// The sort key of a run's first entry, when the node's entries are a run of their own.
    const Bytes* inRun = nullptr;
};

/// A run taken whole, to go before the walk's own entry at `at`.
struct RunAt {
    std::size_t at;
    std::shared_ptr<const std::vector<IndexEntry>> run;
};

/// A subtree walked on its own: its entries and its canonical bytes (an entry index counts from
/// the subtree's first entry).
struct Piece {
    const VValue* node = nullptr;
    std::string path;
    std::size_t count = 0;
    std::vector<IndexEntry> entries;
    Held bytes;
    std::exception_ptr failure;
};

/// Whether `path` is below `parent`: a key or item of it, or deeper.
bool isBelow(std::string_view path, std::string_view parent) {
    if (parent.empty()) return !path.empty();
    return path.size() > parent.size() && path.starts_with(parent) &&
           (path[parent.size()] == '.' || path[parent.size()] == '[');
}

struct Walk {
    const std::string& root;
    const DescriptorMap& descriptors;
    /// Map entries in canonical key order rather than their own.
    bool canonical = false;
    std::vector<IndexEntry> entries;
    /// Subtrees already walked, in the order this walk meets them: taken as they are.
    std::vector<Piece>* pieces = nullptr;
    std::size_t nextPiece = 0;
    /// Subtrees walked ahead, taken where the walk meets them.
    IndexAhead* ahead = nullptr;
    /// When set, subtrees walked ahead are taken as runs of their own, kept here.
    std::vector<RunAt>* runs = nullptr;
    /// The root's entries as last bound: unchanged subtrees are copied from there.
    const IndexReuse* reuse = nullptr;
    /// The root value with the address of its canonical bytes, when the caller hashes them.
    const VValue* knownNode = nullptr;
    const std::function<Address()>* knownAddress = nullptr;

    ByteView view(const Held& held) const {
        if (held.inRun != nullptr) return ByteView(*held.inRun);
        return held.inEntry ? ByteView(entries[held.entry].sortKey) : ByteView(held.own);
    }

    /// Appends the node's entry and its children's; gives the node's canonical bytes, which a list
    /// or map makes from its children's bytes instead of encoding its subtree again.
    Held visit(const VValue& node, const std::string& path) {
        if (pieces != nullptr && nextPiece < pieces->size() && (*pieces)[nextPiece].node == &node) {
            Piece& piece = (*pieces)[nextPiece++];
            if (piece.failure) std::rethrow_exception(piece.failure);
            const std::size_t first = entries.size();
            entries.insert(entries.end(), std::make_move_iterator(piece.entries.begin()),
                           std::make_move_iterator(piece.entries.end()));
            Held held = std::move(piece.bytes);
            if (held.inEntry) held.entry += first;
            return held;
        }
        if (ahead != nullptr && canonical && node.kind() == ValueKind::Map && runs != nullptr) {
            if (std::shared_ptr<const std::vector<IndexEntry>> run = ahead->takeRun(root, path, node, descriptors)) {
                runs->push_back(RunAt{entries.size(), run});
                Held held;
                held.inRun = &run->front().sortKey;
                return held;
            }
        } else if (ahead != nullptr && canonical && node.kind() == ValueKind::Map) {
            if (std::optional<std::vector<IndexEntry>> kept = ahead->take(root, path, node, descriptors)) {
                // A map's first entry holds its canonical bytes as its sort key.
                const std::size_t first = entries.size();
                entries.insert(entries.end(), std::make_move_iterator(kept->begin()), std::make_move_iterator(kept->end()));
                return Held{{}, first, true};
            }
        }
        // A node holding subtrees walked on other threads is left to the walk, which takes them.
        if (reuse != nullptr && canonical && (node.kind() == ValueKind::Map || node.kind() == ValueKind::Seq) &&
            !(pieces != nullptr && nextPiece < pieces->size() && isBelow((*pieces)[nextPiece].path, path))) {
            const std::size_t first = entries.size();
            if (reuse->append(path, node, entries)) return Held{{}, first, true};
        }
        const VExtension* extension = node.as<VExtension>();
        const std::size_t at = entries.size();
        entries.push_back(IndexEntry{
            root,
            path,
            std::string(node.typeName()),
            extension != nullptr ? std::optional<std::string>(extension->tag()) : std::nullopt,
            {},
            Address(Sha256Digest{}),
            extension != nullptr && !descriptors.contains(extension->tag()),
        });
        Held held;
        if (const VMap* map = node.as<VMap>()) {
            held.own = mapBytes(node, *map, path);
        } else if (const VSeq* seq = node.as<VSeq>()) {
            std::vector<Held> items;
            items.reserve(seq->size());
            for (std::size_t i = 0; i < seq->size(); ++i) items.push_back(visit(seq->items()[i], path + "[" + std::to_string(i) + "]"));
            std::size_t total = 0;
            for (const Held& item : items) total += view(item).size();
            detail::writeHead(held.own, 4, seq->size());
            held.own.reserve(held.own.size() + total);
            for (const Held& item : items) {
                const ByteView bytes = view(item);
                held.own.insert(held.own.end(), bytes.begin(), bytes.end());
            }
        } else {
            held.own = encodeCanonicalCbor(node);
        }
        IndexEntry& entry = entries[at];
        entry.address = &node == knownNode ? (*knownAddress)() : Address::sha256Of(held.own);
        if (extension != nullptr && !entry.usedFallback) {
            entry.sortKey = deriveSortKey(node, descriptors);
            return held;
        }
        // The bytes are the sort key: kept there only.
        entry.sortKey = std::move(held.own);
        return Held{{}, at, true};
    }

    Bytes mapBytes(const VValue& node, const VMap& map, const std::string& path) {
        std::vector<Bytes> keys = keyBytes(map);
        const std::vector<std::size_t> order = entryOrder(keys, canonical);
        std::vector<Held> values;
        values.reserve(map.size());
        bool sorted = true;
        for (std::size_t k = 0; k < order.size(); ++k) {
            const VEntry& e = map.entries()[order[k]];
            if (k > 0 && compareBytes(keys[order[k - 1]], keys[order[k]]) > 0) sorted = false;
            values.push_back(visit(e.value, appendKey(path, e.key)));
        }
        // Entries out of canonical order, walked in their own order: the encoder orders them.
        if (!sorted) return encodeCanonicalCbor(node);
        std::size_t total = 0;
        for (std::size_t k = 0; k < order.size(); ++k) total += keys[order[k]].size() + view(values[k]).size();
        Bytes bytes;
        detail::writeHead(bytes, 5, map.size());
        bytes.reserve(bytes.size() + total);
        for (std::size_t k = 0; k < order.size(); ++k) {
            bytes.insert(bytes.end(), keys[order[k]].begin(), keys[order[k]].end());
            const ByteView value = view(values[k]);
            bytes.insert(bytes.end(), value.begin(), value.end());
        }
        return bytes;
    }
};

} // namespace

int IndexEntry::compareTo(const IndexEntry& other) const noexcept {
    if (const int c = compareBytes(sortKey, other.sortKey); c != 0) return c;
    if (const int c = address.compareTo(other.address); c != 0) return c;
    if (const int c = root.compare(other.root); c != 0) return sign(c);
    return sign(path.compare(other.path));
}

namespace {

/// The subtrees of at most `grain` nodes whose parent has more, in the order a walk meets them.
/// Only lists and maps have children of their own in the index. `count`: the node's nodes, when
/// known already.
void planPieces(const VValue& node, const std::string& path, std::optional<std::size_t> count, std::size_t grain,
                bool canonical, std::vector<Piece>& out, const std::string& root, const DescriptorMap& descriptors,
                const IndexAhead* ahead) {
    // A subtree walked ahead is one piece: its walk takes it whole, and its nodes need no count.
    if (ahead != nullptr && canonical && ahead->holds(root, path, node, descriptors)) {
        out.push_back(Piece{&node, path, count.value_or(0), {}, {}, {}});
        return;
    }
    if (!count) count = countNodes(node, 0);
    if (*count <= grain || (node.kind() != ValueKind::Map && node.kind() != ValueKind::Seq)) {
        out.push_back(Piece{&node, path, *count, {}, {}, {}});
        return;
    }
    if (const VMap* map = node.as<VMap>()) {
        for (const std::size_t i : entryOrder(keyBytes(*map), canonical)) {
            const VEntry& e = map->entries()[i];
            planPieces(e.value, appendKey(path, e.key), std::nullopt, grain, canonical, out, root, descriptors, ahead);
        }
    } else {
        const VSeq* seq = node.as<VSeq>();
        for (std::size_t i = 0; i < seq->size(); ++i) {
            planPieces(seq->items()[i], path + "[" + std::to_string(i) + "]", std::nullopt, grain, canonical, out, root,
                       descriptors, ahead);
        }
    }
}

} // namespace

std::vector<IndexEntry> indexRoot(const std::string& root, const VValue& value, const DescriptorMap& descriptors) {
    return indexRoot(root, value, descriptors, 1);
}

namespace {

/// The nodes a walk taking the subtrees `ahead` holds visits itself: each held map counts as one.
/// Nesting is not checked: only for a value whose canonical bytes were made.
std::size_t countWalked(const VValue& node, const std::string& path, const std::string& root,
                        const DescriptorMap& descriptors, const IndexAhead& ahead) {
    if (const VMap* map = node.as<VMap>()) {
        if (ahead.holds(root, path, node, descriptors)) return 1;
        std::size_t n = 1;
        for (const VEntry& e : map->entries()) n += countWalked(e.value, appendKey(path, e.key), root, descriptors, ahead);
        return n;
    }
    if (const VSeq* seq = node.as<VSeq>()) {
        std::size_t n = 1;
        for (std::size_t i = 0; i < seq->size(); ++i) {
            n += countWalked(seq->items()[i], path + "[" + std::to_string(i) + "]", root, descriptors, ahead);
        }
        return n;
    }
    return 1;
}

std::vector<IndexEntry> walkRoot(const std::string& root, const VValue& value, const DescriptorMap& descriptors,
                                 unsigned threads, bool canonical, IndexAhead* ahead = nullptr,
                                 std::vector<RunAt>* runs = nullptr, const IndexReuse* reuse = nullptr,
                                 const std::function<Address()>* address = nullptr) {
    // Fails on too deep a value before anything is walked. A value whose canonical bytes were made
    // (`address`) is within the limit: of it, only what the walk visits itself is counted, not the
    // subtrees it takes whole.
    const bool taking = address != nullptr && canonical && ahead != nullptr && runs != nullptr && ahead->holdsAt(root);
    const std::size_t count = taking ? countWalked(value, "", root, descriptors, *ahead) : countNodes(value, 0);
    Walk walk{root, descriptors, canonical, {}};
    walk.ahead = ahead;
    walk.runs = runs;
    walk.reuse = reuse;
    // With runs, most of the nodes may be in them.
    if (runs == nullptr || ahead == nullptr || ahead->size() == 0) walk.entries.reserve(count);
    constexpr std::size_t kNodesPerThread = 50000;
    std::vector<Piece> pieces;
    if (threads > 1 && count >= 2 * kNodesPerThread) {
        // Subtrees are walked side by side, then joined in the one walk's order; the nodes above
        // them are walked last, from their children's bytes. A failure is the first in that order.
        planPieces(value, "", count, std::max<std::size_t>(count / (threads * 8), 1000), canonical, pieces, root,
                   descriptors, ahead);
        // Subtrees taken as runs are left to the one walk, which takes them without moving them.
        if (runs != nullptr && ahead != nullptr) {
            std::erase_if(pieces, [&](const Piece& piece) { return ahead->holds(root, piece.path, *piece.node, descriptors); });
        }
        std::atomic<std::size_t> next{0};
        auto work = [&] {
            for (std::size_t i = next++; i < pieces.size(); i = next++) {
                Piece& piece = pieces[i];
                try {
                    Walk own{root, descriptors, canonical, {}};
                    own.ahead = ahead;
                    own.reuse = reuse;
                    own.entries.reserve(piece.count);
                    piece.bytes = own.visit(*piece.node, piece.path);
                    piece.entries = std::move(own.entries);
                } catch (...) {
                    piece.failure = std::current_exception();
                }
            }
        };
        std::vector<std::thread> helpers;
        for (unsigned t = 1; t < threads && t < pieces.size(); ++t) helpers.emplace_back(work);
        work();
        for (std::thread& helper : helpers) helper.join();
        walk.pieces = &pieces;
    }
    if (address != nullptr) {
        walk.knownNode = &value;
        walk.knownAddress = address;
    }
    walk.visit(value, "");
    return std::move(walk.entries);
}

} // namespace

std::vector<IndexEntry> indexRoot(const std::string& root, const VValue& value, const DescriptorMap& descriptors,
                                  unsigned threads) {
    return walkRoot(root, value, descriptors, threads, false);
}

std::vector<IndexEntry> indexStored(const std::string& root, const VValue& value, const DescriptorMap& descriptors,
                                    unsigned threads) {
    return walkRoot(root, value, descriptors, threads, true);
}

std::vector<IndexEntry> indexStored(const std::string& root, const VValue& value, const DescriptorMap& descriptors,
                                    unsigned threads, IndexAhead* ahead) {
    return walkRoot(root, value, descriptors, threads, true, ahead);
}

std::size_t IndexRuns::size() const noexcept {
    std::size_t total = 0;
    for (const auto& run : runs) total += run->size();
    return total;
}

std::vector<IndexEntry> IndexRuns::joined() const {
    std::vector<IndexEntry> all;
    all.reserve(size());
    for (const auto& run : runs) all.insert(all.end(), run->begin(), run->end());
    return all;
}

IndexRuns indexStoredRuns(const std::string& root, const VValue& value, const DescriptorMap& descriptors,
                          unsigned threads, IndexAhead* ahead, const IndexReuse* reuse, const Address* address) {
    if (address == nullptr) return indexStoredRuns(root, value, descriptors, threads, ahead, reuse, std::function<Address()>());
    const Address known = *address;
    return indexStoredRuns(root, value, descriptors, threads, ahead, reuse, std::function<Address()>([known] { return known; }));
}

IndexRuns indexStoredRuns(const std::string& root, const VValue& value, const DescriptorMap& descriptors,
                          unsigned threads, IndexAhead* ahead, const IndexReuse* reuse,
                          const std::function<Address()>& address) {
    std::vector<RunAt> taken;
    std::vector<IndexEntry> own =
        walkRoot(root, value, descriptors, threads, true, ahead, &taken, reuse, address ? &address : nullptr);
    IndexRuns out;
    std::size_t from = 0;
    auto ownUpTo = [&](std::size_t to) {
        if (to <= from) return;
        if (from == 0 && to == own.size()) {
            out.runs.push_back(std::make_shared<const std::vector<IndexEntry>>(std::move(own)));
            from = to;
            return;
        }
        out.runs.push_back(std::make_shared<const std::vector<IndexEntry>>(
            std::make_move_iterator(own.begin() + static_cast<std::ptrdiff_t>(from)),
            std::make_move_iterator(own.begin() + static_cast<std::ptrdiff_t>(to))));
        from = to;
    };
    for (RunAt& run : taken) {
        ownUpTo(run.at);
        out.runs.push_back(std::move(run.run));
    }
    ownUpTo(own.size());
    return out;
}

IndexReuse::IndexReuse(IndexRuns previous) : _previous(std::move(previous)) {
    _flat.reserve(_previous.size());
    for (const auto& run : _previous.runs) {
        for (const IndexEntry& entry : *run) {
            if (!entry.tag && entry.sortKey.size() <= kMostBytes && (entry.typeName == "map" || entry.typeName == "seq")) {
                _at.emplace(entry.path, _flat.size());
            }
            _flat.push_back(&entry);
        }
    }
}

namespace {

/// Whether `candidate` is the path of the entry `key` of a map at `parent`, as appendKey makes it.
bool isKeyPath(std::string_view candidate, std::string_view parent, std::string_view key) {
    std::size_t at = 0;
    if (!parent.empty()) {
        if (candidate.size() <= parent.size() || !candidate.starts_with(parent) || candidate[parent.size()] != '.') {
            return false;
        }
        at = parent.size() + 1;
    }
    for (const char c : key) {
        if (c == '\\' || c == '.' || c == '[' || c == ']' || c == '*') {
            if (at >= candidate.size() || candidate[at++] != '\\') return false;
        }
        if (at >= candidate.size() || candidate[at++] != c) return false;
    }
    return at == candidate.size();
}

/// Whether `candidate` is the path of item `index` of a list at `parent`.
bool isItemPath(std::string_view candidate, std::string_view parent, std::size_t index) {
    char digits[24];
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, index);
    const std::string_view number(digits, static_cast<std::size_t>(end - digits));
    return error == std::errc() && candidate.size() == parent.size() + number.size() + 2 &&
           candidate.starts_with(parent) && candidate[parent.size()] == '[' &&
           candidate.substr(parent.size() + 1, number.size()) == number && candidate.back() == ']';
}

} // namespace

bool IndexReuse::_follows(const VValue& node, std::string_view path, std::size_t& at) const {
    if (at >= _flat.size()) return false;
    const IndexEntry& entry = *_flat[at];
    if (entry.tag || entry.path != path || entry.typeName != node.typeName()) return false;
    ++at;
    const std::string_view here = entry.path;
    if (const VMap* map = node.as<VMap>()) {
        // In the order the walk takes them.
        const std::vector<VEntry>& entries = map->entries();
        for (const std::size_t i : entryOrder(keyBytes(*map), true)) {
            if (at >= _flat.size() || !isKeyPath(_flat[at]->path, here, entries[i].key)) return false;
            if (!_follows(entries[i].value, _flat[at]->path, at)) return false;
        }
    } else if (const VSeq* seq = node.as<VSeq>()) {
        for (std::size_t i = 0; i < seq->size(); ++i) {
            if (at >= _flat.size() || !isItemPath(_flat[at]->path, here, i)) return false;
            if (!_follows(seq->items()[i], _flat[at]->path, at)) return false;
        }
    }
    return true;
}

bool IndexReuse::append(const std::string& path, const VValue& node, std::vector<IndexEntry>& out) const {
    const auto found = _at.find(path);
    if (found == _at.end()) return false;
    const std::size_t first = found->second;
    // The shape is compared first: a node that grew (a map of many more entries) fails there at
    // once, without encoding it.
    std::size_t end = first;
    if (!_follows(node, path, end)) return false;
    // The same bytes are the same nodes; their entries are taken when they follow in walk order,
    // with none of an extension.
    Bytes bytes = encodeCanonicalCbor(node);
    if (bytes != _flat[first]->sortKey) return false;
    const IndexEntry& top = *_flat[first];
    out.push_back(IndexEntry{top.root, top.path, top.typeName, std::nullopt, std::move(bytes), top.address, false});
    for (std::size_t i = first + 1; i < end; ++i) out.push_back(*_flat[i]);
    return true;
}

void IndexAhead::keep(const std::string& root, const std::string& path, const VValue& value,
                      std::shared_ptr<const DescriptorMap> descriptors, const IndexReuse* reuse) {
    if (value.kind() != ValueKind::Map || !descriptors) return;
    Kept kept{value.as<VMap>(), descriptors, {}};
    try {
        Walk walk{root, *descriptors, true, {}};
        walk.reuse = reuse;
        walk.entries.reserve(countNodes(value, 0));
        walk.visit(value, path);
        kept.entries = std::make_shared<std::vector<IndexEntry>>(std::move(walk.entries));
    } catch (...) {
        // Left to the walk that needs it, which fails as it would have.
        forget(root, path);
        return;
    }
    const std::lock_guard lock(_mutex);
    auto& place = _kept[root];
    _count += place.count(path) == 0 ? 1 : 0;
    place[path] = std::move(kept);
}

namespace {

// The entries of a root's whole value, as they sit at `path` of `root`; none when they are not
// the entries of the value with that digest, or when one of them is an extension's.
std::optional<std::vector<IndexEntry>> movedEntries(const std::string& root, const std::string& path,
                                                    const IndexRuns& from, const Address& digest) {
    std::vector<IndexEntry> moved;
    moved.reserve(from.size());
    for (const auto& run : from.runs) {
        for (const IndexEntry& entry : *run) {
            if (entry.tag) return std::nullopt;
            if (moved.empty() && (!entry.path.empty() || entry.address != digest)) return std::nullopt;
            // Below a map, every path starts with a key. Made in place: the old root and path are not copied.
            std::string at;
            if (entry.path.empty()) {
                at = path;
            } else {
                at.reserve(path.size() + 1 + entry.path.size());
                at.append(path).append(1, '.').append(entry.path);
            }
            moved.push_back(IndexEntry{root, std::move(at), entry.typeName, entry.tag, entry.sortKey, entry.address,
                                       entry.usedFallback});
        }
    }
    if (moved.empty()) return std::nullopt;
    return moved;
}

} // namespace

void IndexAhead::keepMoved(const std::string& root, const std::string& path, const VValue& value,
                           std::shared_ptr<const DescriptorMap> descriptors, const IndexRuns& from,
                           const Address& digest) {
    std::optional<std::vector<IndexEntry>> moved;
    if (value.kind() == ValueKind::Map && descriptors && !path.empty()) moved = movedEntries(root, path, from, digest);
    if (!moved) {
        keep(root, path, value, std::move(descriptors));
        return;
    }
    Kept kept{value.as<VMap>(), std::move(descriptors), std::make_shared<std::vector<IndexEntry>>(std::move(*moved))};
    const std::lock_guard lock(_mutex);
    auto& place = _kept[root];
    _count += place.count(path) == 0 ? 1 : 0;
    place[path] = std::move(kept);
}

void IndexAhead::forget(const std::string& root, const std::string& path) {
    const std::lock_guard lock(_mutex);
    const auto found = _kept.find(root);
    if (found == _kept.end()) return;
    _count -= found->second.erase(path);
    if (found->second.empty()) _kept.erase(found);
}

const IndexAhead::Kept* IndexAhead::_find(const std::string& root, const std::string& path, const VValue& node,
                                          const DescriptorMap& descriptors) const {
    const auto inRoot = _kept.find(root);
    if (inRoot == _kept.end()) return nullptr;
    const auto found = inRoot->second.find(path);
    if (found == inRoot->second.end() || found->second.node != node.as<VMap>() ||
        found->second.descriptors.get() != &descriptors)
        return nullptr;
    return &found->second;
}

std::optional<std::vector<IndexEntry>> IndexAhead::take(const std::string& root, const std::string& path,
                                                        const VValue& node, const DescriptorMap& descriptors) {
    const std::lock_guard lock(_mutex);
    if (_find(root, path, node, descriptors) == nullptr) return std::nullopt;
    auto& place = _kept.find(root)->second;
    const auto found = place.find(path);
    std::vector<IndexEntry> entries = std::move(*found->second.entries);
    place.erase(found);
    --_count;
    if (place.empty()) _kept.erase(root);
    return entries;
}

std::shared_ptr<const std::vector<IndexEntry>> IndexAhead::takeRun(const std::string& root, const std::string& path,
                                                                   const VValue& node, const DescriptorMap& descriptors) {
    const std::lock_guard lock(_mutex);
    if (_find(root, path, node, descriptors) == nullptr) return nullptr;
    auto& place = _kept.find(root)->second;
    const auto found = place.find(path);
    std::shared_ptr<const std::vector<IndexEntry>> run = std::move(found->second.entries);
    place.erase(found);
    --_count;
    if (place.empty()) _kept.erase(root);
    return run;
}

bool IndexAhead::holds(const std::string& root, const std::string& path, const VValue& node,
                       const DescriptorMap& descriptors) const {
    const std::lock_guard lock(_mutex);
    return _find(root, path, node, descriptors) != nullptr;
}

bool IndexAhead::holdsAt(const std::string& root) const {
    const std::lock_guard lock(_mutex);
    return _kept.find(root) != _kept.end();
}

std::size_t IndexAhead::size() const {
    const std::lock_guard lock(_mutex);
    return _count;
}

std::string appendKey(const std::string& path, std::string_view key) {
    std::string escaped;
    escaped.reserve(key.size());
    for (char c : key) {
        if (c == '\\' || c == '.' || c == '[' || c == ']' || c == '*') escaped.push_back('\\');
        escaped.push_back(c);
    }
    return path.empty() ? escaped : path + "." + escaped;
}

} // namespace hollet
