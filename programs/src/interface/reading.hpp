#pragma once

// Node readers shared by the interface, presentation, vocabulary-definition and design
// programs. Malformed node forms fail with the runtime's errors through the prelude.

#include <string>
#include <string_view>

#include "programs/prelude/prelude.hpp"
#include "programs/runtime/node.hpp"
#include "programs/runtime/value.hpp"

namespace programs::interface_reading {

/// The kind word of a node, "" when it is not a list starting with a text.
inline std::string_view kindOf(const Value& node) { return node::kindOf(node); }
inline bool isKind(const Value& node, std::string_view kind) { return node::kindOf(node) == kind; }

/// The items of a seq node, null for any other node ("expected list" on a broken payload).
inline const List* seqOf(const Value& node) {
    return isKind(node, "seq") ? &prelude::seqItems(node) : nullptr;
}
/// The pairs of a map node, null for any other node.
inline const List* pairsOf(const Value& node) {
    return isKind(node, "map") ? &prelude::mapEntries(node) : nullptr;
}
inline const Value& pairKey(const Value& pair) { return prelude::nodeItem(pair, 0); }
inline const Value& pairValue(const Value& pair) { return prelude::nodeItem(pair, 1); }

/// The inner node of a tagged node with exactly that tag text, null otherwise.
inline const Value* taggedContent(const Value& node, std::string_view tag) {
    if (!isKind(node, "tagged")) return nullptr;
    const Value& t = prelude::nodeItem(node, 1);
    if (!t.isText() || t.asText() != tag) return nullptr;
    return &prelude::nodeItem(node, 2);
}
/// True when the node is tagged `tag` over a text node; `out` gets the text.
inline bool taggedText(const Value& node, std::string_view tag, std::string_view& out) {
    const Value* inner = taggedContent(node, tag);
    if (!inner || !isKind(*inner, "text")) return false;
    out = prelude::textOf(*inner);
    return true;
}
/// The text of a text node, else "".
inline std::string_view textOrEmpty(const Value& node) {
    return isKind(node, "text") ? prelude::textOf(node) : std::string_view();
}
/// The name of a bare symbol over a text (no layer stripped), else "".
inline std::string_view bareSymbol(const Value& node) {
    std::string_view s;
    return taggedText(node, prelude::kSymbolTag, s) ? s : std::string_view();
}
/// True when the node is a bare symbol over a text.
inline bool isBareSymbol(const Value& node) {
    std::string_view s;
    return taggedText(node, prelude::kSymbolTag, s);
}
/// True when the node is a bare reference over a text; `out` gets the text.
inline bool bareReference(const Value& node, std::string_view& out) {
    return taggedText(node, prelude::kReferenceTag, out);
}

/// A text-like value after its layers are stripped: a text, or a symbol, identifier,
/// reference or timestamp over a text. `out` gets the text.
inline bool textLike(const Value& stripped, std::string_view& out) {
    if (isKind(stripped, "text")) {
        out = prelude::textOf(stripped);
        return true;
    }
    for (std::string_view tag : {"70100", "70102", "70103", "70106"}) {
        if (taggedText(stripped, tag, out)) return true;
    }
    return false;
}

/// The raw member of a map node, null when absent (the node must be a map node).
inline const Value* memberOf(const Value& mapNode, std::string_view name) { return prelude::vvFind(mapNode, name); }
/// True when the node is a map node holding the member.
inline bool has(const Value& node, std::string_view name) { return prelude::f_pg_has(node, name); }

/// Code-point prefix test and cut; WTF-8 bytes keep code-point boundaries, so bytes suffice.
inline bool startsWith(std::string_view text, std::string_view prefix) { return text.starts_with(prefix); }

/// A text value from WTF-8 already held by a value (never fails).
Value textValue(std::string_view wtf8);
/// Fails with the runtime's "invalid Unicode scalar" when the text holds a lone surrogate,
/// as taking its code points does.
void requireScalars(std::string_view wtf8);

/// Findings: [code, path, message].
inline Value finding(std::string_view code, Value path, std::string_view message) {
    return Value::list({textValue(code), std::move(path), textValue(message)});
}

/// The pieces joined into one text (messages).
inline std::string cat(std::initializer_list<std::string_view> pieces) {
    std::string out;
    for (std::string_view piece : pieces) out.append(piece);
    return out;
}

/// A list of texts as a program value.
Value textList(std::initializer_list<std::string_view> texts);

}  // namespace programs::interface_reading
