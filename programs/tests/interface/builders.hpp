#pragma once

// Builders and readers shared by the interface programs' tests.

#include <string>
#include <vector>

#include "prelude/nodes.hpp"
#include "support/show.hpp"
#include "programs/runtime/errors.hpp"

namespace programs::testing {

// A map node of text keys whose first member is `role`.
inline Value El(Value role, const std::vector<std::pair<std::string, Value>>& members = {}) {
    List pairs;
    pairs.reserve(members.size() + 1);
    pairs.push_back(node::pair(T("role"), std::move(role)));
    for (const auto& [k, v] : members) pairs.push_back(node::pair(T(k), v));
    return node::map(std::move(pairs));
}
inline Value El(std::string_view role, const std::vector<std::pair<std::string, Value>>& members = {}) {
    return El(Sym(role), members);
}
// A seq of symbols.
inline Value Syms(std::vector<std::string> names) {
    std::vector<Value> items;
    for (const std::string& n : names) items.push_back(Sym(n));
    return S(items);
}
// A context whose `tables` member holds the given tables.
inline Value Tables(std::vector<std::pair<std::string, Value>> tables) { return TM({{"tables", TM(std::move(tables))}}); }

// Findings as "code|message" (and the path rendered when it is not empty).
inline std::vector<std::string> rendered(const Value& findings) {
    std::vector<std::string> out;
    for (const Value& f : findings.items()) {
        std::string line(f.items()[0].asText());
        line += "|";
        line += f.items()[2].asText();
        if (!f.items()[1].items().empty()) line.append("|").append(show(f.items()[1]));
        out.push_back(line);
    }
    return out;
}

// The error text of a call that stops, else "".
template <class F>
std::string stopped(F&& f) {
    try {
        f();
    } catch (const ArgumentError& e) {
        return e.what();
    }
    return "";
}

}  // namespace programs::testing
