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

// A path as "content.0.children" (keys by name, indexes in decimal).
inline std::string pathText(const Value& path) {
    std::string out;
    for (const Value& step : path.items()) {
        if (!out.empty()) out += ".";
        if (step.items().at(0).asText() == "key") {
            out += step.items().at(1).items().at(1).asText();
        } else {
            out += std::to_string(step.items().at(1).asSmall());
        }
    }
    return out;
}

// Findings as "code @ path: message".
inline std::vector<std::string> findingTexts(const Value& findings) {
    std::vector<std::string> out;
    for (const Value& f : findings.items()) {
        out.push_back(std::string(f.items().at(0).asText()) + " @ " + pathText(f.items().at(1)) + ": " +
                      std::string(f.items().at(2).asText()));
    }
    return out;
}

}  // namespace programs::testing
