#include "hollet_store/index_entry/index_entry.hpp"

#include "hollet_store/cbor/canonical_cbor.hpp"
#include "hollet_store/errors/errors.hpp"

namespace hollet {

namespace {

int sign(int c) noexcept { return c < 0 ? -1 : (c > 0 ? 1 : 0); }

struct Walk {
    const std::string& root;
    const DescriptorMap& descriptors;
    std::vector<IndexEntry> entries;

    void visit(const VValue& node, const std::string& path, int depth) {
        if (depth > kMaxNesting) throw UnsupportedValueException("value nesting exceeds 512 levels");
        const Bytes bytes = encodeCanonicalCbor(node);
        const VExtension* extension = node.as<VExtension>();
        IndexEntry entry{
            root,
            path,
            std::string(node.typeName()),
            extension != nullptr ? std::optional<std::string>(extension->tag()) : std::nullopt,
            {},
            Address::sha256Of(bytes),
            extension != nullptr && !descriptors.contains(extension->tag()),
        };
        entry.sortKey = extension != nullptr && !entry.usedFallback ? deriveSortKey(node, descriptors) : bytes;
        entries.push_back(std::move(entry));
        if (const VMap* map = node.as<VMap>()) {
            for (const VEntry& e : map->entries()) visit(e.value, appendKey(path, e.key), depth + 1);
        } else if (const VSeq* seq = node.as<VSeq>()) {
            for (std::size_t i = 0; i < seq->size(); ++i) {
                visit(seq->items()[i], path + "[" + std::to_string(i) + "]", depth + 1);
            }
        }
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
    walk.visit(value, "", 0);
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
