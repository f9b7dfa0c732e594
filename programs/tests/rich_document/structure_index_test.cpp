// The structure context's hash lookups against the scans they stand for: a context read with an
// open index must answer every claim, cached table answer and membership as one read by scanning.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture.hpp"
#include "programs/rich_document/structure.hpp"
#include "programs/rich_document/walk.hpp"
#include "programs/runtime/node.hpp"
#include "rich_document/structure_internal.hpp"
#include "support/show.hpp"

namespace programs::rich_document {
namespace {

using detail::StructureIndex;
using testing::doc;
using testing::findingTexts;

constexpr std::size_t kLong = StructureIndex::kScanned * 3;

std::string numbered(std::string prefix, std::size_t n) {
    prefix += std::to_string(n);
    return prefix;
}

const Value& arguments() {
    static const Value args = testing::withTables(R"({
      blocks [ { block :paragraph } ]
      derived-destinations [ { destination :page-number }, { destination :page-count } ]
    })");
    return args;
}

// Cuts the claims back to `size`, as a failed walk does before the plain form runs.
void cutClaims(const Value& ctx, std::size_t size) {
    List& claims = ctx.items()[structure_slot::kClaimed].mutableItems();
    claims.erase(claims.begin() + static_cast<std::ptrdiff_t>(size), claims.end());
}

// Claims the names in order, the claims cut back to `cut` after `cutAfter` of them.
std::vector<std::string> claimsOf(const Value& ctx, const std::vector<std::string>& names, std::size_t cutAfter,
                                  std::size_t cut) {
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i == cutAfter) cutClaims(ctx, cut);
        f_rst_claim(ctx, names[i], f_rd_index(f_rd_key(Value::list(), "content"), static_cast<std::int64_t>(i)));
    }
    return findingTexts(ctx.items()[structure_slot::kFindings]);
}

struct ClaimCase {
    const char* name;
    std::vector<std::string> names;
    std::size_t cutAfter;  // names claimed before the cut; past the end: no cut
    std::size_t cut;       // claims left by the cut
};

std::vector<ClaimCase> claimCases() {
    std::vector<std::string> many, again, reserved;
    for (std::size_t i = 0; i < kLong; ++i) many.push_back(numbered("n", i));
    again = many;
    for (std::size_t i = 0; i < kLong; i += 3) again.push_back(numbered("n", i));
    for (std::size_t i = 0; i < kLong; ++i) reserved.push_back(i % 10 == 0 ? "page-number" : numbered("n", i % 40));
    std::vector<std::string> cutThenAgain = many;
    cutThenAgain.insert(cutThenAgain.end(), many.begin(), many.end());
    return {
        {"distinct names", many, kLong * 9, 0},
        {"names claimed again", again, kLong * 9, 0},
        {"reserved names among repeats", reserved, kLong * 9, 0},
        // Claims cut back past what the index has hashed: the names after the cut are free again.
        {"cut back, then claimed again", cutThenAgain, kLong, kLong / 2},
        {"cut back to nothing", cutThenAgain, kLong + 5, 0},
        {"cut back into the scanned length", cutThenAgain, kLong + 5, StructureIndex::kScanned - 1},
    };
}

TEST(StructureIndex, ClaimsAsTheScanJudgesThem) {
    const Value document = doc("{ content [ ] }");
    for (const ClaimCase& c : claimCases()) {
        const Value scanned = f_rst_context(document, arguments());
        const std::vector<std::string> expected = claimsOf(scanned, c.names, c.cutAfter, c.cut);
        const Value hashed = f_rst_context(document, arguments());
        StructureIndex index(hashed);
        EXPECT_EQ(claimsOf(hashed, c.names, c.cutAfter, c.cut), expected) << c.name;
        EXPECT_EQ(testing::show(hashed.items()[structure_slot::kClaimed]), testing::show(scanned.items()[structure_slot::kClaimed]))
            << c.name;
    }
    // The order the findings come in, on a case small enough to write out.
    const Value ctx = f_rst_context(document, arguments());
    StructureIndex index(ctx);
    std::vector<std::string> names = claimCases()[1].names;
    names.push_back("page-count");
    names.push_back("n3");
    const std::vector<std::string> found = claimsOf(ctx, names, names.size(), 0);
    ASSERT_EQ(found.size(), kLong / 3 + 2);
    EXPECT_EQ(found.front(), numbered("identifier-collision @ content.", kLong) +
                                 ": two blocks or runs claiming one identifier: @n0");
    EXPECT_EQ(found[found.size() - 2], numbered("identifier-reserved @ content.", names.size() - 2) +
                                           ": an identifier with the name of a derived destination: @page-count");
    EXPECT_EQ(found.back(), numbered("identifier-collision @ content.", names.size() - 1) +
                                ": two blocks or runs claiming one identifier: @n3");
}

// A claim made and judged in one lookup, mixed with claims made as the checks make them: each
// answers as the scan of the claims before it, through growth of the index and cuts back.
TEST(StructureIndex, ClaimsIfNewAsTheScanJudgesThem) {
    const Value document = doc("{ content [ ] }");
    for (const ClaimCase& c : claimCases()) {
        std::vector<std::string> names = c.names;
        for (std::size_t i = 0; i < kLong * 4; ++i) names.push_back(numbered("m", i % (kLong * 3)));
        const Value ctx = f_rst_context(document, arguments());
        StructureIndex index(ctx);
        const Value& claimed = ctx.items()[structure_slot::kClaimed];
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (i == c.cutAfter || i == names.size() - kLong) cutClaims(ctx, i == c.cutAfter ? c.cut : kLong / 3);
            // Room made ahead for claims to come, before and after the index hashes any.
            if (i == 1 || i == kLong + 7) index.reserveClaims(i == 1 ? kLong : claimed.items().size() + names.size() - i);
            const std::size_t before = claimed.items().size();
            const bool expected = !f_rst_in(claimed, names[i]);
            if (i % 3 == 0) {
                // A reserved name is found, not claimed.
                f_rst_claim(ctx, names[i], Value::list());
                EXPECT_EQ(claimed.items().size() > before, expected && names[i] != "page-number") << c.name << " " << i;
                continue;
            }
            ASSERT_EQ(index.claimIfNew(Value::text(names[i])), expected) << c.name << " " << names[i] << " at " << i;
            EXPECT_EQ(claimed.items().size(), before + (expected ? 1 : 0)) << c.name << " " << i;
        }
    }
}

// Two names whose hashes agree in their high half and in their low ten bits, so they meet in
// one slot of the index: each is claimed on its own, and neither is found for the other.
TEST(StructureIndex, NamesOfOneSlotAreToldApart) {
    const std::string first = "c11733819";
    const std::string second = "c12495351";
    const std::uint64_t a = StructureIndex::claimHash(first);
    const std::uint64_t b = StructureIndex::claimHash(second);
    ASSERT_EQ(a >> 32, b >> 32);
    ASSERT_EQ(a & 1023, b & 1023);
    const Value ctx = f_rst_context(doc("{ content [ ] }"), arguments());
    StructureIndex index(ctx);
    for (std::size_t i = 0; i < kLong; ++i) ASSERT_TRUE(index.claimIfNew(Value::text(numbered("n", i))));
    EXPECT_TRUE(index.claimIfNew(Value::text(first)));
    EXPECT_FALSE(index.claimed(second));
    EXPECT_TRUE(index.claimIfNew(Value::text(second)));
    EXPECT_TRUE(index.claimed(second));
    EXPECT_FALSE(index.claimIfNew(Value::text(first)));
    f_rst_claim(ctx, second, Value::list());
    EXPECT_EQ(findingTexts(ctx.items()[structure_slot::kFindings]).size(), 1u);
}

TEST(StructureIndex, CachedTriplesAsTheScanFindsThem) {
    const Value document = doc("{ content [ ] }");
    // Key pairs that join to the same text, and a pair kept twice: the first one kept wins.
    std::vector<std::pair<std::string, std::string>> keys{{"ab", ""}, {"a", "b"}, {"", "ab"}, {"a", "b"}};
    for (std::size_t i = 0; i < kLong; ++i) keys.emplace_back(numbered("k", i), i % 2 ? "" : "second");
    const Value scanned = f_rst_context(document, arguments());
    const Value hashed = f_rst_context(document, arguments());
    StructureIndex index(hashed);
    for (const Value& ctx : {scanned, hashed}) {
        for (std::size_t i = 0; i < keys.size(); ++i) {
            f_rst_keep(ctx, structure_cache::kHasKey, keys[i].first, keys[i].second, Value::integer(static_cast<std::int64_t>(i)));
        }
    }
    keys.emplace_back("missing", "");
    keys.emplace_back("k1", "second");
    for (const auto& [first, second] : keys) {
        EXPECT_EQ(testing::show(f_rst_kept(hashed, structure_cache::kHasKey, first, second)),
                  testing::show(f_rst_kept(scanned, structure_cache::kHasKey, first, second)))
            << first << "|" << second;
    }
    EXPECT_EQ(testing::show(f_rst_kept(hashed, structure_cache::kHasKey, "a", "b")), "[\"a\",\"b\",1]");
}

TEST(StructureIndex, MembershipOfKeptLists) {
    const Value ctx = f_rst_context(doc("{ content [ ] }"), arguments());
    StructureIndex index(ctx);
    List texts;
    for (std::size_t i = 0; i < kLong; ++i) texts.push_back(Value::text(numbered("t", i)));
    texts.push_back(Value::integer(7));
    const Value list = Value::list(std::move(texts));
    for (const std::string& text : std::vector<std::string>{"t0", "t50", numbered("t", kLong - 1), numbered("t", kLong), "7", "", "t"}) {
        EXPECT_EQ(detail::inKept(ctx, list, text), f_rst_in(list, text)) << text;
    }
    // A list that grows is read as it is now.
    list.mutableItems().push_back(Value::text("late"));
    EXPECT_TRUE(detail::inKept(ctx, list, "late"));
}

}  // namespace
}  // namespace programs::rich_document
