/*
 * Runs tables of labelled calls and compares each outcome, a rendered value or an error text, with
 * one expected string, so successes and failures can share a table.
 */
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/show.hpp"

namespace programs::testing {

// One call and its expected rendering (show) or error text.
struct Case {
    std::string label;
    std::function<Value()> call;
    std::string expected;
};

// Exceptions of other types are not caught here; they leave runCases and the remaining cases do
// not run.
inline std::string outcome(const std::function<Value()>& call) {
    try {
        return show(call());
    } catch (const ArgumentError& e) {
        return e.what();
    } catch (const ProgramError& e) {
        return e.what();
    }
}

inline void runCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) EXPECT_EQ(outcome(c.call), c.expected) << c.label;
}

}  // namespace programs::testing
