#pragma once

// The runs at both ends of a field's run list that are the very runs of an earlier list.

#include <cstddef>
#include <vector>

#include "velto_present/editor/editing.hpp"

namespace present::detail {

/// How many runs at the start, and then at the end (the two never overlapping), of two run lists
/// of one length are the very same lists at the same places; none when the lengths differ.
struct KeptRuns {
    std::size_t head = 0;
    std::size_t tail = 0;
};

inline KeptRuns keptRuns(const std::vector<Value>& was, const std::vector<Value>& now) {
    if (was.size() != now.size()) return {};
    const auto same = [](const Value& a, const Value& b) { return a.isList() && a.identity() == b.identity(); };
    const std::size_t n = now.size();
    KeptRuns kept;
    while (kept.head < n && same(was[kept.head], now[kept.head])) ++kept.head;
    while (kept.head + kept.tail < n && same(was[n - 1 - kept.tail], now[n - 1 - kept.tail])) ++kept.tail;
    return kept;
}

}  // namespace present::detail
