/*
 * Runs single declaration checks over small ruleset blocks and compares the findings, rendered as
 * text, with exact lists. Most of the work is one table: a row pairs a check function with a block
 * and the findings it must give, and a single loop runs them. A block holds little beyond what its
 * check reads, so a row can leave out whole sections. The remaining tests cover the helper that
 * finds the rank columns common to the sides, and confirm that the full chess block yields no
 * findings from the checks listed there.
 */
#include <gtest/gtest.h>

#include "chess.hpp"
#include "programs/ruleset/declarations.hpp"
#include "support/findings.hpp"
#include "support/nodes.hpp"

namespace programs::testing {
namespace {

using namespace programs::ruleset;

// One table row. The check is a plain function pointer, so rows for different checks share one
// loop, and `label` is what a failure prints to tell them apart.
struct DeclarationCase {
    const char* label;
    Value (*check)(const Value&);
    Value block;
    // Compared as a whole vector, so the order and number of findings count as well as their text.
    // An empty list means the check must stay silent.
    std::vector<std::string> expected;
};

// Shares its id and path with `kNotRoyal`; only the wording separates a missing piece from a piece
// that is declared but not royal.
const char* const kNotDeclared = "royal-undeclared @ legality.royal: names a piece that is not declared";
const char* const kNotRoyal = "royal-undeclared @ legality.royal: names a piece that does not declare :royal true";
// Only the tail of a finding: the rows that use it put the id and path in front. `kUnknownFile`,
// in contrast, is a complete finding.
const char* const kUnknownRank = "names a rank column some side does not declare";
const char* const kUnknownFile = "castling-file-unknown @ castling.0.must-be-empty: names a file the board does not declare";

// Two sides; the first also declares pawn-rank.
const char* const kSides = "sides [ { side :white, forward 1, back-rank 0, pawn-rank 1 }, { side :black, forward -1, back-rank 7 } ]";

// Puts the two sides in front of `rest`, which must be bare entries without outer braces. Because
// `pawn-rank` is on the first side only, a reference to it must be reported, while `back-rank` is
// on both and passes.
Value withSides(const std::string& rest) { return velto("{ " + std::string(kSides) + ", " + rest + " }"); }

// Several rows turn on details that are easy to miss. One text item makes the whole `perft` list
// count as having no rows, so evidence is reported absent. A map of two sides is still not two
// sides. Blocks with `moves [ {} ]` and `sides [ {}, {} ]` exist to silence those two findings,
// leaving the royal one alone.
TEST(Declarations, CasesByCheck) {
    // Findings follow name order, not written order: `ant` comes before `zebra`, so `zebra` is the
    // repeat although it is written first. Skipped items still count in paths: the text at index 1
    // of the pawn's moves gives no finding, yet the unknown rank after it is reported at
    // `moves.3`. A text `back-rank` gives two findings when the ruleset castles, one for its type
    // and one because it does not count as declared.
    const std::vector<DeclarationCase> cases = {
        {"a perft seq with a text item has no rows", f_rs_declarations, velto("{ perft [ { a 1 }, \"x\" ] }"),
         {"evidence-absent @ : carries neither :perft nor :moves, so its positions have no expected answers",
          "sides-not-two @ sides: declares a number of sides other than two"}},
        {"three sides", f_rs_declarations,
         velto("{ moves [ {} ], sides [ { forward 1 }, { forward 1 }, { forward 1 } ] }"),
         {"sides-not-two @ sides: declares a number of sides other than two"}},
        {"sides as a map", f_rs_declarations, velto("{ moves [ {} ], sides { a { forward 1 }, b { forward 1 } } }"),
         {"sides-not-two @ sides: declares a number of sides other than two"}},
        {"n and N: the later name is reported", f_rs_symbols,
         velto("{ pieces { zebra { symbol \"n\" }, ant { symbol \"N\" }, bee { symbol \"b\" } } }"),
         {"symbol-repeated @ pieces.zebra.symbol: is also the symbol of another piece"}},
        {"empty symbols neither repeat nor run long", f_rs_symbols,
         velto("{ pieces { a { symbol \"\" }, b { symbol \"\" }, c {} } }"), {}},
        {"letters outside a to z compare as written", f_rs_symbols,
         velto("{ pieces { a { symbol \"\u00e9\" }, b { symbol \"\u00c9\" } } }"), {}},
        {"long symbol and long castling letter", f_rs_letters,
         velto("{ pieces { a { symbol \"Kn\" }, b { symbol \"\U0001D538\" }, c { symbol \"\" } }, "
               "castling [ { fen \"K\" }, { fen \"KQ\" }, {} ] }"),
         {"letter-too-long @ pieces.a.symbol: is more than one character, and a notation spells a piece with one",
          "letter-too-long @ castling.1.fen: is more than one character, and a notation spells a right with one"}},
        {"legality without royal", f_rs_declarations,
         velto("{ moves [ {} ], sides [ {}, {} ], legality {}, pieces { king { symbol \"K\", royal true } } }"),
         {kNotDeclared}},
        {"royal names a piece without royal true", f_rs_declarations,
         velto("{ moves [ {} ], sides [ {}, {} ], legality { royal :king }, pieces { king { symbol \"K\" } } }"),
         {kNotRoyal}},
        {"royal annotated true", f_rs_declarations,
         TM({{"moves", S({TM()})}, {"sides", S({TM(), TM()})}, {"legality", TM({{"royal", Sym("king")}})},
             {"pieces", TM({{"king", TM({{"symbol", T("K")}, {"royal", Ann(B(true), {Sym("x")})}})}})}}),
         {kNotRoyal}},
        {"no legality: nothing", f_rs_declarations, velto("{ moves [ {} ], sides [ {}, {} ], pieces {} }"), {}},
        {"seven names for eight files", f_rs_names,
         velto("{ board { files 8, ranks 2, file-names [ \"a\", \"b\", \"c\", \"d\", \"e\", \"f\", \"g\" ], "
               "rank-names [ 1, 2, 3 ] } }"),
         {"names-length @ board.file-names: names a number of files or ranks other than the board declares",
          "names-length @ board.rank-names: names a number of files or ranks other than the board declares"}},
        {"files as a text, or beyond 64 bits, or names missing", f_rs_names,
         velto("{ board { files \"8\", ranks 9223372036854775808, file-names [ \"a\" ], rank-names [ \"1\" ] } }"), {}},
        {"from-rank and on-rank against every side's columns", f_rs_ranks,
         withSides("pieces { pawn { moves [ { from-rank :pawn-rank }, \"x\", { from-rank :back-rank }, "
                   "{ from-rank :nowhere } ], promotes { on-rank :pawn-rank } }, king { promotes { on-rank :back-rank } } }"),
         {std::string("rank-unknown @ pieces.pawn.moves.0.from-rank: ") + kUnknownRank,
          std::string("rank-unknown @ pieces.pawn.moves.3.from-rank: ") + kUnknownRank,
          std::string("rank-unknown @ pieces.pawn.promotes.on-rank: ") + kUnknownRank}},
        {"a text rank column, with and without castling", f_rs_ranks,
         velto("{ sides [ { side :a, forward 1, zed \"3\", back-rank \"0\", mid 2 }, { forward -1, back-rank 7 } ], "
               "castling [ {} ] }"),
         {"rank-column-not-integer @ sides.0.back-rank: is not an integer rank index",
          "rank-column-not-integer @ sides.0.zed: is not an integer rank index",
          "back-rank-absent @ sides.0: declares no :back-rank, and the ruleset castles"}},
        {"back-rank missing matters only with castling rows", f_rs_ranks,
         velto("{ sides [ { forward 1 }, { forward -1 } ], castling [] }"), {}},
        {"unknown castling files, one finding per name", f_rs_castling,
         velto("{ board { file-names [ \"a\", \"b\", 3 ] }, castling [ { king-from \"\", king-to \"z\", rook-from \"a\", "
               "rook-to :b, must-be-empty [ \"y\", \"x\", \"a\" ], must-be-unattacked \"q\" } ] }"),
         {"castling-file-unknown @ castling.0.king-to: names a file the board does not declare", kUnknownFile,
          kUnknownFile}},
        {"an item of another kind names the file \"\"", f_rs_castling,
         velto("{ board { file-names [ \"a\" ] }, castling [ { must-be-empty [ 1 ] } ] }"), {kUnknownFile}},
        {"fen letters when positions are :fen", f_rs_castling,
         velto("{ notation { positions :fen }, castling [ { fen \"K\" }, { fen 5 } ] }"),
         {"fen-letter-absent @ castling.1: has no :fen letter, and positions are written as :fen"}},
        {"uppercase names a side and nothing moves first", f_rs_notation,
         velto("{ notation { positions :fen, uppercase :white, transcripts :other } }"),
         {"uppercase-mismatch @ notation.uppercase: is not the side that moves first"}},
        {"uppercase absent", f_rs_notation, velto("{ notation { positions :fen, transcripts :other } }"),
         {"uppercase-mismatch @ notation.uppercase: is absent, and positions are written as :fen"}},
        {"uppercase is the first mover", f_rs_notation,
         velto("{ first-move :white, notation { positions :fen, uppercase :white } }"), {}},
        {"games and no transcripts", f_rs_notation, velto("{ games [ {} ], notation {} }"),
         {"unlettered-absent @ notation.unlettered: is absent, and the ruleset writes transcripts in standard algebraic"}},
        {"no games and no transcripts", f_rs_notation, velto("{ notation {} }"), {}},
        {"transcripts present but no symbol", f_rs_notation,
         velto("{ notation { transcripts \"x\", unlettered :pawn }, pieces { king {} } }"),
         {"unlettered-absent @ notation.unlettered: names a piece that is not declared"}},
        {"standard-algebraic with a declared unlettered piece", f_rs_notation,
         velto("{ notation { transcripts :standard-algebraic, unlettered :pawn }, pieces { pawn {} } }"), {}},
        {"games without from and no initial", f_rs_positions_named,
         velto("{ positions [ { name \"start\" } ], games [ { from \"8/8 w - -\" }, {}, { from \"\" } ] }"),
         {"position-unknown @ games.1: has no :from, and no position is named initial",
          "position-unknown @ games.2: has no :from, and no position is named initial"}},
        {"a position named by the symbol :initial", f_rs_positions_named,
         velto("{ positions [ { name :initial } ], games [ {} ] }"), {}},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch. `kUnknownFile`
    // appears twice in one row because `y` and `x` are each reported under the same path, while
    // the declared `a` is not.
    for (const DeclarationCase& c : cases) EXPECT_EQ(findingsOf(c.check(c.block)), c.expected) << c.label;
}

// A column survives only if every side gives it as an integer. `c` falls out because the second
// side lacks it, and `d` because it is a text on the first side and absent from the others; `b`
// and `e` remain.
TEST(Declarations, RankColumnsNarrowSideBySide) {
    const Value block = velto(
        "{ sides [ { side :a, forward 1, b 1, c 2, d \"x\", e 3 }, { e 1, side :b, b 2 }, { b 0, e 0, c 1 } ] }");
    // The second side writes `e` before `b`, yet the expected result is `b`, `e`, so the written
    // order of a side must not leak into the result.
    EXPECT_EQ(f_rs_rank_columns(f_rs_rows(f_rs_raw(block, "sides"))), (std::vector<std::string>{"b", "e"}));
    // With no sides there is no first side to start narrowing from; the result must be empty.
    EXPECT_TRUE(f_rs_rank_columns({}).empty());
}

// Guards the fixture as much as the checks: a finding here means that the shared chess text and
// the declaration rules have drifted apart.
TEST(Declarations, TheChessRulesetDeclaresNothingAmiss) {
    const Value block = velto(chessRuleset());
    // The pointer type is spelled out because a braced list of function names needs one common
    // element type.
    for (Value (*check)(const Value&) :
         {f_rs_declarations, f_rs_names, f_rs_ranks, f_rs_castling, f_rs_notation, f_rs_positions_named}) {
        EXPECT_EQ(findingsOf(check(block)), std::vector<std::string>{});
    }
}

}  // namespace
}  // namespace programs::testing
