#pragma once

// Comparing program values with their frozen and sealed marks, for tests of shared values.

#include <string>

#include <gtest/gtest.h>

#include "programs/runtime/value.hpp"

namespace present::testing {

// Equal item by item, frozen and sealed alike list by list.
inline ::testing::AssertionResult sameMarked(const programs::Value& a, const programs::Value& b, const std::string& at = "") {
    if (!programs::deepEqual(a, b)) return ::testing::AssertionFailure() << at << ": not equal";
    if (!a.isList()) return ::testing::AssertionSuccess();
    if (a.frozen() != b.frozen() || a.sealed() != b.sealed()) return ::testing::AssertionFailure() << at << ": marks differ";
    for (std::size_t i = 0; i < a.items().size(); ++i) {
        if (auto same = sameMarked(a.items()[i], b.items()[i], at + "/" + std::to_string(i)); !same) return same;
    }
    return ::testing::AssertionSuccess();
}

}  // namespace present::testing
