#pragma once

// Small node and finding helpers shared by the knowledge programs.

#include <cstdint>
#include <string>
#include <string_view>

#include "programs/prelude/prelude.hpp"
#include "programs/runtime/value.hpp"

namespace programs::knowledge::detail {

/// True when the node itself is a tagged node with `tag` over a text node.
bool isTaggedText(const Value& node, std::string_view tag);
/// The inner text of a bare symbol, else "".
std::string_view symbolView(const Value& node);
/// The text of a text node, else "" (and `ok` false when given).
bool textNodeView(const Value& node, std::string_view& out);
/// The tag text of a tagged node, else "".
std::string_view tagOf(const Value& node);
/// The raw member under a text key of a map node, or null (also when the node is no map).
const Value* rawMember(const Value& node, std::string_view name);
/// The member with annotation layers stripped; absent when missing.
inline Value keyed(const Value& node, std::string_view name) { return prelude::f_pg_get(node, name); }
/// The items of a seq node (as stored), or null for other nodes.
const List* seqOf(const Value& node);
/// The entries of a map node, or null for other nodes.
const List* mapOf(const Value& node);

/// Paths: a copy of `path` with a key or index step appended.
Value key(const Value& path, std::string_view name);
Value index(const Value& path, std::int64_t n);
/// The empty path.
inline Value root() { return Value::list(); }

/// Appends [code, path, message] to the findings list.
void found(Value& findings, std::string_view code, Value path, std::string_view message);

/// Fails with "invalid Unicode scalar" when the WTF-8 text holds a lone surrogate.
void requireScalars(std::string_view text);

}  // namespace programs::knowledge::detail
