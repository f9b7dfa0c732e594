#pragma once

// Compact renderings of node trees and member lookups for the rendering program tests.

#include <string>

#include "programs/prelude/prelude.hpp"
#include "programs/runtime/node.hpp"
#include "support/nodes.hpp"

namespace programs::testing {

// int 3 -> 3, text -> 'a', decimal -> 15e-1, seq -> [..], map -> {k:v,..}, others by kind.
inline std::string brief(const Value& n) {
    const std::string_view kind = node::kindOf(n);
    if (kind == "int") return std::string(n.items()[1].asText());
    if (kind == "text") {
        std::string t = "'";
        t.append(n.items()[1].asText());
        return t.append("'");
    }
    if (kind == "null") return "null";
    if (kind == "bool") return n.items()[1].asBool() ? "true" : "false";
    if (kind == "seq" || kind == "map") {
        std::string t = kind == "seq" ? "[" : "{";
        bool first = true;
        for (const Value& item : n.items()[1].items()) {
            t += first ? "" : ",";
            first = false;
            t += kind == "seq" ? brief(item) : std::string(item.items()[0].items()[1].asText()) + ":" + brief(item.items()[1]);
        }
        return t + (kind == "seq" ? "]" : "}");
    }
    if (kind == "tagged") {
        const Value& inner = n.items()[2];
        if (n.items()[1].asText() == "4") {
            const List& parts = inner.items()[1].items();
            return brief(parts[1]) + "e" + brief(parts[0]);
        }
        std::string t = "#";
        t.append(n.items()[1].asText()).append("(").append(brief(inner));
        return t.append(")");
    }
    return std::string(kind);
}

// Member `key` of a map node (absent when missing); item `i` of a seq node.
inline Value at(const Value& n, std::string_view key) { return prelude::f_pg_get(n, key); }
inline Value at(const Value& n, std::size_t i) { return n.items()[1].items().at(i); }

}  // namespace programs::testing
