#pragma once

// An orthodox-chess ruleset block for the ruleset benchmarks: the rules, six published
// positions and their move-tree counts at depths 1 to 3 as the block's vectors.

#include <cstdint>
#include <string>
#include <vector>

#include "programs/runtime/value.hpp"
#include "programs/text/text_program.hpp"

namespace bench_support {

struct ChessPosition {
    const char* fen;
    std::vector<std::int64_t> counts;  // depths 1, 2, 3
};

inline const std::vector<ChessPosition>& chessPositions() {
    static const std::vector<ChessPosition> positions = {
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", {20, 400, 8902}},
        {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -", {48, 2039, 97862}},
        {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -", {14, 191, 2812}},
        {"r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq -", {6, 264, 9467}},
        {"rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ -", {44, 1486, 62379}},
        {"r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - -", {46, 2079, 89890}},
    };
    return positions;
}

/// The rules of orthodox chess with the given vector members.
inline std::string chessRulesText(const std::string& vectors) {
    const std::string king = "{x 1, y 0}, {x -1, y 0}, {x 0, y 1}, {x 0, y -1}, {x 1, y 1}, {x 1, y -1}, {x -1, y 1}, {x -1, y -1}";
    const std::string rook = "{x 1, y 0}, {x -1, y 0}, {x 0, y 1}, {x 0, y -1}";
    const std::string bishop = "{x 1, y 1}, {x 1, y -1}, {x -1, y 1}, {x -1, y -1}";
    return "{ board { files 8, ranks 8, file-names [\"a\", \"b\", \"c\", \"d\", \"e\", \"f\", \"g\", \"h\"], "
           "rank-names [\"1\", \"2\", \"3\", \"4\", \"5\", \"6\", \"7\", \"8\"] }, "
           "sides [ { side :white, forward 1, back-rank 0, pawn-rank 1, promotion-rank 7 }, "
           "{ side :black, forward -1, back-rank 7, pawn-rank 6, promotion-rank 0 } ], first-move :white, "
           "pieces { "
           "king { symbol \"K\", royal true, moves [ { mode :leap, may :move-or-capture, vectors [ " + king + " ] } ] }, "
           "queen { symbol \"Q\", moves [ { mode :ride, may :move-or-capture, vectors [ " + rook + ", " + bishop + " ] } ] }, "
           "rook { symbol \"R\", moves [ { mode :ride, may :move-or-capture, vectors [ " + rook + " ] } ] }, "
           "bishop { symbol \"B\", moves [ { mode :ride, may :move-or-capture, vectors [ " + bishop + " ] } ] }, "
           "knight { symbol \"N\", moves [ { mode :leap, may :move-or-capture, vectors [ {x 1, y 2}, {x 2, y 1}, "
           "{x 2, y -1}, {x 1, y -2}, {x -1, y -2}, {x -2, y -1}, {x -2, y 1}, {x -1, y 2} ] } ] }, "
           "pawn { symbol \"P\", promotes { on-rank :promotion-rank, to [ :queen, :rook, :bishop, :knight ] }, "
           "moves [ { mode :leap, may :move-only, vectors [ {x 0, y 1} ] }, "
           "{ mode :leap, may :move-only, from-rank :pawn-rank, path-empty true, sets-passing true, vectors [ {x 0, y 2} ] }, "
           "{ mode :leap, may :capture-only, vectors [ {x -1, y 1}, {x 1, y 1} ] }, "
           "{ mode :leap, may :capture-passing, vectors [ {x -1, y 1}, {x 1, y 1} ] } ] } }, "
           "legality { royal :king }, "
           "notation { positions :fen, uppercase :white, transcripts :standard-algebraic, unlettered :pawn }, "
           "castling [ { right :king-side, king-from \"e\", king-to \"g\", rook-from \"h\", rook-to \"f\", "
           "must-be-empty [\"f\", \"g\"], must-be-unattacked [\"e\", \"f\", \"g\"], fen \"K\", san \"O-O\" }, "
           "{ right :queen-side, king-from \"e\", king-to \"c\", rook-from \"a\", rook-to \"d\", "
           "must-be-empty [\"b\", \"c\", \"d\"], must-be-unattacked [\"e\", \"d\", \"c\"], fen \"Q\", san \"O-O-O\" } ], "
           "insufficient-material [ { side-holds [ :king ], other-holds [ :king ] } ], " + vectors + " }";
}

/// The block with the six positions and their counts to depth 3; the castling weakenings no
/// count to depth 3 catches are listed as unfalsifiable.
inline std::string chessRulesetWithCounts() {
    std::string positions, perft;
    for (std::size_t i = 0; i < chessPositions().size(); ++i) {
        std::string name = "p";
        name += std::to_string(i);
        if (i > 0) positions += ", ";
        positions += "{ name \"" + name + "\", fen \"";
        positions += chessPositions()[i].fen;
        positions += "\" }";
        for (std::size_t d = 0; d < 3; ++d) {
            if (!perft.empty()) perft += ", ";
            perft += "{ position \"" + name + "\", depth " + std::to_string(d + 1) + ", nodes " +
                     std::to_string(chessPositions()[i].counts[d]) + " }";
        }
    }
    return chessRulesText("positions [ " + positions + " ], perft [ " + perft + " ], unfalsifiable [ "
                          "{ mutation \"king-side stops requiring g to be unattacked\" }, "
                          "{ mutation \"queen-side stops requiring e to be unattacked\" }, "
                          "{ mutation \"queen-side stops requiring c to be unattacked\" } ]");
}

/// The node of a value written as Velto text.
inline programs::Value veltoValue(const std::string& value) {
    using programs::Value;
    const Value parsed =
        programs::text::run(Value::list({Value::text("parse"), Value::text("%velto 0 bench/v0\n\nd " + value + "\n")}));
    return parsed.items().at(2).items().at(0).items().at(1).items().at(0).items().at(1);
}

}  // namespace bench_support
