#pragma once

// An orthodox-chess ruleset block for the ruleset benchmarks: the rules, six published
// positions and their move-tree counts at depths 1 to 3 as the block's vectors.

#include <cstdint>
#include <string>
#include <vector>

#include "programs/runtime/value.hpp"
#include "programs/text/text_program.hpp"
#include "support/chess_block.hpp"

namespace bench_support {

/// The rules of orthodox chess with the given vector members.
inline std::string chessRulesText(const std::string& vectors) {
    return support::chessRules("positions :fen, uppercase :white, transcripts :standard-algebraic, unlettered :pawn",
                               vectors);
}

inline const std::vector<support::PerftCase>& chessPositions() { return support::perftCases(); }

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
