/*
 * Tests the ruleset program as a whole: f_pg_ruleset takes a block and answers a list of findings,
 * and f_pg_ruleset_decided lists the codes it decides. Declaration findings come first, then
 * failing vectors, then evidence, and the tests pin that order. They also cover blocks that are no
 * map, the bound on move counting, and the route through dispatch.
 */
#include <gtest/gtest.h>

#include "chess.hpp"
#include "programs/ruleset/ruleset.hpp"
#include "support/dispatch.hpp"
#include "support/findings.hpp"
#include "support/nodes.hpp"
#include "support/show.hpp"

namespace programs::testing {
namespace {

using namespace programs::ruleset;

// The comparison is exact, order included. This is not the order in which findings appear:
// names-length stands before royal-undeclared here, but a run reports them the other way round.
const std::vector<std::string> kCodes = {
    "evidence-absent",       "names-length",       "sides-not-two",        "symbol-repeated",
    "letter-too-long",       "royal-undeclared",   "rank-unknown",         "rank-column-not-integer",
    "back-rank-absent",      "castling-file-unknown", "fen-letter-absent", "uppercase-mismatch",
    "unlettered-absent",     "position-unknown",   "position-unreadable",  "vector-fails",
    "mutation-unaccounted",  "unfalsifiable-stale"};

// Item 0 of a finding is its code; path and message are dropped, so tests using this check only
// which findings come and in what order.
std::vector<std::string> codesOf(const Value& findings) {
    std::vector<std::string> out;
    for (const Value& f : findings.items()) out.emplace_back(f.items().at(0).asText());
    return out;
}

TEST(RulesetProgram, DecidedCodesAndBlocksThatAreNoMap) {
    EXPECT_EQ(textsOf(f_pg_ruleset_decided()), kCodes);
    // Each call answers a list of its own.
    f_pg_ruleset_decided().mutableItems().clear();
    // With one list shared between calls, the clear above would leave 0 entries here.
    EXPECT_EQ(textsOf(f_pg_ruleset_decided()).size(), 18u);
    // A single Ann around an empty map is looked through, as the next test shows, but an empty map
    // under Layers with 17 counts as no map and earns nothing.
    for (const Value& block : {S({}), T("x"), Ann(S({}), {Sym("a")}), Layers(TM(), 17)}) {
        EXPECT_EQ(show(f_pg_ruleset(block)), "[]") << show(block);
    }
}

// Of the declaration checks only the one on sides reports an absent member. The evidence finding
// concerns the whole block, so its path is empty.
TEST(RulesetProgram, EmptyMapEarnsTwoFindings) {
    EXPECT_EQ(findingsOf(f_pg_ruleset(Ann(TM(), {Sym("a")}))),
              (std::vector<std::string>{
                  "evidence-absent @ : carries neither :perft nor :moves, so its positions have no expected answers",
                  "sides-not-two @ sides: declares a number of sides other than two"}));
}

TEST(RulesetProgram, DeclarationFindingsComeBeforeEvidence) {
    // A text side member is a declaration fault the loader passes over; the perft row fails.
    std::string text = chessRuleset(", unfalsifiable [ { mutation \"nothing\" } ]");
    // Both replacements rely on exact lengths: 12 characters for the pawn-rank text and 8 for the
    // node count.
    text.replace(text.find("pawn-rank 1,"), 12, "pawn-rank 1, note \"x\",");
    // The start position has 20 moves, so a row claiming 21 must fail.
    text.replace(text.find("nodes 20"), 8, "nodes 21");
    const std::vector<std::string> codes = codesOf(f_pg_ruleset(velto(text)));
    // ASSERT rather than EXPECT, since the lines below index the list and call back().
    ASSERT_GE(codes.size(), 3u);
    EXPECT_EQ(codes[0], "rank-column-not-integer");
    EXPECT_EQ(codes[1], "vector-fails");
    // Whatever survives is unaccounted; the stale row comes last.
    EXPECT_EQ(codes.back(), "unfalsifiable-stale");
    // Starts after the two fixed codes and stops before the last. With exactly three codes the
    // body does not run.
    for (std::size_t i = 2; i + 1 < codes.size(); ++i) EXPECT_EQ(codes[i], "mutation-unaccounted") << i;
}

TEST(RulesetProgram, GroupsInTheirOrder) {
    // One finding of each declaration group, in the order the entry runs the checks.
    const Value block = velto(
        "{ moves [ {} ], sides [ { side :w, forward 1, back-rank \"0\" }, { side :b, forward -1, back-rank 7 } ], "
        "board { files 2, file-names [ \"a\" ] }, castling [ { king-from \"z\" } ], "
        "notation { positions :fen, uppercase :b, unlettered :pawn, transcripts :standard-algebraic }, "
        "first-move :w, games [ {} ], legality { royal :king } }");
    // The block writes moves first, yet position-unknown comes last: the checks set the order, not
    // the members. Having moves and two sides keeps evidence-absent and sides-not-two out.
    EXPECT_EQ(codesOf(f_pg_ruleset(block)),
              (std::vector<std::string>{"royal-undeclared", "names-length", "rank-column-not-integer",
                                        "back-rank-absent", "castling-file-unknown", "fen-letter-absent",
                                        "uppercase-mismatch", "unlettered-absent", "position-unknown"}));
}

TEST(RulesetProgram, CountBoundStopsTheRun) {
    std::string text = chessRuleset();
    text.replace(text.find("depth 1, nodes 20"), 17, "depth 2, nodes 400");
    // The second argument bounds the positions a count may expand. Depth 2 needs 1 + 20 = 21, so
    // 21 just passes and 20 raises an error instead of giving a finding.
    EXPECT_TRUE(f_pg_ruleset(velto(text), 21).isList());
    try {
        f_pg_ruleset(velto(text), 20);
        ADD_FAILURE() << "no error";
    } catch (const ProgramError& e) {
        EXPECT_EQ(e.message(), "move-tree count exceeds 20 positions");
    }
}

TEST(RulesetProgram, DispatcherRow) {
    const Value block = velto(chessRuleset());
    const Value answer = dispatch("@vocab/ruleset/v0", Ann(block, {Sym("a")}), TM({{"name", T("r")}}));
    // The answer is a pair, findings then decided codes. Comparing with the bare block shows that
    // the annotation changes nothing.
    EXPECT_EQ(show(answer), show(Value::list({f_pg_ruleset(block), f_pg_ruleset_decided()})));
    EXPECT_EQ(show(dispatch("vocab/ruleset/v0", TM(), TM()).items().at(0)), show(f_pg_ruleset(TM())));
}

}  // namespace
}  // namespace programs::testing
