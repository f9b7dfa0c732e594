#include <gtest/gtest.h>

#include "chess.hpp"
#include "programs/runtime/errors.hpp"

namespace programs::testing {
namespace {

using namespace programs::ruleset;

std::uint64_t count(const Position& pos, Int depth, std::uint64_t limit = kPerftPositionLimit) {
    return static_cast<std::uint64_t>(f_rs_perft(chess(), pos, depth, limit).asSmall());
}

Position read(const char* fen) {
    const std::optional<Position> pos = f_rs_read_fen(chess(), fen);
    EXPECT_TRUE(pos.has_value()) << fen;
    return pos.value_or(Position{});
}

TEST(Perft, PublishedCountsToDepthThree) {
    for (const PerftCase& c : perftCases()) {
        const Position pos = read(c.fen);
        for (std::size_t d = 0; d < c.counts.size(); ++d) {
            EXPECT_EQ(count(pos, static_cast<Int>(d + 1)), c.counts[d]) << c.fen << " depth " << d + 1;
        }
    }
}

// A plain scan: is the square attacked by any pseudo move of the other side, kings included?
bool attackedByScan(const Position& pos, Int square, int by) {
    Position other = pos;
    other.to_move = by;
    other.passing = -1;
    for (const Move& m : f_rs_pseudo(chess(), other)) {
        if (m.capture == square && m.castling == -1) return true;
    }
    return false;
}

TEST(Perft, SumsOverMovesAndLegalityAgreesWithAScan) {
    for (const PerftCase& c : perftCases()) {
        const Position pos = read(c.fen);
        const std::vector<Move> legal = f_rs_legal(chess(), pos);
        std::uint64_t sum = 0;
        for (const Move& m : legal) sum += count(f_rs_apply(chess(), pos, m), 1);
        EXPECT_EQ(sum, count(pos, 2)) << c.fen;
        for (const Move& m : f_rs_pseudo(chess(), pos)) {
            const Position next = f_rs_apply(chess(), pos, m);
            const Int king = f_rs_royal_square(chess(), next, pos.to_move);
            // The scan needs a capturable piece on the king's square; a king is one.
            const bool attacked = attackedByScan(next, king, 1 - pos.to_move);
            const bool kept = std::find(legal.begin(), legal.end(), m) != legal.end();
            EXPECT_EQ(kept, !attacked) << c.fen << " " << f_rs_move_name(chess(), m);
        }
    }
}

TEST(Perft, DepthEdgesAndThePositionBound) {
    const Position start = read(perftCases()[0].fen);
    EXPECT_EQ(count(start, 0), 1u);
    EXPECT_EQ(count(start, -1), 0u);  // a negative depth counts nothing and ends
    EXPECT_EQ(count(start, -9223372036854775807 - 1), 0u);
    // Depth 2 from the start expands the start and its 20 successors.
    EXPECT_EQ(count(start, 2, 21), 400u);
    try {
        count(start, 2, 20);
        ADD_FAILURE() << "expected the bound to stop the count";
    } catch (const ProgramError& e) {
        EXPECT_EQ(e.message(), "move-tree count exceeds 20 positions");
    }
}

TEST(Perft, TheDepthBound) {
    // Two kings in their own files that can only step along them: one line, one move a ply.
    const Value block = velto(
        "{ board { files 2, ranks 2, file-names [\"a\", \"b\"], rank-names [\"1\", \"2\"] }, "
        "sides [ { side :white, forward 1 }, { side :black, forward -1 } ], "
        "pieces { king { symbol \"K\", royal true, moves [ { mode :leap, may :move-only, "
        "vectors [ {x 0, y 1}, {x 0, y -1} ] } ] } }, legality { royal :king }, "
        "positions [ { name \"p\", fen \"1k/K1 w - -\" } ], perft [ { position \"p\", depth 1, nodes 1 } ] }");
    const Ruleset rs = *f_rs_load(block);
    const Position line = *f_rs_read_fen(rs, "1k/K1 w - -");
    const auto depth = static_cast<Int>(kPerftDepthLimit);
    EXPECT_EQ(f_rs_perft(rs, line, depth).asSmall(), 1);
    const std::string past = "move-tree count exceeds depth " + std::to_string(kPerftDepthLimit);
    try {
        f_rs_perft(rs, line, depth + 1);
        ADD_FAILURE() << "expected the depth bound";
    } catch (const ProgramError& e) {
        EXPECT_EQ(e.message(), past);
    }
    // Bare kings at the largest depth stop at the bound, holding one line of positions.
    try {
        f_rs_perft(chess(), read("4k3/8/8/8/8/8/8/4K3 w - -"), 9223372036854775807);
        ADD_FAILURE() << "expected the depth bound";
    } catch (const ProgramError& e) {
        EXPECT_EQ(e.message(), past);
    }
    // A position without moves counts nothing at any depth.
    EXPECT_EQ(count(read("k7/2Q5/1K6/8/8/8/8/8 b - -"), 9223372036854775807), 0u);
}

}  // namespace
}  // namespace programs::testing
