#pragma once

// Findings [code, path, message] rendered as "code @ path: message", paths as "a.b.0".

#include <string>
#include <vector>

#include "programs/runtime/value.hpp"

namespace programs::testing {

// A path as "sheets.s.columns.0" (keys by text, indexes in decimal).
inline std::string pathOf(const Value& path) {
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

inline std::string findingOf(const Value& finding) {
    return std::string(finding.items().at(0).asText()) + " @ " + pathOf(finding.items().at(1)) + ": " +
           std::string(finding.items().at(2).asText());
}

inline std::vector<std::string> findingsOf(const Value& findings) {
    std::vector<std::string> out;
    for (const Value& f : findings.items()) out.push_back(findingOf(f));
    return out;
}

// A list of texts as strings.
inline std::vector<std::string> textsOf(const Value& list) {
    std::vector<std::string> out;
    for (const Value& t : list.items()) out.emplace_back(t.asText());
    return out;
}

}  // namespace programs::testing
