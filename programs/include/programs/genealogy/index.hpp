#pragma once

// Readers of a genealogy block and the collection index the genealogy rules read.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "programs/runtime/value.hpp"

namespace programs::genealogy {

/// The keyed collections and the kind of their row identifiers, in table order.
struct Collection {
    std::string_view key;
    std::string_view kind;
};
inline constexpr std::size_t kCollectionCount = 12;
/// The collection table.
const std::array<Collection, kCollectionCount>& f_gn_collections();
/// True when the text is one of the twelve kinds.
bool f_gn_local(std::string_view kind);

/// The member as stored (layers kept); absent when the node is not a map or has no such member.
Value f_gn_get(const Value& node, std::string_view key);
/// The node with one annotation layer stripped.
Value f_gn_once(const Value& node);
/// `f_gn_once` of the node when that is a map node, else absent.
Value f_gn_block(const Value& node);

/// A keyed row: a text key (UTF-8) and a payload.
template <class P>
struct Keyed {
    std::string key;
    P payload;
};
using Row = Keyed<Value>;

/// Rows ordered by the UTF-8 bytes of their keys, equal keys in input order. Every key orders
/// the same way, U+0000 and U+0001 included.
template <class P>
void f_gn_sorted_rows(std::vector<Keyed<P>>& rows);

/// Collection rows of a map node (text keys only, key order, values as stored); none otherwise.
std::vector<Row> f_gn_sorted(const Value& node);
/// `f_gn_sorted` of `f_gn_block` of the node.
std::vector<Row> f_gn_members(const Value& node);

/// The first position whose key is not less than `key` bytewise (the row count when none).
template <class P>
std::size_t f_gn_lower(const std::vector<Keyed<P>>& rows, std::string_view key);
/// The position of the first row whose key equals `key`, else -1.
template <class P>
std::ptrdiff_t f_gn_first(const std::vector<Keyed<P>>& rows, std::string_view key);

/// A text split at the first occurrence of a code point.
struct Split {
    bool found = false;
    std::string before;
    std::string after;
};
Split f_gn_cut(std::string_view text, char32_t point);

/// The reference target of a bare tag-70103 node over a text, one leading "@" removed; else "".
std::string f_gn_ref(const Value& node);
/// Whether a canonical decimal text lies within the signed 64-bit range;
/// "invalid integer spelling" for any other text.
bool f_gn_int64(std::string_view decimal);

/// Rows of the collection index.
struct PathMap {
    Value path;
    Value map;
};
struct NameRow {
    Value path;
    Value map;
    bool personName = false;
};
struct OpenSetValue {
    Value path;
    std::string set;
    Value value;
};
struct TypedRef {
    Value path;
    std::string kind;
    Value node;
    bool mediaLink = false;
};
struct IdentifierAnnotation {
    Value path;
    List items;
    bool relation = false;
};
struct FramingRow {
    Value owner;
    List media;
    List framing;
};
struct ParentLink {
    std::string parent;
    std::string basis;
};
struct SiblingPair {
    std::string from;
    std::string to;
};
/// The 18 slots; unsorted slots in build order, keyed slots sorted with `f_gn_sorted_rows`.
struct Index {
    std::vector<PathMap> assertions;                  // 0
    std::vector<PathMap> evidence;                    // 1
    std::vector<PathMap> dates;                       // 2
    std::vector<PathMap> searches;                    // 3
    std::vector<NameRow> names;                       // 4
    std::vector<PathMap> sensitive;                   // 5
    std::vector<OpenSetValue> openSetValues;          // 6
    std::vector<TypedRef> typedRefs;                  // 7
    std::vector<IdentifierAnnotation> identifiers;    // 8
    std::vector<PathMap> relations;                   // 9 (map or absent)
    std::vector<FramingRow> framings;                 // 10
    std::vector<Keyed<bool>> rowIds;                  // 11
    std::vector<Keyed<bool>> renditions;              // 12
    std::vector<Keyed<bool>> practices;               // 13
    std::vector<Keyed<bool>> declared;                // 14
    std::vector<Keyed<ParentLink>> parents;           // 15 (keyed by child)
    std::vector<SiblingPair> siblings;                // 16
    std::vector<Keyed<Value>> references;             // 17 (target, first path)
};

/// Builds the index of a block (a map node).
Index f_gn_build(const Value& block);
/// Every distinct reference target in the node, with the path met first in pre-order, key order.
std::vector<Keyed<Value>> f_gn_walk_refs(const Value& root);

/// Sub-builders, callable on their own for tests; each appends to the index.
void f_gn_assertion(Index& index, const Value& path, const Value& node);
void f_gn_evidence(Index& index, const Value& path, const Value& node);
void f_gn_searched(Index& index, const Value& path, const Value& node);
void f_gn_name(Index& index, const Value& path, const Value& node, bool personName);
void f_gn_date(Index& index, const Value& path, const Value& node);
void f_gn_links(Index& index, const Value& path, const Value& node);
void f_gn_framing(Index& index, const Value& owner, const Value& media, const Value& framing);
/// The annotation part of a tag-70101 node over a two-item seq, else absent.
Value f_gn_annotations(const Value& node);

/// A path with the index step ["index", n] appended.
Value f_gn_at(const Value& path, std::size_t n);

// Templates over the keyed rows.

template <class P>
std::size_t f_gn_lower(const std::vector<Keyed<P>>& rows, std::string_view key) {
    std::size_t lo = 0, hi = rows.size();
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (std::string_view(rows[mid].key) < key) lo = mid + 1;
        else hi = mid;
    }
    return lo;
}

template <class P>
std::ptrdiff_t f_gn_first(const std::vector<Keyed<P>>& rows, std::string_view key) {
    const std::size_t i = f_gn_lower(rows, key);
    if (i < rows.size() && rows[i].key == key) return static_cast<std::ptrdiff_t>(i);
    return -1;
}

}  // namespace programs::genealogy

#include <algorithm>

namespace programs::genealogy {

template <class P>
void f_gn_sorted_rows(std::vector<Keyed<P>>& rows) {
    // std::string compares as unsigned bytes (char_traits<char>::compare is memcmp-like).
    std::stable_sort(rows.begin(), rows.end(),
                     [](const Keyed<P>& a, const Keyed<P>& b) { return a.key < b.key; });
}

}  // namespace programs::genealogy
