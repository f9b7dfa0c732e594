#include "merge/edit_script.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace programs::merge {
namespace {

// The plain form of the greedy walk: full-width diagonal arrays kept whole for every round.
std::optional<std::vector<EditStep>> plainScript(long n, long m, long limit, const std::string& a, const std::string& b) {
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
            while (x < n && y < m && a[x] == b[y]) ++x, ++y;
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

std::string show(const std::optional<std::vector<EditStep>>& script) {
    if (!script) return "none";
    std::string out;
    for (const EditStep& s : *script) out += s.op + std::to_string(s.x) + "," + std::to_string(s.y) + " ";
    return out;
}

// Applying the steps to a gives b.
std::string applied(const std::vector<EditStep>& steps, const std::string& a, const std::string& b) {
    std::string out;
    for (const EditStep& s : steps) {
        if (s.op == 'k') out += a[static_cast<std::size_t>(s.x)];
        else if (s.op == 'i') out += b[static_cast<std::size_t>(s.y)];
    }
    return out;
}

// Arrays sized by the stretches rather than the limit give the same steps, and the same refusal
// when the limit is short of the edits needed.
TEST(EditScript, SameStepsAsTheFullWidthWalk) {
    struct Case {
        const char* a;
        const char* b;
        long limit;
    };
    const Case fixed[] = {
        {"", "", 5},        {"", "abc", 5},     {"abc", "", 5},       {"abc", "abc", 0},   {"abc", "abd", 1},
        {"abc", "abd", 2},  {"abcabba", "cbabac", 10}, {"abcabba", "cbabac", 4}, {"abcabba", "cbabac", 5},
        {"x", "y", 1000},   {"aaaa", "bbbb", 7}, {"aaaa", "bbbb", 8},
    };
    for (const Case& c : fixed) {
        std::string a = c.a, b = c.b;
        auto script = editScript(long(a.size()), long(b.size()), c.limit, [&](long x, long y) { return a[x] == b[y]; });
        EXPECT_EQ(show(script), show(plainScript(long(a.size()), long(b.size()), c.limit, a, b))) << a << " / " << b;
        if (script) {
            EXPECT_EQ(applied(*script, a, b), b) << a << " / " << b;
        }
    }
    std::uint64_t r = 0x2545F4914F6CDD1Dull;
    auto next = [&] {
        r ^= r << 13;
        r ^= r >> 7;
        r ^= r << 17;
        return r;
    };
    for (int i = 0; i < 3000; ++i) {
        std::string a, b;
        const int alphabet = 2 + int(next() % 4);
        for (std::uint64_t j = next() % 30; j > 0; --j) a += char('a' + next() % alphabet);
        for (std::uint64_t j = next() % 30; j > 0; --j) b += char('a' + next() % alphabet);
        const long limit = long(next() % 70);
        auto script = editScript(long(a.size()), long(b.size()), limit, [&](long x, long y) { return a[x] == b[y]; });
        ASSERT_EQ(show(script), show(plainScript(long(a.size()), long(b.size()), limit, a, b))) << a << " / " << b << " " << limit;
        if (script) {
            ASSERT_EQ(applied(*script, a, b), b);
        }
    }
}

// The script as the diff reads it: each run of deletes and inserts by its counts, and each keep.
std::string runs(const std::vector<EditStep>& steps) {
    std::string out;
    long dels = 0, inss = 0;
    for (const EditStep& s : steps) {
        if (s.op == 'd') ++dels;
        else if (s.op == 'i') ++inss;
        else {
            out += "(" + std::to_string(dels) + "," + std::to_string(inss) + ")k ";
            dels = inss = 0;
        }
    }
    return out + "(" + std::to_string(dels) + "," + std::to_string(inss) + ")";
}

// A stretch with one side empty, or one item a side that differ, is scripted without a search as
// the search scripts it, run for run; any other stretch is left to the search.
TEST(EditScript, StretchesWithNothingInCommonRunAsTheSearchRunsThem) {
    for (long n = 0; n <= 7; ++n)
        for (long m = 0; m <= 7; ++m) {
            const std::string a(static_cast<std::size_t>(n), 'a'), b(static_cast<std::size_t>(m), 'b');
            const auto quick = nothingInCommon(n, m);
            if (n != 0 && m != 0 && (n != 1 || m != 1)) {
                EXPECT_FALSE(quick) << n << " / " << m;
                continue;
            }
            const auto searched = editScript(n, m, n + m, [&](long x, long y) { return a[x] == b[y]; });
            ASSERT_TRUE(quick && searched) << n << " / " << m;
            EXPECT_EQ(runs(*quick), runs(*searched)) << n << " / " << m;
            EXPECT_EQ(applied(*quick, a, b), b) << n << " / " << m;
        }
}

}  // namespace
}  // namespace programs::merge
