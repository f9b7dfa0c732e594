#pragma once

// A resolution's trees repeat the same small leaves in every block (the kind words, keys and
// symbols of each node): made once each, they are held once.

#include <cstddef>
#include <vector>

#include "programs/runtime/value.hpp"

namespace present::detail {

/// A copy of the value, equal to it item by item, in which equal leaf nodes are one value each.
/// A leaf node is a list of at most `kLeafItems` items that are immediates (numbers, booleans,
/// nulls), texts of at most `kLeafText` bytes or leaf nodes, nested at most `kLeafDepth` deep.
/// Lists and texts are made anew, side by side, so that letting go of the value frees its memory
/// whole; lists the value shares stay shared in the copy, and frozen lists (a decoded note's
/// own nodes) are the value's own.
programs::Value sharedLeaves(const programs::Value& value);
/// The copies of several values made as one: a list two of them share is one list of the copies.
std::vector<programs::Value> sharedLeaves(const std::vector<programs::Value>& values);

inline constexpr std::size_t kLeafItems = 4;
inline constexpr std::size_t kLeafDepth = 3;
inline constexpr std::size_t kLeafText = 40;

}  // namespace present::detail
