#pragma once

#include <algorithm>
#include <cstddef>

#include "programs/runtime/value.hpp"

namespace programs {

/// How many items at the front, and then at the back, two lists share as the very same nodes; the
/// two ends never overlap.
struct SharedEnds {
    std::size_t first = 0;
    std::size_t last = 0;
};

inline SharedEnds sharedEnds(const List& a, const List& b) noexcept {
    const std::size_t n = a.size();
    const std::size_t m = b.size();
    const std::size_t both = std::min(n, m);
    SharedEnds ends;
    while (ends.first < both && a[ends.first].identity() && a[ends.first].identity() == b[ends.first].identity()) ++ends.first;
    while (ends.first + ends.last < both && a[n - 1 - ends.last].identity() &&
           a[n - 1 - ends.last].identity() == b[m - 1 - ends.last].identity()) {
        ++ends.last;
    }
    return ends;
}

}  // namespace programs
