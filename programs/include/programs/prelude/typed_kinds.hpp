#pragma once

// Reading tagged values as typed kinds (texts, names, symbols, identifiers, references,
// timestamps, integers, booleans, hashes, maps, seqs), through every annotation layer.

#include <string_view>

#include "programs/runtime/value.hpp"

namespace programs::prelude {

inline constexpr std::string_view kHashTag = "70104";
inline constexpr std::string_view kTimestampTag = "70106";

/// Optional result (zero or one item): the node, every layer removed, read as `kind`.
/// "unknown kind to read" for a kind word outside the known ones.
Value f_dk_read(std::string_view kind, const Value& node);
/// [annotations, value]: all annotations (outer layers first) and the bare value; no layer bound.
Value f_dk_unwrap(const Value& node);
/// The value with every annotation layer removed.
Value f_dk_value(const Value& node);
/// f_dk_value without the copy: the value inside `node`.
const Value& f_dk_valued(const Value& node);
/// True for one well-formed layer whose first item is a seq node.
bool f_dk_annotated(const Value& node);
/// Written forms of the identifiers among the annotations, in order.
Value f_dk_identifiers(const Value& node);
/// Whether f_dk_identifiers(node) holds `written`, failing where it fails; nothing gathered.
bool f_dk_identified_as(const Value& node, std::string_view written);
/// True when the node is tagged with that tag text.
bool f_dk_tagged(const Value& node, std::string_view tag);
/// [content text] when tagged with that tag over a text node, else []; not unwrapped.
Value f_dk_tag_text(const Value& node, std::string_view tag);
/// Raw lookup without the map check: the first text-keyed entry's value, or absent.
Value f_dk_get(const Value& node, std::string_view name);
/// The text without one leading at sign.
Value f_dk_bare(const Value& text);
/// "@" joined to the bare text.
Value f_dk_written(const Value& text);

}  // namespace programs::prelude
