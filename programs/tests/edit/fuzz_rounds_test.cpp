// The edit fuzz round over seeded random inputs built from real documents, so the normal test
// run covers what the fuzz target promises.

#include <random>

#include "edit_fixture.hpp"
#include "fuzz/edit_offers_driver.hpp"
#include "programs/codec/codec.hpp"

namespace programs::edit::testing {
namespace {

// Each document is encoded once; its 400 rounds then differ only in the random tail that follows
// the same encoded bytes.
TEST(EditFuzzRounds, DrawnCommandsNeverBreakThePromise) {
    const Value documents[] = {
        velto(R"({ content [ { block :paragraph, content [ "ab", { kind :link }, "cd" ] }, { block :section, name [ "H" ],
            children [ { block :paragraph, content [ "x" ] } ] }, { block :list, children [ "i", "j" ] } ] })"),
        velto(R"({ styles { s { next -> @styles.t } }, content [ @p { block :paragraph, style -> @styles.s, content [ @r "q" ] } ],
            notes { n { children [ { block :paragraph, content [ "n" ] } ] } } })"),
    };
    // The fixed seed makes each run draw the same bytes. The generator is not reseeded between
    // documents, so adding one ahead of another changes the tails of the later one.
    std::mt19937 rng(99);
    int rounds = 0;
    for (const Value& doc : documents) {
        const Value bytes = encoder::f_encode(doc);
        for (int k = 0; k < 400; ++k) {
            const std::size_t length = bytes.asBytes().size();
            // The encoded length goes first, low byte before high: 300 bytes would give 0x2c,
            // 0x01. Two bytes reach 65535, so a document added here must encode to no more than
            // that, or the prefix loses the upper bits.
            std::vector<std::uint8_t> input{static_cast<std::uint8_t>(length & 0xff), static_cast<std::uint8_t>(length >> 8)};
            input.insert(input.end(), bytes.asBytes().begin(), bytes.asBytes().end());
            for (int n = 0; n < 64; ++n) input.push_back(static_cast<std::uint8_t>(rng()));
            ASSERT_EQ(fuzz::editApplyRound(input.data(), input.size()), fuzz::Round::Ran);
            ++rounds;
        }
    }
    // Two documents at 400 rounds each; adding a document changes this total.
    EXPECT_EQ(rounds, 800);
}

TEST(EditFuzzRounds, OffersKeepTheirShape) {
    // The cell's span of 9 rows reaches past its table, which has a single row.
    const Value documents[] = {
        velto(R"({ notes { note { children [ ] } }, styles { s { applies-to :both } }, content [
            { block :paragraph, style -> @styles.s, content [ "ab", { kind :link, to "u" }, "cd" ] },
            { block :section, name [ "H" ], children [ { block :paragraph, content [ "x" ] } ] },
            { block :list, children [ "i", "j" ] },
            { block :table, children [ { block :table-row, children [ { block :table-cell, span { columns 3, rows 9 },
                content [ "c" ] }, "d" ] } ] } ] })"),
    };
    std::mt19937 rng(1160);
    int rounds = 0, answered = 0;
    for (const Value& doc : documents) {
        const Value bytes = encoder::f_encode(doc);
        for (int k = 0; k < 300; ++k) {
            const std::size_t length = bytes.asBytes().size();
            std::vector<std::uint8_t> input{static_cast<std::uint8_t>(length & 0xff), static_cast<std::uint8_t>(length >> 8)};
            input.insert(input.end(), bytes.asBytes().begin(), bytes.asBytes().end());
            for (int n = 0; n < 96; ++n) input.push_back(static_cast<std::uint8_t>(rng()));
            // A failing k cannot be replayed alone: each round takes 96 draws, so round 2 starts
            // after the first 192. The one counter is passed to every round without being reset
            // here, for the check after the loop.
            ASSERT_EQ(fuzz::editOffersRound(input.data(), input.size(), &answered), fuzz::Round::Ran) << k;
            ++rounds;
        }
    }
    EXPECT_EQ(rounds, 300);
    // Most drawn selections stop (paths into nothing); enough answer to exercise the trials.
    EXPECT_GT(answered, 30) << answered;
}

}  // namespace
}  // namespace programs::edit::testing
