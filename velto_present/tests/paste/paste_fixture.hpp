#pragma once

// What the paste tests share: trees written as Velto text, and a short printout of a tree for
// failure messages.

#include <string>
#include <vector>

#include "programs/runtime/node.hpp"
#include <ostream>

#include "velto_present/documents/documents.hpp"
#include "velto_present/editor/editing.hpp"
#include "velto_present/editor/paste.hpp"
#include "velto_present/node/node.hpp"

namespace present {

inline void PrintTo(const PasteCaret& caret, std::ostream* os) {
    *os << addressOfPath(caret.path) << "|" << caret.key << " at " << caret.offset;
}

inline void PrintTo(const PastePoint& point, std::ostream* os) {
    *os << addressOfPath(point.parent) << " at " << point.index;
}

}  // namespace present

namespace present::paste_testing {

using programs::Value;

/// The node tree of one Velto value.
inline Value velto(const std::string& text) {
    return parseText("%velto 0 test/v0\n\nv " + text + "\n").items().at(1).items().at(0).items().at(1);
}

/// The items of a Velto sequence.
inline std::vector<Value> veltoItems(const std::string& text) { return Node::items(velto(text)); }

/// A compact printout of a value: lists in brackets, texts quoted.
inline void show(const Value& v, std::string& out) {
    if (v.isList()) {
        out.push_back('[');
        bool first = true;
        for (const Value& item : v.items()) {
            if (!first) out.push_back(',');
            first = false;
            show(item, out);
        }
        out.push_back(']');
    } else if (v.isText()) {
        out.push_back('"');
        out.append(v.asText());
        out.push_back('"');
    } else if (v.isInt()) {
        out.append(v.toMpz().get_str());
    } else if (v.isBool()) {
        out.append(v.asBool() ? "true" : "false");
    } else {
        out.append(v.isNull() ? "null" : "?");
    }
}

inline std::string shown(const Value& v) {
    std::string out;
    show(v, out);
    return out;
}

inline std::string shown(const std::vector<Value>& items) { return shown(Value::list(programs::List(items))); }

/// Whether the values equal the items of the Velto sequence.
inline bool sameItems(const std::vector<Value>& items, const std::string& expected) {
    return programs::deepEqual(programs::node::seq(programs::List(items)), velto(expected));
}

}  // namespace present::paste_testing
