#pragma once

// Per-validation lookups over the (immutable, canonical) document and value: members of large
// maps and entries of large seq collections are indexed on first use, first sight kept, so
// repeated name tests stay linear in the document.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "programs/runtime/value.hpp"

namespace programs::contract::detail {

/// Seq collections this small are scanned instead of indexed.
inline constexpr std::size_t kIndexThreshold = 4;
/// Maps this small are scanned instead of indexed: a scan compares sizes first, and most maps
/// are looked up a few times only.
inline constexpr std::size_t kMapIndexThreshold = 16;

class Lookup {
public:
    using Index = std::unordered_map<std::string_view, const Value*>;

    /// `f_vv_get` of a map node: the first text-keyed entry's value, or null.
    const Value* member(const Value& mapNode, std::string_view name);
    /// The entry of a seq collection under a name, without (`by` null) or with a field name.
    const Value* seqEntry(const Value& seqNode, const std::string_view* by, std::string_view name);
    /// The index `seqEntry` finds entries of a seq collection in, or null when it scans the
    /// collection; it stays in place for the lookup's life.
    const Index* seqIndex(const Value& seqNode, const std::string_view* by);

private:
    struct SeqKey {
        const void* identity;
        bool hasBy;
        std::string by;
        bool operator==(const SeqKey&) const = default;
    };
    struct SeqKeyHash {
        std::size_t operator()(const SeqKey& k) const {
            return std::hash<const void*>()(k.identity) ^ (std::hash<std::string>()(k.by) * 31u + k.hasBy);
        }
    };
    std::unordered_map<const void*, Index> _maps;
    std::unordered_map<SeqKey, Index, SeqKeyHash> _seqs;
};

/// The name an item of a seq collection stands for (a text node or a tagged text), or null.
const std::string_view* itemName(const Value& item, std::string_view& storage);

}  // namespace programs::contract::detail
