#include "hollet_store/index_entry/index_entry.hpp"

#include "hollet_store/cbor/canonical_cbor.hpp"
#include "hollet_store/errors/errors.hpp"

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

struct Walk {
    const std::string& root;
    const DescriptorMap& descriptors;
    std::vector<IndexEntry> entries;

    /// Appends the node's entry and its children's; gives the node's canonical bytes, which a list
    /// or map makes from its children's bytes instead of encoding its subtree again.
    Bytes visit(const VValue& node, const std::string& path) {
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
        Bytes bytes;
        if (const VMap* map = node.as<VMap>()) {
            bytes = mapBytes(node, *map, path);
        } else if (const VSeq* seq = node.as<VSeq>()) {
            std::vector<Bytes> items;
            items.reserve(seq->size());
            std::size_t total = 0;
            for (std::size_t i = 0; i < seq->size(); ++i) {
                items.push_back(visit(seq->items()[i], path + "[" + std::to_string(i) + "]"));
                total += items.back().size();
            }
            detail::writeHead(bytes, 4, seq->size());
            bytes.reserve(bytes.size() + total);
            for (const Bytes& item : items) bytes.insert(bytes.end(), item.begin(), item.end());
        } else {
            bytes = encodeCanonicalCbor(node);
        }
        IndexEntry& entry = entries[at];
        entry.address = Address::sha256Of(bytes);
        entry.sortKey = extension != nullptr && !entry.usedFallback ? deriveSortKey(node, descriptors) : bytes;
        return bytes;
    }

    Bytes mapBytes(const VValue& node, const VMap& map, const std::string& path) {
        std::vector<Bytes> keys;
        std::vector<Bytes> values;
        keys.reserve(map.size());
        values.reserve(map.size());
        std::size_t total = 0;
        bool sorted = true;
        for (const VEntry& e : map.entries()) {
            Bytes key;
            detail::writeHead(key, 3, e.key.size());
            key.insert(key.end(), e.key.begin(), e.key.end());
            if (!keys.empty() && compareBytes(keys.back(), key) > 0) sorted = false;
            values.push_back(visit(e.value, appendKey(path, e.key)));
            total += key.size() + values.back().size();
            keys.push_back(std::move(key));
        }
        // Entries out of canonical order (a value that was not decoded): the encoder orders them.
        if (!sorted) return encodeCanonicalCbor(node);
        Bytes bytes;
        detail::writeHead(bytes, 5, map.size());
        bytes.reserve(bytes.size() + total);
        for (std::size_t i = 0; i < keys.size(); ++i) {
            bytes.insert(bytes.end(), keys[i].begin(), keys[i].end());
            bytes.insert(bytes.end(), values[i].begin(), values[i].end());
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

std::vector<IndexEntry> indexRoot(const std::string& root, const VValue& value, const DescriptorMap& descriptors) {
    Walk walk{root, descriptors, {}};
    walk.entries.reserve(countNodes(value, 0));
    walk.visit(value, "");
    return std::move(walk.entries);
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
