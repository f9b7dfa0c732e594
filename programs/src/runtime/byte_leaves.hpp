#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "programs/runtime/value.hpp"

namespace programs::detail {

/// The byte-array leaves of a tree of lists, depth first, left to right (a byte-array root is its
/// own leaf). Any other leaf or root fails with "expected list"; a list met again on its own path
/// fails with `cyclicMessage`, a path longer than `depthLimit` lists with `depthMessage`.
std::vector<std::span<const std::uint8_t>> byteLeaves(const Value& tree, const char* cyclicMessage,
                                                      std::size_t depthLimit, const char* depthMessage);

}  // namespace programs::detail
