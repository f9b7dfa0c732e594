#pragma once

// Small node readers the graphics programs share: kinds, tags, bare texts, items and paths.

#include <cstdint>
#include <string_view>

#include "programs/prelude/prelude.hpp"
#include "programs/rich_document/walk.hpp"
#include "programs/runtime/node.hpp"
#include "programs/runtime/primitives.hpp"
#include "programs/runtime/value.hpp"

namespace programs::graphics::access {

inline bool is(const Value& node, std::string_view kind) { return prelude::hasKind(node, kind); }
inline bool isMap(const Value& node) { return is(node, "map"); }
inline bool isSeq(const Value& node) { return is(node, "seq"); }

/// The tag text of a tagged node, else "".
inline std::string_view tagOf(const Value& node) {
    if (!is(node, "tagged")) return {};
    const Value& tag = prelude::nodeItem(node, 1);
    return tag.isText() ? tag.asText() : std::string_view{};
}
/// The inner node of a tagged node (the node must be tagged).
inline const Value& tagged(const Value& node) { return prelude::nodeItem(node, 2); }

/// Items of a seq node, entries of a map node (the node must be of that kind).
inline const List& items(const Value& seqNode) { return prelude::seqItems(seqNode); }
inline const List& entries(const Value& mapNode) { return prelude::mapEntries(mapNode); }

/// The text value of a bare text node, else null.
inline const Value* bareText(const Value& node) {
    return is(node, "text") ? &r_text(prelude::nodeItem(node, 1)) : nullptr;
}
/// The text of a tag over a bare text node, else null.
inline const Value* taggedText(const Value& node, std::string_view tag) {
    return tagOf(node) == tag ? bareText(tagged(node)) : nullptr;
}
/// The integer of an int node, else null.
inline bool intOf(const Value& node, Value& out) {
    if (!is(node, "int")) return false;
    out = r_decimal(prelude::nodeItem(node, 1));
    return true;
}

inline const Value& emptyText() {
    static const Value empty = Value::text("");
    return empty;
}

/// A bare text's text, else "" (no layer stripped).
inline Value textOrEmpty(const Value& node) {
    const Value* t = bareText(node);
    return t ? *t : emptyText();
}

inline Value key(const Value& path, std::string_view name) { return rich_document::f_rd_key(path, name); }
/// The key step of a member name held as a text value.
inline Value key(const Value& path, const Value& name) { return rich_document::f_rd_key(path, name); }
inline Value index(const Value& path, std::int64_t n) { return rich_document::f_rd_index(path, n); }
inline Value found(std::string_view code, const Value& path, std::string_view message) {
    return Value::list({Value::text(code), path, Value::text(message)});
}

}  // namespace programs::graphics::access
