#pragma once

// The engine's readers of value and rule nodes: kinds told apart by a small enum, and the
// prelude's readers with their common case in line.

#include <cstdint>
#include <string_view>

#include "contract/rule_form.hpp"
#include "programs/prelude/prelude.hpp"
#include "programs/runtime/primitives.hpp"
#include "programs/runtime/value.hpp"

namespace programs::contract::engine {

// Node kinds as the engine tells them apart; `Other` for a kind text that is none of these.
enum class NodeKind : std::uint8_t { Null, Bool, Int, Float, Bytes, Text, Seq, Map, Tagged, Other };

using detail::sameText;
using detail::spelled;

// `nodeItem`, `textOf`, `mapEntries` and `seqItems` with the common case in line; a fault is
// left to the prelude's own, which reports it.
[[gnu::always_inline]] inline const Value& itemOf(const Value& node, std::size_t index) {
    if (node.isList()) [[likely]] {
        const List& items = node.items();
        if (index < items.size()) [[likely]] return items[index];
    }
    return prelude::nodeItem(node, index);
}
[[gnu::always_inline]] inline const List& listAt(const Value& node) {
    const Value& list = itemOf(node, 1);
    if (list.isList()) [[likely]] return list.items();
    return r_list(list).items();
}
[[gnu::always_inline]] inline std::string_view textAt(const Value& node) {
    const Value& text = itemOf(node, 1);
    if (text.isText()) [[likely]] return text.asText();
    return r_text(text).asText();
}

// `prelude::nodeKind` with the common case in line: a list whose first item is a text.
[[gnu::always_inline]] inline std::string_view kindText(const Value& node) {
    if (node.isList()) {
        const List& items = node.items();
        if (!items.empty() && items[0].isText()) [[likely]]
            return items[0].asText();
    }
    return prelude::nodeKind(node);
}

inline NodeKind kindOfText(std::string_view k) {
    // By length and first letter, then the whole word.
    switch (k.size()) {
    case 3:
        if (k[0] == 'm') return spelled(k, "map") ? NodeKind::Map : NodeKind::Other;
        if (k[0] == 's') return spelled(k, "seq") ? NodeKind::Seq : NodeKind::Other;
        if (k[0] == 'i') return spelled(k, "int") ? NodeKind::Int : NodeKind::Other;
        break;
    case 4:
        if (k[0] == 't') return spelled(k, "text") ? NodeKind::Text : NodeKind::Other;
        if (k[0] == 'n') return spelled(k, "null") ? NodeKind::Null : NodeKind::Other;
        if (k[0] == 'b') return spelled(k, "bool") ? NodeKind::Bool : NodeKind::Other;
        break;
    case 5:
        if (k[0] == 'f') return spelled(k, "float") ? NodeKind::Float : NodeKind::Other;
        if (k[0] == 'b') return spelled(k, "bytes") ? NodeKind::Bytes : NodeKind::Other;
        break;
    case 6:
        if (spelled(k, "tagged")) return NodeKind::Tagged;
        break;
    default: break;
    }
    return NodeKind::Other;
}

// The kind word of each NodeKind but Other.
inline constexpr std::string_view kKindWords[] = {"null", "bool", "int", "float", "bytes", "text", "seq", "map", "tagged"};

}  // namespace programs::contract::engine
