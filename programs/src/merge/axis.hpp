#pragma once

// Axes: parallel vectors below one map, merged element by element; their typed arrays, locations,
// path segments and the mapping of merge paths back to document paths.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "state.hpp"

namespace programs::merge {

// Typed arrays of integers: the tag (64 to 79 but 76) over a bytes node; -1 for any other node.
std::int64_t f_dm_integer_tag(const Value& n);
// The elements of a seq node or an integer typed array; false for anything else.
bool f_dm_vector_elements(const Value& n, List& out);
// The typed array of these int nodes under the tag; false when one is no int node or out of range.
bool f_dm_integer_array(std::int64_t tag, const List& elements, Value& out);

// A place below an axis map that a policy pattern reaches.
struct Location {
    List segments;  // text nodes for map members, int nodes for seq items
    Value node;     // as stored
    Value parent;   // the container one level up, annotations stripped
};
// Every location the pattern reaches from `node`, depth first in stored order, each once.
std::vector<Location> f_dm_locate(const Value& node, const List& pattern, const Value& parent);
Value f_dm_replace_at(const Value& node, const List& segments, const Value& replacement);

// Map members in canonical key order.
Value f_dm_with_key(const Value& map, std::string_view key, const Value& value);
Value f_dm_canonical_map(List pairs);
Value f_dm_merge_map(MergeState& s, const Value& b, const Value& o, const Value& t, const List& path,
                     const std::string& text, const List& policies, const Value& sequenceText);

// Axis segments ({is, axis}) and the axis frame's view of merge paths.
Value f_dm_axis_node(std::string_view key, std::string_view identity);
bool f_dm_axis_segment(const Value& n);
// An element's entry in the identities list: the value annotated with the element's identifier.
Value f_dm_identity_entry(std::string_view id, Value value);
std::optional<std::string> f_dm_axis_member(const MergeState& s, const List& path);
Value f_dm_axis_operand(const MergeState& s, const List& path, const Value& operand);

struct DocumentPath {
    List path;
    std::string text;
};
DocumentPath f_dm_document_path(const MergeState& s, const List& path, const std::string& text);

// The element an axis segment names in `current`, the labels found in the nearest passed map.
Value f_dm_lookup_axis(const List& maps, const Value& current, const Value& segment);

// The axis merge of three maps under an axis rule [identities key, count key or null, vector
// patterns, anchor patterns]; false when a present side lacks the declared shape.
bool f_dm_axis_merge(MergeState& s, const Value& b, const Value& o, const Value& t, const List& path,
                     const std::string& text, const List& policies, const Value& sequenceText, const Value& rule,
                     Value& out);

}  // namespace programs::merge
