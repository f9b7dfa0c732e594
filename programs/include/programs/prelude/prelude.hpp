#pragma once

// The prelude every program module reads node trees through: member access (raw, or through
// annotation layers), symbol and reference texts, structural equality, paths and findings.

#include <cstddef>
#include <string_view>

#include "programs/runtime/errors.hpp"
#include "programs/runtime/value.hpp"

namespace programs::prelude {

/// Most annotation layers `f_pg_unwrap` strips.
inline constexpr std::size_t kUnwrapLayerLimit = 16;

/// Tag texts of the tagged shapes the prelude reads.
inline constexpr std::string_view kSymbolTag = "70100";
inline constexpr std::string_view kAnnotationTag = "70101";
inline constexpr std::string_view kIdentifierTag = "70102";
inline constexpr std::string_view kReferenceTag = "70103";

/// The absent node ["absent"], the answer of a lookup that misses: one shared list, never freed.
Value absentNode();
/// The same node without the copy.
const Value& sharedAbsentNode();
/// True when the node's kind text is "absent".
bool isAbsent(const Value& node);

/// Item `index` of a node list; "index requires list or bytes" / "index out of bounds".
inline const Value& nodeItem(const Value& node, std::size_t index) {
    if (!node.isList()) [[unlikely]] {
        throw ArgumentError(node.isBytes() ? "expected list" : "index requires list or bytes");
    }
    const List& items = node.items();
    if (index >= items.size()) [[unlikely]] throw ArgumentError("index out of bounds");
    return items[index];
}
/// Kind text of a node (item 0); fails as the runtime's item access does on malformed nodes.
inline std::string_view nodeKind(const Value& node) {
    const Value& kind = nodeItem(node, 0);
    if (kind.isText()) [[likely]] return kind.asText();
    if (kind.isList() || kind.isOther()) throw ArgumentError("equality requires scalar operands");
    return {};
}
/// True when the node is a list of kind `kind`.
inline bool hasKind(const Value& node, std::string_view kind) { return nodeKind(node) == kind; }
/// The text of a text node's item 1 (the node must be a text node).
std::string_view textOf(const Value& textNode);
/// The entries list of a map node, checked to be a list ("expected list").
const List& mapEntries(const Value& mapNode);
/// The items list of a seq node, checked to be a list ("expected list").
const List& seqItems(const Value& seqNode);

/// Member value with annotation layers stripped; absent when not a map node or no such member.
Value f_pg_get(const Value& node, std::string_view name);
/// True when the node is a map node with an entry under that name.
bool f_pg_has(const Value& node, std::string_view name);
/// The node unwrapped when that is a map node, else absent.
Value f_pg_block(const Value& node);
/// The node with at most `kUnwrapLayerLimit` annotation layers stripped.
Value f_pg_unwrap(const Value& node);
/// f_pg_unwrap without the copy: the stripped node inside `node`.
const Value& f_pg_unwrapped(const Value& node);
/// f_pg_get without the copy: the stripped member inside `node`, or null where f_pg_get is absent.
const Value* f_pg_member(const Value& node, std::string_view name);
/// The name of a symbol (after unwrapping), else "".
Value f_pg_symbol(const Value& node);
/// The text of a reference (after unwrapping), else "".
Value f_pg_ref(const Value& node);
/// Entry count of a map node (not unwrapped); 0 otherwise.
std::size_t f_pg_size(const Value& node);
/// Rows [member name text, member map] of the map-valued members, in entry order.
Value f_pg_members(const Value& node);
/// The key step ["key", ["text", name]].
Value f_pg_k(std::string_view name);
/// A new path: the steps of `path` followed by the key step of `name`.
Value f_pg_under(const Value& path, std::string_view name);
/// The finding [code, path, message], its parts placed unchanged.
Value f_pg_found(const Value& code, const Value& path, const Value& message);
/// The observables program's form: ["resolution-refused", path, message].
Value f_pg_found(const Value& path, const Value& message);

/// Raw lookup: the first entry under a text key `name`, as stored; absent when none.
/// "contract expected map" for a node that is not a map node.
Value f_vv_get(const Value& node, std::string_view name);
/// Pointer form of `f_vv_get` for hot paths: null when there is no such member.
const Value* vvFind(const Value& mapNode, std::string_view name);
/// True when some item of the list equals the scalar under `r_eq`.
bool f_vv_has(const Value& list, const Value& scalar);
/// Structural equality of two value nodes; iterative, so deep trees are safe.
bool f_vv_equal(const Value& a, const Value& b);

}  // namespace programs::prelude
