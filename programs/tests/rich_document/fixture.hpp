#pragma once

// Documents and tables for the rich-document tests, written as Velto text, and compact
// renderings of paths and findings.

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "programs/runtime/errors.hpp"
#include "programs/runtime/node.hpp"
#include "programs/runtime/value.hpp"
#include "programs/text/text_program.hpp"
#include "prelude/nodes.hpp"
#include "support/findings.hpp"

namespace programs::testing {

// The value of the first root entry of a Velto text body.
inline Value firstEntry(std::string_view body) {
    const Value parsed = text::run(Value::list({Value::text("parse"), Value::text("%velto 0 test/v0\n\n" + std::string(body))}));
    return parsed.items().at(2).items().at(0).items().at(1).items().at(0).items().at(1);
}

// A document: the map written after `d`.
inline Value doc(std::string_view map) { return firstEntry("d " + std::string(map) + "\n"); }

// The argument map {tables <tables>} of a tables map written in Velto text.
inline Value withTables(std::string_view tables) {
    return node::map({node::pair(node::text("tables"), doc(tables))});
}

// Paths as "content.0.children" and findings as "code @ path: message", as every program's tests write them.
inline std::string pathText(const Value& path) { return pathOf(path); }
inline std::vector<std::string> findingTexts(const Value& findings) { return findingsOf(findings); }

}  // namespace programs::testing
