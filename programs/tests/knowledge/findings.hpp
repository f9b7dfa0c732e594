#pragma once

// Findings rendered one per line as "code /key/[index]: message", for exact comparisons.

#include <string>
#include <vector>

#include "prelude/nodes.hpp"
#include "programs/runtime/errors.hpp"
#include "support/show.hpp"

namespace programs::testing {

inline std::string pathText(const Value& path) {
    std::string out;
    for (const Value& step : path.items()) {
        const List& s = step.items();
        if (s.at(0).asText() == "key") {
            out.push_back('/');
            out.append(s.at(1).items().at(1).asText());
        } else {
            out.append("/[");
            out.append(show(s.at(1)));
            out.push_back(']');
        }
    }
    return out.empty() ? "/" : out;
}

inline std::vector<std::string> lines(const Value& findings) {
    std::vector<std::string> out;
    for (const Value& f : findings.items()) {
        std::string line(f.items().at(0).asText());
        line.push_back(' ');
        line.append(pathText(f.items().at(1)));
        line.append(": ");
        line.append(f.items().at(2).asText());
        out.push_back(std::move(line));
    }
    return out;
}

// The findings of a call, or its runtime error as the one line "error: <message>".
template <class F>
std::vector<std::string> outcomeLines(F&& call) {
    try {
        return lines(call());
    } catch (const ArgumentError& e) {
        return {"error: " + e.message()};
    }
}

}  // namespace programs::testing
