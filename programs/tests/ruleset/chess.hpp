/*
 * Builds the chess block as text, so that a test can edit the string before parsing it, and keeps
 * one loaded copy for tests that only read it.
 */
#pragma once

// The orthodox-chess ruleset block the ruleset tests load.

#include <cstdint>
#include <string>
#include <vector>

#include "programs/ruleset/engine.hpp"
#include "support/chess_block.hpp"
#include "support/velto.hpp"

namespace programs::testing {

using support::kChessKing;
using support::PerftCase;
using support::perftCases;

// `extra` lands directly after the closing bracket of `perft`, so it has to bring its own
// separator.
inline std::string chessRuleset(const std::string& extra = "") {
    return support::chessRules("unlettered :pawn",
                               "positions [ { name \"initial\", fen \"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -\" } ], "
                               "perft [ { position \"initial\", depth 1, nodes 20 } ]" + extra);
}

inline const ruleset::Ruleset& chess() {
    // Loaded on the first call and dereferenced unchecked, so the unedited block must load.
    static const ruleset::Ruleset rs = *ruleset::f_rs_load(velto(chessRuleset()));
    return rs;
}

}  // namespace programs::testing
