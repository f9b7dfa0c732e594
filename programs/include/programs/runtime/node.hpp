#pragma once

// Builders and readers for node trees: lists whose item 0 is a kind text.
// The kind texts are shared constants, built once.

#include <string_view>
#include <utility>

#include "programs/runtime/value.hpp"

namespace programs::node {

/// A list of exactly these items, each moved in: one block, nothing copied or counted again.
template <class... Items>
Value listOf(Items... items) {
    Value out = Value::listWithRoom(sizeof...(Items));
    List& list = out.mutableItems();
    (list.push_back(Value(std::move(items))), ...);
    return out;
}

// Shared kind and width words: "null", "bool", "int", "float", "bytes", "text", "seq", "map",
// "tagged", "f16", "f32", "f64".
const Value& word(std::string_view w);

Value null();
Value boolean(bool b);
Value integer(std::string_view decimal);     // canonical decimal text
Value integer(const mpz_class& v);
Value floating(std::string_view width, std::string_view hex);
Value bytesHex(std::string_view hex);
Value bytes(std::span<const std::uint8_t> b);  // written as lower-case hex
Value text(std::string_view wtf8);
Value text(Value t);
Value seq(List items);
Value map(List pairs);                        // each pair a two-item list [key, value]
Value pair(Value key, Value value);
Value tagged(std::string_view tag, Value content);
Value tagged(Value tag, Value content);       // tag a text, e.g. a constant built once

// The kind word of a node, or an empty view when v is not a list starting with a text. Inline:
// the merge asks it of nearly every node it passes.
inline std::string_view kindOf(const Value& v) noexcept {
    if (!v.isList() || v.items().empty() || !v.items()[0].isText()) return {};
    return v.items()[0].asText();
}

/// The items of a bare node of this kind (its kind and its items, no annotation layers), else null.
inline const List* bareItems(const Value& node, std::string_view kind) noexcept {
    if (!node.isList()) return nullptr;
    const List& items = node.items();
    if (items.size() != 2 || !items[0].isText() || items[0].asText() != kind || !items[1].isList()) return nullptr;
    return &items[1].items();
}

/// The text of a bare text node, else null.
inline const Value* bareText(const Value& node) noexcept {
    if (!node.isList()) return nullptr;
    const List& items = node.items();
    if (items.size() != 2 || !items[0].isText() || items[0].asText() != "text" || !items[1].isText()) return nullptr;
    return &items[1];
}

}  // namespace programs::node
