/*
 * Tests how a block's own examples are replayed against its rules. Each test builds a block with
 * blockWith, loads it, and compares the findings of f_rs_vectors as text; f_rs_unreadable reports
 * positions that do not parse, separately. The two flags of f_rs_vectors leave out deep perft rows
 * and stop at the first finding.
 */
#include <gtest/gtest.h>

#include "chess.hpp"
#include "programs/ruleset/vectors.hpp"
#include "support/findings.hpp"

namespace programs::testing {
namespace {

using namespace programs::ruleset;

std::vector<std::string> rendered(const Value& findings) {
    std::vector<std::string> out;
    for (const Value& f : findings.items()) out.push_back(findingOf(f));
    return out;
}

// Four FEN fields, without the two move counters.
const char* const kStart = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -";

// A block with the chess rules and the given vector members in place of the default ones.
Value blockWith(const std::string& vectors) {
    // Cuts the text at its positions member and closes the map again, so whatever chessRuleset
    // writes after that point is lost. The rules themselves must therefore stand before it.
    std::string text = chessRuleset();
    const std::size_t at = text.find("positions [");
    text = text.substr(0, at) + vectors + " }";
    return velto(text);
}

// Rows that hold mix with rows that fail, and row numbers start at 0. Perft rows 4 and 5 and game
// 4 rest on an unknown or unreadable position and give no vector finding.
TEST(Vectors, FindingsInKindOrder) {
    const Value block = blockWith(
        "positions [ { name \"initial\", fen \"" + std::string(kStart) + "\" }, "
        "{ name \"mate\", fen \"rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq -\" }, "
        "{ name \"bare\", fen \"4k3/8/8/8/8/8/8/4K3 w - -\" }, { name \"bad\", fen \"8/8 w - -\" } ], "
        "perft [ { position \"initial\", depth 2, nodes 400 }, { position \"initial\", depth 4, nodes 1 }, "
        "{ position \"initial\", depth 0, nodes 1 }, { position \"initial\", nodes 2 }, "
        "{ position \"nowhere\", depth 1, nodes 5 }, { position \"bad\", depth 1, nodes 5 } ], "
        "moves [ { position \"bare\", legal [ \"e1d1\", \"e1d2\", \"e1e2\", \"e1f2\", \"e1f1\" ] }, "
        "{ position \"bare\", legal [ \"e1d1\" ] } ], "
        "games [ { played [ \"f3\", \"e5\", \"g4\", \"Qh4#\" ], "
        "final \"rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3\", outcome :checkmate }, "
        "{ played [ \"e4\", \"e4\" ] }, { played [ \"e4\" ], final \"8/8/8/8/8/8/8/8 w - -\" }, "
        "{ played [ \"e4\" ], final \"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3\", outcome :stalemate }, "
        "{ from \"8/8 w - -\", played [ \"x\" ] } ], "
        "outcomes [ { position \"mate\", outcome :checkmate, in-check true }, "
        "{ position \"bare\", outcome :insufficient-material, legal-moves 5 }, "
        "{ position \"bare\", outcome :insufficient-material } ]");
    const Ruleset rs = *f_rs_load(block);
    // Kinds come as moves, perft, games, outcomes, although the block writes perft before moves.
    // Move row 1 names one of the bare king's five moves; game 1 fails because Black cannot answer
    // with e4; game 3 reaches the right position but is no stalemate. Outcome rows 1 and 2 differ
    // only in legal-moves: stating 5 passes, leaving it out fails.
    const std::vector<std::string> full = {
        "vector-fails @ moves.1: the rules generate other moves than the row names",
        "vector-fails @ perft.1: the rules count other nodes than the row says",
        "vector-fails @ perft.3: the rules count other nodes than the row says",
        "vector-fails @ games.1: the game does not replay",
        "vector-fails @ games.2: the game reaches another position than the row records",
        "vector-fails @ games.3: the game ends otherwise than the row records",
        "vector-fails @ outcomes.2: the position is other than the row says",
    };
    EXPECT_EQ(rendered(f_rs_vectors(rs, block, false, false)), full);
    std::vector<std::string> shallow = full;
    // Drops perft.1, the depth 4 row, which the first flag skips.
    shallow.erase(shallow.begin() + 1);
    EXPECT_EQ(rendered(f_rs_vectors(rs, block, true, false)), shallow);
    // With the second flag as well, only the first finding in kind order is left.
    EXPECT_EQ(rendered(f_rs_vectors(rs, block, true, true)), std::vector<std::string>{full[0]});
    // Only the positions row is named here; game 4, whose own start does not read either, is not.
    EXPECT_EQ(rendered(f_rs_unreadable(rs, block)),
              std::vector<std::string>{"position-unreadable @ positions.3.fen: does not read in the declared notation"});
}

// Depth 3 is the deepest perft row still counted under the first flag. Row 0 is counted and fails,
// row 1 at depth 4 is skipped although its count is wrong too, and row 2 passes because a negative
// depth counts 0.
TEST(Vectors, ShallowBoundBothSidesAndNamedPositions) {
    const Value block = blockWith("positions [ { name \"initial\", fen \"8/8 w - -\" }, { name \"initial\", fen \"" +
                                  std::string(kStart) +
                                  "\" } ], perft [ { position \"initial\", depth 3, nodes 1 }, "
                                  "{ position \"initial\", depth 4, nodes 1 }, { position \"initial\", depth -2, nodes 0 } ]");
    const Ruleset rs = *f_rs_load(block);
    EXPECT_EQ(rendered(f_rs_vectors(rs, block, true, false)),
              std::vector<std::string>{"vector-fails @ perft.0: the rules count other nodes than the row says"});
    EXPECT_EQ(rendered(f_rs_unreadable(rs, block)),
              std::vector<std::string>{"position-unreadable @ positions.0.fen: does not read in the declared notation"});
    // Of two positions with one name the later wins. Had the unreadable first one been taken,
    // perft.0 would have given no finding.
    EXPECT_EQ(f_rs_named(f_rs_positions(block), "initial"), std::optional<std::string>(kStart));
}

}  // namespace
}  // namespace programs::testing
