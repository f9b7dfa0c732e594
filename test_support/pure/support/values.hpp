#pragma once

#include "hollet_store/value/value.hpp"

#include <string>
#include <utility>
#include <vector>

namespace hollet::test {

/// A map of the pairs, in their order.
inline VValue map(std::vector<std::pair<std::string, VValue>> pairs) {
    std::vector<VEntry> entries;
    entries.reserve(pairs.size());
    for (auto& [k, v] : pairs) entries.push_back(VEntry{k, v});
    return VMap(std::move(entries));
}

} // namespace hollet::test
