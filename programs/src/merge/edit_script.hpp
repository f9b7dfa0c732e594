#pragma once

// The greedy shortest edit script (Myers' O(ND) difference), shared by the text merge and the diff.

#include <algorithm>
#include <cstddef>
#include <optional>
#include <vector>

namespace programs::merge {

struct EditStep {
    char op;  // 'k' keep, 'i' insert, 'd' delete
    long x, y;
};

// Steps turning a stretch of n items into one of m items, or none beyond `limit` edits.
// same(x, y) tells whether from item x equals to item y.
template <class Same>
std::optional<std::vector<EditStep>> editScript(long n, long m, long limit, Same same) {
    // No script takes more than n + m edits: the diagonals never reach past that.
    const long bound = std::min(limit, n + m);
    std::vector<long> v(static_cast<std::size_t>(2 * bound + 3), 0);
    auto at = [&](long k) -> long& { return v[static_cast<std::size_t>(k + bound + 1)]; };
    // Before round d: the diagonals -d-1 .. d+1, all that the walk back reads of that round.
    std::vector<std::vector<long>> trace;
    bool met = false;
    long x = 0, y = 0, d = 0;
    for (d = 0; d <= bound; ++d) {
        trace.emplace_back(v.begin() + (bound - d), v.begin() + (bound + d + 3));
        for (long k = -d; k <= d; k += 2) {
            if (k == -d || (k != d && at(k - 1) < at(k + 1))) x = at(k + 1);
            else x = at(k - 1) + 1;
            y = x - k;
            while (x < n && y < m && same(x, y)) ++x, ++y;
            at(k) = x;
            if (x >= n && y >= m) {
                met = true;
                break;
            }
        }
        if (met) break;
    }
    if (!met) return std::nullopt;
    std::vector<EditStep> steps;
    x = n, y = m;
    for (long round = d; round >= 0; --round) {
        const std::vector<long>& t = trace[static_cast<std::size_t>(round)];
        auto was = [&](long k) { return t[static_cast<std::size_t>(k + round + 1)]; };
        long k = x - y;
        long prev = (k == -round || (k != round && was(k - 1) < was(k + 1))) ? k + 1 : k - 1;
        long px = was(prev), py = px - prev;
        while (x > px && y > py) {
            steps.push_back({'k', x - 1, y - 1});
            --x, --y;
        }
        if (round > 0) steps.push_back(x == px ? EditStep{'i', x, py} : EditStep{'d', px, y});
        x = px, y = py;
    }
    std::reverse(steps.begin(), steps.end());
    return steps;
}

// The script of a stretch that cannot hold an item of both sides, without a search: one side's
// stretch is empty, or each is one item and the two differ (what is left between a common prefix
// and suffix). Its steps are every delete, then every insert: one run, as the search's script
// has them between its keeps. None for any other stretch.
inline std::optional<std::vector<EditStep>> nothingInCommon(long n, long m) {
    if (n != 0 && m != 0 && (n != 1 || m != 1)) return std::nullopt;
    std::vector<EditStep> steps;
    steps.reserve(static_cast<std::size_t>(n + m) + 1);
    for (long x = 0; x < n; ++x) steps.push_back({'d', x, 0});
    for (long y = 0; y < m; ++y) steps.push_back({'i', n, y});
    return steps;
}

}  // namespace programs::merge
