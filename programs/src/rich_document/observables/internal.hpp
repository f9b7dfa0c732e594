#pragma once

// Small node readers shared by the observables sources.

#include <cstdint>
#include <string>
#include <string_view>

#include "programs/prelude/prelude.hpp"
#include "programs/rich_document/observables.hpp"
#include "programs/runtime/node.hpp"
#include "programs/runtime/value.hpp"

namespace programs::rich_document::obs {

using prelude::nodeItem;

inline std::string_view kindOf(const Value& node) { return prelude::nodeKind(node); }
inline bool is(const Value& node, std::string_view kind) { return prelude::nodeKind(node) == kind; }

// A tagged node with the tag text `tag`.
inline bool isTagged(const Value& node, std::string_view tag) {
    return is(node, "tagged") && nodeItem(node, 1).isText() && nodeItem(node, 1).asText() == tag;
}
// The text of a text node.
inline std::string_view textIn(const Value& textNode) { return prelude::textOf(textNode); }
// The items (seq) or entries (map) of a node.
inline const List& itemsIn(const Value& node) {
    const Value& list = nodeItem(node, 1);
    if (!list.isList()) throw ArgumentError("expected list");
    return list.items();
}
// A tagged node's payload with a text payload: the text, else null.
inline const Value* textPayload(const Value& node, std::string_view tag) {
    if (!isTagged(node, tag)) return nullptr;
    const Value& p = nodeItem(node, 2);
    return is(p, "text") ? &nodeItem(p, 1) : nullptr;
}

inline Value textNode(std::string_view s) { return node::text(s); }
// `node` itself when it is a plain text node spelling s, else a new text node: a run's text
// that a resolution leaves as it is stays the document's own.
inline Value textNodeOf(const Value& node, std::string_view s) {
    if (node.isList() && node.items().size() == 2 && node.items()[1].isText() && node.items()[1].asText() == s &&
        is(node, "text"))
        return node;
    return node::text(s);
}
inline Value absent() { return prelude::absentNode(); }
inline bool isAbsent(const Value& v) { return prelude::isAbsent(v); }

// The symbol text of the member (annotations stripped), "" when none.
inline std::string symbolMember(const Value& map, std::string_view key) {
    return std::string(prelude::f_pg_symbol(prelude::f_pg_get(map, key)).asText());
}
// The reference name of the member, "" when none.
inline std::string refMember(const Value& map, std::string_view key) {
    return std::string(prelude::f_pg_ref(prelude::f_pg_get(map, key)).asText());
}
inline std::string symbolText(const Value& v) { return std::string(prelude::f_pg_symbol(v).asText()); }
inline std::string refText(const Value& v) { return std::string(prelude::f_pg_ref(v).asText()); }

inline bool startsWith(std::string_view s, std::string_view p) { return s.size() >= p.size() && s.substr(0, p.size()) == p; }
inline std::string after(std::string_view s, std::string_view p) {
    return std::string(startsWith(s, p) ? s.substr(p.size()) : s);
}

// The exact integer of an int node.
inline mpz_class intValue(const Value& intNode) {
    const Value& t = nodeItem(intNode, 1);
    if (t.isText()) return mpz_class(std::string(t.asText()));
    return t.toMpz();
}

// The decimal text of an integer.
inline std::string decimal(const mpz_class& v) { return v.get_str(); }
inline std::string decimal(std::int64_t v) { return std::to_string(v); }

// A holder read once for many properties: its parent block, its style chain's property maps and
// its :format map.
struct HolderView {
    std::int64_t parent;
    std::vector<Value> styleProperties;  // base style first; maps only
    Value format;                         // a map, or absent
};
HolderView holderView(ObservablesState& state, std::int64_t parentBlock, const Value& holderMap);
// The effective value of the row's property for the holder (f_ck_value).
Value effectiveValue(ObservablesState& state, const HolderView& holder, const PropertyRow& row);

}  // namespace programs::rich_document::obs
