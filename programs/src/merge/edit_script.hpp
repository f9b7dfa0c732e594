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
    std::vector<long> v(2 * limit + 3, 0);
    auto at = [&](std::vector<long>& arr, long k) -> long& { return arr[k + limit + 1]; };
    std::vector<std::vector<long>> trace;
    bool met = false;
    long x = 0, y = 0, d = 0;
    for (d = 0; d <= limit; ++d) {
        trace.push_back(v);
        for (long k = -d; k <= d; k += 2) {
            if (k == -d || (k != d && at(v, k - 1) < at(v, k + 1))) x = at(v, k + 1);
            else x = at(v, k - 1) + 1;
            y = x - k;
            while (x < n && y < m && same(x, y)) ++x, ++y;
            at(v, k) = x;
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
        std::vector<long>& t = trace[round];
        long k = x - y;
        long prev = (k == -round || (k != round && at(t, k - 1) < at(t, k + 1))) ? k + 1 : k - 1;
        long px = at(t, prev), py = px - prev;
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

}  // namespace programs::merge
