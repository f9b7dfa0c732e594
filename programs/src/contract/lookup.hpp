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

/// Values under texts, the first of a text kept: open addressing over the texts' hashes, the
/// texts viewed (they live in the document), so that a probe reads one slot and a text only
/// where the hash matches.
class TextIndex {
public:
    /// Room for `count` texts without growing.
    void reserve(std::size_t count);
    /// Keeps `value` under `text` unless the text is there already.
    void emplace(std::string_view text, const Value* value);
    /// The value under `text`, or null.
    const Value* find(std::string_view text) const;

private:
    struct Slot {
        std::size_t hash = 0;
        const char* data = nullptr;
        std::size_t size = 0;
        const Value* value = nullptr;  // null: an empty slot
    };
    void grow();

    std::vector<Slot> _slots;  // a power of two, never more than half full
    std::size_t _used = 0;
};

class Lookup {
public:
    using Index = TextIndex;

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
