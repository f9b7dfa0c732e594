#pragma once

// Short builders of node trees for the program tests: scalars, seqs, maps in entry order,
// annotations, symbols, identifiers, references, decimals, timestamps and typed arrays.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "programs/runtime/errors.hpp"
#include "programs/runtime/node.hpp"
#include "programs/runtime/value.hpp"

namespace programs::testing {

inline Value T(std::string_view s) { return node::text(s); }
inline Value I(std::string_view digits) { return node::integer(digits); }
inline Value I(long long v) { return node::integer(std::to_string(v)); }
inline Value N() { return node::null(); }
inline Value B(bool b) { return node::boolean(b); }
inline Value S(std::vector<Value> items = {}) { return node::seq(List(items.begin(), items.end())); }
inline Value M(std::vector<std::pair<Value, Value>> entries = {}) {
    List pairs;
    for (auto& [k, v] : entries) pairs.push_back(node::pair(k, v));
    return node::map(std::move(pairs));
}
// A map node with text keys.
inline Value TM(std::vector<std::pair<std::string, Value>> entries = {}) {
    List pairs;
    for (auto& [k, v] : entries) pairs.push_back(node::pair(T(k), v));
    return node::map(std::move(pairs));
}
inline Value Tag(std::string_view tag, Value content) { return node::tagged(tag, std::move(content)); }
inline Value Sym(std::string_view name) { return Tag("70100", T(name)); }
inline Value Ident(std::string_view name) { return Tag("70102", T(name)); }
inline Value Ref(std::string_view name) { return Tag("70103", T(name)); }
// A paragraph block of these runs, its :block key first.
inline Value ParagraphOf(List runs) {
    return node::map({node::pair(T("block"), Sym("paragraph")), node::pair(T("content"), node::seq(std::move(runs)))});
}
// A block under one annotation layer holding the identifier `name`.
inline Value UnderIdentifier(Value name, Value block) {
    return Tag("70101", node::seq({node::seq({Tag("70102", std::move(name))}), std::move(block)}));
}
// One annotation layer over a value.
inline Value Ann(Value value, std::vector<Value> annotations = {}) {
    return Tag("70101", S({S(std::move(annotations)), std::move(value)}));
}
inline Value Layers(Value value, int count) {
    for (int i = 0; i < count; ++i) value = Ann(std::move(value), {Sym("a")});
    return value;
}
// A decimal: tag 4 over [exponent, mantissa].
inline Value Dec(long long exponent, long long mantissa) { return Tag("4", S({I(exponent), I(mantissa)})); }
inline Value Dec(std::string_view exponent, std::string_view mantissa) { return Tag("4", S({I(exponent), I(mantissa)})); }
inline Value Stamp(std::string_view text) { return Tag("70106", T(text)); }
// A typed array: tag `tag` over the bytes a hexadecimal text spells.
inline Value Typed(long long tag, std::string_view hex) { return Tag(std::to_string(tag), node::bytesHex(hex)); }
inline Value Txt(std::string_view s) { return Value::text(s); }
inline Value L(std::initializer_list<Value> items) { return Value::list(items); }

// The bare message of the ArgumentError `f` raises, or "" when it raises none.
template <class F>
std::string argumentError(F&& f) {
    try {
        f();
    } catch (const ArgumentError& e) {
        return e.message();
    }
    return "";
}

}  // namespace programs::testing
