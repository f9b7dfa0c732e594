// The runs at both ends of two run lists that are the very same lists: along random edits of a
// list, against which runs of the edited list are the earlier list's own at the same place.

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "editor/kept_runs.hpp"
#include "programs/runtime/node.hpp"
#include "velto_present/editor/editing.hpp"
#include "velto_present/node/node.hpp"

namespace present::testing {
namespace {

namespace pn = programs::node;

// Whether the two are one list, not two equal ones.
bool oneList(const Value& a, const Value& b) { return a.isList() && b.isList() && a.identity() == b.identity(); }

}  // namespace

TEST(KeptRuns, TheEndsCountedAreTheVeryRunsAndNoMore) {
    const std::vector<Value> kinds = {
        pn::text("ab"), pn::text(""), Node::map({{"kind", symbol("break")}}), Node::map({{"kind", symbol("tab")}}),
        Node::map({{"kind", symbol("text")}, {"text", pn::text("b")}}),
    };
    for (unsigned seed = 1; seed <= 40; ++seed) {
        std::mt19937 random(seed);
        const auto below = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
        std::vector<Value> runs;
        for (std::size_t k = below(12); k > 0; --k) runs.push_back(kinds[below(kinds.size())]);
        for (int step = 0; step < 20; ++step) {
            SCOPED_TRACE("seed " + std::to_string(seed) + ", step " + std::to_string(step));
            std::vector<Value> next = runs;
            switch (below(4)) {
                case 0: next.insert(next.begin() + static_cast<std::ptrdiff_t>(below(next.size() + 1)), kinds[below(kinds.size())]); break;
                case 1:
                    if (!next.empty()) next.erase(next.begin() + static_cast<std::ptrdiff_t>(below(next.size())));
                    break;
                // An equal run that is not the same one, as an edit makes it, at one place or two.
                case 2:
                    for (int k = 0; k < 2 && !next.empty(); ++k) {
                        Value& at = next[below(next.size())];
                        at = detail::deepCopy(at);
                    }
                    break;
                default: break;
            }
            const detail::KeptRuns kept = detail::keptRuns(runs, next);
            if (runs.size() != next.size()) {
                EXPECT_EQ(kept.head + kept.tail, 0u);
            } else {
                const std::size_t n = next.size();
                ASSERT_LE(kept.head + kept.tail, n);
                for (std::size_t i = 0; i < n; ++i) {
                    if (i < kept.head || i >= n - kept.tail) {
                        EXPECT_TRUE(oneList(runs[i], next[i])) << "run " << i;
                    }
                }
                // No more: the run after the head (and before the tail) is another list.
                if (kept.head + kept.tail < n) {
                    EXPECT_FALSE(oneList(runs[kept.head], next[kept.head]));
                    EXPECT_FALSE(oneList(runs[n - 1 - kept.tail], next[n - 1 - kept.tail]));
                } else {
                    for (std::size_t i = 0; i < n; ++i) EXPECT_TRUE(oneList(runs[i], next[i])) << "run " << i;
                }
            }
            runs = std::move(next);
        }
    }
}

}  // namespace present::testing
