/*
 * Checks the evidence side of a ruleset: which weakened variants f_rs_mutants makes of the chess
 * rules, which of them f_rs_survivors says no vector catches, and how f_rs_evidence sets those
 * survivors against the block's unfalsifiable rows. Blocks are built by editing the text of
 * chessRuleset, parsed by velto and loaded by f_rs_load. Weakenings are compared by description in
 * exact order, so a new or moved weakening shows up here.
 */
#include <gtest/gtest.h>

#include "chess.hpp"
#include "programs/ruleset/evidence.hpp"
#include "support/findings.hpp"

namespace programs::testing {
namespace {

using namespace programs::ruleset;

// Target is an index whose meaning depends on change: below 7 it picks a piece, while from 7 up
// the tests read it as a castling. Without the change test, piece 0 and castling 0 would mix.
std::vector<std::string> descriptionsOf(const Ruleset& rs, std::size_t piece) {
    std::vector<std::string> out;
    for (const Weakening& w : f_rs_mutants(rs)) {
        if (w.change < 7 && w.target == piece) out.push_back(w.description);
    }
    return out;
}

TEST(Evidence, WeakeningsInOrder) {
    const Ruleset& rs = chess();
    // One whole-rule loss, four single vectors in declared order, then the leap: 1 + 4 + 1 = 6
    // entries.
    EXPECT_EQ(descriptionsOf(rs, 6), (std::vector<std::string>{
                                         "rook loses move rule 0", "rook loses vector (1,0) of rule 0",
                                         "rook loses vector (-1,0) of rule 0", "rook loses vector (0,1) of rule 0",
                                         "rook loses vector (0,-1) of rule 0", "rook rule 0 becomes a leap"}));
    // The pawn is checked by position, so a weakening added or dropped earlier in its list shifts
    // these indices.
    const std::vector<std::string> pawn = descriptionsOf(rs, 4);
    EXPECT_EQ(pawn[2], "pawn loses move rule 1");
    EXPECT_EQ(pawn[4], "pawn rule 1 stops requiring a clear path");
    EXPECT_EQ(pawn[5], "pawn rule 1 stops requiring :pawn-rank");
    EXPECT_EQ(pawn[6], "pawn rule 1 stops leaving a passing square");
    EXPECT_EQ(pawn.back(), "pawn promotes to one kind only");
    std::vector<std::string> castling;
    for (const Weakening& w : f_rs_mutants(rs)) {
        if (w.change >= 7 && w.target == 0) castling.push_back(w.description);
    }
    // Unattacked squares first, then empty squares, then the castling itself.
    EXPECT_EQ(castling, (std::vector<std::string>{
                            "king-side stops requiring e to be unattacked", "king-side stops requiring f to be unattacked",
                            "king-side stops requiring g to be unattacked", "king-side stops requiring f to be empty",
                            "king-side stops requiring g to be empty", "king-side is not available at all"}));
    // An undeclared file gets no weakening.
    const Ruleset z = *f_rs_load(velto([] {
        std::string t = chessRuleset();
        // The searched text is 24 characters long, the count given to replace. If chessRuleset
        // were worded otherwise, find would give npos and replace would throw.
        t.replace(t.find("must-be-empty [\"f\", \"g\"]"), 24, "must-be-empty [\"z\", \"g\"]");
        return t;
    }()));
    std::size_t empties = 0;
    // The comparison adds 0 or 1. Of the files z and g only g counts, so the total is 1 where the
    // unedited rules give 2.
    for (const Weakening& w : f_rs_mutants(z)) empties += w.change == 8 && w.target == 0;
    EXPECT_EQ(empties, 1u);
}

TEST(Evidence, SurvivorsAccountedAndStale) {
    // Depth-1 start-position vectors catch little: most weakenings survive.
    const Value block = velto(chessRuleset(
        ", unfalsifiable [ { mutation \"rook rule 0 becomes a leap\" }, { mutation \"knight loses move rule 0\" }, "
        "{ mutation \"nothing\" }, { mutation \"nothing\" } ]"));
    const Ruleset rs = *f_rs_load(block);
    const std::vector<std::string> survivors = f_rs_survivors(rs, block);
    EXPECT_NE(std::find(survivors.begin(), survivors.end(), "rook rule 0 becomes a leap"), survivors.end());
    EXPECT_EQ(std::find(survivors.begin(), survivors.end(), "knight loses move rule 0"), survivors.end());
    const Value findings = f_rs_evidence(block);
    std::size_t unaccounted = 0;
    std::vector<std::string> stale;
    for (const Value& f : findings.items()) {
        const std::string text = findingOf(f);
        if (text.starts_with("mutation-unaccounted")) ++unaccounted;
        if (text.starts_with("unfalsifiable-stale")) stale.push_back(text);
    }
    // Only the rook row names a survivor, so it accounts for one and each of the others is
    // reported.
    EXPECT_EQ(unaccounted, survivors.size() - 1);
    // Rows count from 0. The knight row is stale because a vector catches that weakening; the two
    // equal "nothing" rows give one finding, at the later index 3.
    EXPECT_EQ(stale, (std::vector<std::string>{
                         "unfalsifiable-stale @ unfalsifiable.1: names a weakening a vector catches now",
                         "unfalsifiable-stale @ unfalsifiable.3: names a weakening a vector catches now"}));
    // Refused rules give no evidence findings.
    std::string refused = chessRuleset();
    refused.replace(refused.find("legality"), 8, "legalityx");
    EXPECT_TRUE(f_rs_evidence(velto(refused)).items().empty());
}

// The two square lists are weakened independently: e and f unattacked, f and g empty, then the
// castling itself, 2 + 2 + 1 = 5 entries against 3 + 2 + 1 = 6 for the full rules.
TEST(Evidence, CastlingWithTwoEmptyAndTwoUnattackedSquares) {
    std::string text = chessRuleset();
    const std::string from = "must-be-unattacked [\"e\", \"f\", \"g\"]";
    text.replace(text.find(from), from.size(), "must-be-unattacked [\"e\", \"f\"]");
    std::vector<std::string> castling;
    for (const Weakening& w : f_rs_mutants(*f_rs_load(velto(text)))) {
        if (w.change >= 7 && w.target == 0) castling.push_back(w.description);
    }
    EXPECT_EQ(castling, (std::vector<std::string>{
                            "king-side stops requiring e to be unattacked", "king-side stops requiring f to be unattacked",
                            "king-side stops requiring f to be empty", "king-side stops requiring g to be empty",
                            "king-side is not available at all"}));
}

}  // namespace
}  // namespace programs::testing
