#pragma once

#include "hollet_store/address/address.hpp"
#include "hollet_store/descriptor/type_descriptor.hpp"
#include "hollet_store/value/value.hpp"

#include <optional>
#include <string>
#include <vector>

namespace hollet {

/// One node of one root's value in the store's index.
struct IndexEntry {
    std::string root;
    /// Where the node sits: "" for the root, then keys joined by "." and items as "[n]".
    std::string path;
    std::string typeName;
    /// The extension tag when the node is a VExtension.
    std::optional<std::string> tag;
    Bytes sortKey;
    Address address;
    /// True exactly when the node is a VExtension whose tag has no descriptor.
    bool usedFallback = false;

    bool operator==(const IndexEntry&) const = default;
    /// By sort key, then address, then root, then path.
    int compareTo(const IndexEntry& other) const noexcept;
};

/// The index entries of a root's value, each node before its children, map entries in entry order.
/// Throws UnsupportedValueException past kMaxNesting levels, InvalidDescriptorException from keying.
std::vector<IndexEntry> indexRoot(const std::string& root, const VValue& value, const DescriptorMap& descriptors);
/// As above, a large value's subtrees walked on up to `threads` threads side by side; the entries
/// and any failure are the same.
std::vector<IndexEntry> indexRoot(const std::string& root, const VValue& value, const DescriptorMap& descriptors,
                                  unsigned threads);
/// The entries indexRoot gives for the value its canonical bytes decode to, made from the value
/// itself: map entries in canonical key order, whatever order the value holds them in.
std::vector<IndexEntry> indexStored(const std::string& root, const VValue& value, const DescriptorMap& descriptors,
                                    unsigned threads = 1);

/// A map key appended to a path, with "\", ".", "[", "]" and "*" escaped by a backslash.
std::string appendKey(const std::string& path, std::string_view key);

} // namespace hollet
