/*
 * Assembles a ruleset block by joining string pieces and supplies reference counts for checking
 * move generation on it. Nothing is parsed here: the caller passes the finished text to a reader,
 * so a slip in a brace or comma shows up only there. The king and the straight and diagonal
 * directions are separate strings, which the piece definitions then reuse.
 */
#pragma once

// An orthodox-chess ruleset block as Velto text, and six published positions with their move-tree
// counts at depths 1 to 3. Shared by the ruleset tests and benchmarks.

#include <cstdint>
#include <string>
#include <vector>

namespace support {

struct PerftCase {
    const char* fen;
    // counts[d - 1] belongs to depth d: the first position has 20 moves, then 400 and 8902 move
    // sequences of two and three half-moves.
    std::vector<std::uint64_t> counts;  // depths 1, 2, 3
};

inline const std::vector<PerftCase>& perftCases() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid for callers.
    static const std::vector<PerftCase> cases = {
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", {20, 400, 8902}},
        {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -", {48, 2039, 97862}},
        {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -", {14, 191, 2812}},
        {"r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq -", {6, 264, 9467}},
        {"rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ -", {44, 1486, 62379}},
        {"r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - -", {46, 2079, 89890}},
    };
    return cases;
}

// Holds only the eight single steps; castling is described apart, in the block's castling list.
inline const char* const kChessKing =
    "{ symbol \"K\", royal true, moves [ { mode :leap, may :move-or-capture, vectors [ {x 1, y 0}, {x -1, y 0}, "
    "{x 0, y 1}, {x 0, y -1}, {x 1, y 1}, {x 1, y -1}, {x -1, y 1}, {x -1, y -1} ] } ] }";

/// The rules of orthodox chess with the given notation members, followed by `members` (positions,
/// vectors and the like, comma-separated).
inline std::string chessRules(const std::string& notation, const std::string& members) {
    // Shared by rook and queen, so a change here alters both; the queen joins this list with the
    // diagonal one.
    const std::string rook = "{x 1, y 0}, {x -1, y 0}, {x 0, y 1}, {x 0, y -1}";
    const std::string bishop = "{x 1, y 1}, {x 1, y -1}, {x -1, y 1}, {x -1, y -1}";
    // Ranks count from 0, so white's pawn-rank 1 is the rank named "2" and black's 6 is the one
    // named "7". Both sides share one set of pawn vectors and differ in `forward`, 1 or -1. The
    // pawn's double step is a separate move because only it needs the starting rank and an empty
    // path, and it sets up the passing capture. Queen-side castling wants b, c and d empty but e,
    // d and c unattacked, so an attack on b does not matter. A comma already precedes `members`,
    // which therefore starts directly with a key.
    return "{ board { files 8, ranks 8, file-names [\"a\", \"b\", \"c\", \"d\", \"e\", \"f\", \"g\", \"h\"], "
           "rank-names [\"1\", \"2\", \"3\", \"4\", \"5\", \"6\", \"7\", \"8\"] }, "
           "sides [ { side :white, forward 1, back-rank 0, pawn-rank 1, promotion-rank 7 }, "
           "{ side :black, forward -1, back-rank 7, pawn-rank 6, promotion-rank 0 } ], "
           "first-move :white, "
           "pieces { "
           "king " + std::string(kChessKing) + ", "
           "queen { symbol \"Q\", moves [ { mode :ride, may :move-or-capture, vectors [ " + rook + ", " + bishop +
           " ] } ] }, "
           "rook { symbol \"R\", moves [ { mode :ride, may :move-or-capture, vectors [ " + rook + " ] } ] }, "
           "bishop { symbol \"B\", moves [ { mode :ride, may :move-or-capture, vectors [ " + bishop + " ] } ] }, "
           "knight { symbol \"N\", moves [ { mode :leap, may :move-or-capture, vectors [ {x 1, y 2}, {x 2, y 1}, "
           "{x 2, y -1}, {x 1, y -2}, {x -1, y -2}, {x -2, y -1}, {x -2, y 1}, {x -1, y 2} ] } ] }, "
           "pawn { symbol \"P\", promotes { on-rank :promotion-rank, to [ :queen, :rook, :bishop, :knight ] }, "
           "moves [ { mode :leap, may :move-only, vectors [ {x 0, y 1} ] }, "
           "{ mode :leap, may :move-only, from-rank :pawn-rank, path-empty true, sets-passing true, "
           "vectors [ {x 0, y 2} ] }, "
           "{ mode :leap, may :capture-only, vectors [ {x -1, y 1}, {x 1, y 1} ] }, "
           "{ mode :leap, may :capture-passing, vectors [ {x -1, y 1}, {x 1, y 1} ] } ] } }, "
           "legality { royal :king }, notation { " + notation + " }, "
           "castling [ { right :king-side, king-from \"e\", king-to \"g\", rook-from \"h\", rook-to \"f\", "
           "must-be-empty [\"f\", \"g\"], must-be-unattacked [\"e\", \"f\", \"g\"], fen \"K\", san \"O-O\" }, "
           "{ right :queen-side, king-from \"e\", king-to \"c\", rook-from \"a\", rook-to \"d\", "
           "must-be-empty [\"b\", \"c\", \"d\"], must-be-unattacked [\"e\", \"d\", \"c\"], fen \"Q\", san \"O-O-O\" } ], "
           "insufficient-material [ { side-holds [ :king ], other-holds [ :king ] } ], " + members + " }";
}

}  // namespace support
