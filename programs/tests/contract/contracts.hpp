/*
 * Every builder returns a plain Value, so a test can write the contract, the value under it and
 * the expected errors in one notation. Contract joins a root rule with the named definitions that
 * RefTo points at, and Validate passes contract and value on as one two-item list.
 */
#pragma once

// Builders of contracts, rules, paths and expected validation errors for the contract tests.

#include <string>
#include <utility>
#include <vector>

#include "prelude/nodes.hpp"
#include "programs/contract/contract.hpp"
#include "programs/contract/validate.hpp"

namespace programs::testing {

using Fields = std::vector<std::pair<std::string, Value>>;

inline Value Contract(Value root, Fields definitions = {}) {
    return TM({{"root", std::move(root)}, {"definitions", TM(std::move(definitions))}});
}
inline Value Rule(Fields keys = {}) { return TM(std::move(keys)); }
// Puts type in front of the given keys, so keys must not hold a type of its own.
inline Value Typed(std::string_view type, Fields keys = {}) {
    keys.insert(keys.begin(), {"type", Sym(type)});
    return TM(std::move(keys));
}
inline Value RefTo(std::string_view name) { return TM({{"ref", T(name)}}); }

// Path steps.
inline Value K(std::string_view name) { return L({Txt("key"), T(name)}); }
// For map keys that are not text, such as the integer 7.
inline Value KNode(Value key) { return L({Txt("key"), std::move(key)}); }
inline Value Ix(long long i) { return L({Txt("index"), Value::integer(i)}); }
inline Value Content() { return L({Txt("content")}); }
inline Value P(std::vector<Value> steps = {}) { return Value::list(List(steps.begin(), steps.end())); }

// Expected errors [path, code].
inline Value Errs(std::vector<std::pair<Value, std::string>> errors = {}) {
    // The order given is kept, and tests compare the whole list, so errors must be listed in the
    // order validation reports them.
    List out;
    for (auto& [path, code] : errors) out.push_back(L({path, Txt(code)}));
    return Value::list(std::move(out));
}

inline Value Validate(const Value& contract, const Value& value) {
    return contract::f_vocabulary_validate(L({contract, value}));
}

}  // namespace programs::testing
