/*
 * Scripted draws pin down the id alphabet, the retry on collision and the final failure; block ids
 * drawn without a script are checked by shape.
 */
#include "core/ids.hpp"

#include <regex>
#include <set>
#include <stdexcept>

#include <gtest/gtest.h>

#include "support/builders.hpp"

namespace oskel {
namespace {

using testing::ScriptedRandom;

TEST(Ids, PrefixUnderscoreAndFourDrawnCharacters) {
    // Digits come before letters: draw 10 gives a and 35 gives z.
    ScriptedRandom random({0, 10, 35, 1});
    EXPECT_EQ(freshId("c", random), "c_0az1");
    EXPECT_EQ(random.calls, 4);
}

TEST(Ids, CollidingIdsAreDrawnAgain) {
    // Two rounds of four zeros both spell the held p_0000; the third round is free, hence 12
    // draws.
    ScriptedRandom random({0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1});
    const std::set<std::string> held{"p_0000"};
    const std::string id = freshId("p", random, [&](const std::string& s) { return held.count(s) != 0; });
    EXPECT_EQ(id, "p_1111");
    EXPECT_EQ(random.calls, 12);
}

TEST(Ids, GivesUpWhenEveryDrawCollides) {
    ScriptedRandom random({7});
    EXPECT_THROW(freshId("b", random, [](const std::string&) { return true; }), std::runtime_error);
}

TEST(Ids, SystemBlockIdsHaveTheBlockShape) {
    const std::regex shape("p_[0-9a-z]{4}");
    std::set<std::string> seen;
    for (int i = 0; i < 20; ++i) {
        const std::string id = freshBlockId();
        EXPECT_TRUE(std::regex_match(id, shape)) << id;
        seen.insert(id);
    }
    // Random ids may repeat, so two distinct ones among twenty are enough.
    EXPECT_GT(seen.size(), 1u);
}

}  // namespace
}  // namespace oskel
