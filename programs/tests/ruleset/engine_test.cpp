/*
 * Exercises the ruleset engine from loading to move counting, using the chess block and edited
 * copies of it. A test usually turns block text into a `Ruleset`, reads a FEN into a `Position`,
 * asks for the legal moves, picks one by its algebraic text, applies it and writes the result back
 * as FEN. Comparing FEN strings therefore checks several steps at once. Variants come from
 * replacing a fragment of the block text, so they depend on its exact spelling and spacing. The
 * unedited ruleset is loaded once and shared; edited ones are loaded inside the test that needs
 * them.
 */
#include <gtest/gtest.h>

#include "chess.hpp"

namespace programs::testing {
namespace {

using namespace programs::ruleset;

// Changes only the first occurrence of `from`. A fragment that is not found fails the test by name
// and returns the text unchanged, so a reworded chess block cannot quietly turn an edited case
// into the ordinary one.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// Returns the optional itself, since many rows expect a refusal. Callers that dereference it
// directly rely on the edit being one that loads.
std::optional<Ruleset> loadWith(const std::string& from, const std::string& to) {
    return f_rs_load(velto(replaced(chessRuleset(), from, to)));
}

// Each row makes one edit to a block that otherwise loads, so a refusal can be put down to that
// edit.
TEST(Load, RefusalsAndDefaults) {
    struct Row {
        const char* label;
        const char* from;
        const char* to;
        bool loads;
    };
    // The rows that load mark where the loader is lenient: a text rank column is skipped, a
    // `promotes` that is not a map is tolerated, and an undeclared file in `must-be-empty` passes,
    // although the same name in `king-to` refuses the ruleset. In the row without positions the
    // old list moves under the key `unused`, which keeps the brackets balanced. Either `perft` or
    // `moves` is enough as evidence, but one of them must be there.
    const std::vector<Row> rows = {
        {"files beyond 64 bits", "files 8", "files 9223372036854775808", false},
        {"files zero", "files 8", "files 0", false},
        {"files negative", "files 8", "files -3", false},
        {"one file name short", "\"h\"]", "]", false},
        {"a side item not a map", "sides [ ", "sides [ 1, ", false},
        {"forward 2", "forward 1", "forward 2", false},
        {"a text rank column is skipped", "pawn-rank 1,", "pawn-rank \"x\",", true},
        {"letters n and N", "symbol \"P\"", "symbol \"n\"", false},
        {"promotes without to items", "to [ :queen, :rook, :bishop, :knight ]", "to [ ]", false},
        {"promotes not a map", "promotes { on-rank :promotion-rank, to [ :queen, :rook, :bishop, :knight ] }",
         "promotes 3", true},
        {"empty vectors", "vectors [ {x 0, y 1} ]", "vectors [ ]", false},
        {"may capture", "may :capture-only", "may :capture", false},
        {"mode fly", "mode :ride", "mode :fly", false},
        {"vector x a text", "{x 0, y 1}", "{x \"0\", y 1}", false},
        {"royal not a piece", "royal :king }", "royal :emperor }", false},
        {"royal piece not royal", "royal true,", "royal false,", false},
        {"no legality", "legality { royal :king }, ", "", false},
        {"castling file undeclared", "king-to \"g\"", "king-to \"z\"", false},
        {"castling without fen", "fen \"K\"", "fen \"\"", false},
        {"must-be-empty undeclared file loads", "must-be-empty [\"f\", \"g\"]", "must-be-empty [\"z\"]", true},
        {"no positions", "positions [ { name", "positions [ ], unused [ { name", false},
        {"no perft and no moves", "perft [ { position \"initial\", depth 1, nodes 20 } ]", "perft [ ]", false},
        {"moves without perft", "perft [ { position \"initial\", depth 1, nodes 20 } ]",
         "perft [ ], moves [ { position \"initial\" } ]", true},
    };
    for (const Row& row : rows) EXPECT_EQ(loadWith(row.from, row.to).has_value(), row.loads) << row.label;
}

// Pins the index layout that the rest of the engine tests use as bare numbers.
TEST(Load, RecordContent) {
    const Ruleset& rs = chess();
    std::vector<std::string> names;
    for (const Piece& p : rs.pieces) names.push_back(p.name);
    // Index 0 holds an empty name, so real pieces start at 1 and run in name order: bishop 1, king
    // 2, knight 3, pawn 4, queen 5, rook 6.
    EXPECT_EQ(names, (std::vector<std::string>{"", "bishop", "king", "knight", "pawn", "queen", "rook"}));
    EXPECT_EQ(rs.royal, 2);
    EXPECT_EQ(rs.unlettered, "pawn");
    EXPECT_EQ(rs.sides[0].rank_columns, (std::vector<std::string>{"back-rank", "pawn-rank", "promotion-rank"}));
    // Indexes run parallel to the column names, counted from rank 0: for black, `back-rank` is 7,
    // `pawn-rank` 6 and `promotion-rank` 0.
    EXPECT_EQ(rs.sides[1].rank_indexes, (std::vector<Int>{7, 6, 0}));
    // Queen (5) and rook (6) share the rook's vectors; pawn captures attack, capture-passing does not.
    ASSERT_FALSE(rs.ride_attacks.empty());
    EXPECT_EQ(rs.ride_attacks[0].attackers, (std::vector<int>{1, 5}));  // bishop's [1, 1] first
    int pawnEntries = 0;
    for (const AttackEntry& e : rs.leap_attacks) {
        // Adds one for each attacker equal to 4, the pawn's index.
        for (int a : e.attackers) pawnEntries += a == 4;
    }
    EXPECT_EQ(pawnEntries, 2);

    EXPECT_EQ(loadWith("first-move :white", "first-move :black")->sides[0].name, "black");
    // A `first-move` that names no side does not refuse the ruleset; white stays at index 0.
    EXPECT_EQ(loadWith("first-move :white", "first-move :red")->sides[0].name, "white");
    // An undeclared file is kept as -1 instead of being dropped, so the list keeps its length; `g`
    // is file 6, counting from 0.
    EXPECT_EQ(loadWith("must-be-empty [\"f\", \"g\"]", "must-be-empty [\"z\", \"g\"]")->castlings[0].must_be_empty,
              (std::vector<Int>{-1, 6}));
    // A piece that may move but not capture attacks nothing, so the knight, index 3, must vanish
    // from the leap attacks.
    const auto quietKnight = loadWith("knight { symbol \"N\", moves [ { mode :leap, may :move-or-capture",
                                      "knight { symbol \"N\", moves [ { mode :leap, may :move-only");
    for (const AttackEntry& e : quietKnight->leap_attacks) {
        for (int a : e.attackers) EXPECT_NE(a, 3);
    }
}

// Four fields are required and further ones are ignored, which is why the move counters may be
// present or missing.
TEST(Fen, ReadingEdges) {
    const Ruleset& rs = chess();
    const std::string start = perftCases()[0].fen;
    struct Row {
        std::string text;
        bool reads;
    };
    // Digits are read one at a time and added up, so `44` fills eight files, while `9` overruns
    // the rank and `7` leaves it short. A `0` is refused. The last row separates fields with a
    // tab, a no-break space and a run of spaces, all of which must work.
    const std::vector<Row> rows = {
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq", false},
        {start + " 0 1", true},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR W KQkq -", false},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBN0 w KQkq -", false},
        {"rnbqkbnr/pppppppp/44/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", true},
        {"rnbqkbnr/pppppppp/9/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", false},
        {"rnbqkbnr/pppppppp/7/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", false},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP w KQkq -", false},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KX -", false},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq z9", false},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR\tw\u00a0KQkq   e3", true},
    };
    for (const Row& row : rows) EXPECT_EQ(f_rs_read_fen(rs, row.text).has_value(), row.reads) << row.text;
    // Equal positions despite different counters show that the counters are not stored.
    EXPECT_EQ(f_rs_read_fen(rs, start + " 0 1"), f_rs_read_fen(rs, start + " 99 77"));
    EXPECT_EQ(f_rs_read_fen(rs, start)->passing, -1);
    // Squares are numbered rank times files plus file, from 0: e3 is 2 * 8 + 4 = 20. The square is
    // kept even though no pawn stands near it; -1 stands for none.
    EXPECT_EQ(f_rs_read_fen(rs, "8/8/8/8/8/8/8/4K2k w Kk e3")->passing, 20);
    const Position rights = *f_rs_read_fen(rs, "8/8/8/8/8/8/8/4K2k w Kk -");
    // Rights are taken as written, without looking for rooks on the board: `K` and `k` set slots 0
    // and 2 here although neither side has one.
    EXPECT_EQ(rights.rights, (std::vector<bool>{true, false, true, false}));
}

// Covers the perft positions and every position one legal move away, so castling, promotion and
// passing squares are met wherever those moves arise. The perft FENs must already be in the exact
// form the writer produces.
TEST(Fen, WriteThenReadIsTheIdentity) {
    for (const PerftCase& c : perftCases()) {
        const Position pos = *f_rs_read_fen(chess(), c.fen);
        EXPECT_EQ(f_rs_write_fen(chess(), pos), c.fen);
        for (const Move& m : f_rs_legal(chess(), pos)) {
            const Position next = f_rs_apply(chess(), pos, m);
            EXPECT_EQ(f_rs_read_fen(chess(), f_rs_write_fen(chess(), next)), next) << c.fen;
        }
    }
}

// With twelve files an empty run can exceed nine, and one digit cannot hold it. The writer emits 9
// and then the rest: twelve empty files become `93`, and the eleven beside a king become `92`.
TEST(Fen, WideBoardRunsReadBack) {
    // File count and file names must change together, because a ruleset whose names do not match
    // its count does not load.
    const std::string wide =
        replaced(replaced(chessRuleset(), "files 8", "files 12"), "\"h\"]", "\"h\", \"i\", \"j\", \"k\", \"l\"]");
    const Ruleset rs = *f_rs_load(velto(wide));
    const std::string text = "k92/93/93/93/93/93/93/K92 w - -";
    const std::optional<Position> read = f_rs_read_fen(rs, text);
    ASSERT_TRUE(read.has_value());
    const Position pos = *read;
    EXPECT_EQ(f_rs_write_fen(rs, pos), text);
    // "12" advances three files: 1 then 2.
    EXPECT_FALSE(f_rs_read_fen(rs, "k92/12/93/93/93/93/93/K92 w - -").has_value());
    // 1 + 2 + 3 + 3 + 3 = 12, so an unusual split of the run is accepted; writing it back gives
    // the usual `93`.
    EXPECT_TRUE(f_rs_read_fen(rs, "k92/12333/93/93/93/93/93/K92 w - -").has_value());
    EXPECT_EQ(f_rs_write_fen(rs, *f_rs_read_fen(rs, "k92/12333/93/93/93/93/93/K92 w - -")), text);
}

// Resolves the text against the legal moves and returns the from and to squares plus a promotion
// letter, or `-` when no single move fits.
std::string san(const char* fen, const std::string& text) {
    const Position pos = *f_rs_read_fen(chess(), fen);
    const std::optional<Move> m = f_rs_parse_san(chess(), pos, f_rs_legal(chess(), pos), text);
    return m ? f_rs_move_name(chess(), *m) : "-";
}

// Text that fits several moves must fail just like text that fits none, so `Rd1` gives `-` when
// the rooks on a1 and f1 can both go there.
TEST(San, Matching) {
    const char* start = perftCases()[0].fen;
    const char* kiwi = perftCases()[1].fen;
    const char* promo = "1n2k3/P7/8/8/8/8/8/4K3 w - -";
    const char* rooks = perftCases()[5].fen;
    struct Row {
        const char* fen;
        const char* text;
        const char* move;
    };
    // Trailing marks are stripped first, so `+` alone leaves nothing to match. The capture sign is
    // not checked against the board: `Nxf3` to an empty square and `Nf7` as a capture both
    // resolve. Its place does matter, as `Raxd1` works and `Rxad1` does not. `R1d1` stays
    // ambiguous because both rooks are on rank 1. A promotion needs `=` and a piece letter in
    // either case; without them the move is not found.
    const std::vector<Row> rows = {
        {start, "e4", "e2e4"},
        {start, "Nf3", "g1f3"},
        {start, "Nf3+!?#", "g1f3"},
        {start, "Nxf3", "g1f3"},
        {start, "e5", "-"},
        {start, "", "-"},
        {start, "+", "-"},
        {start, "O-O", "-"},
        {kiwi, "O-O", "e1g1"},
        {kiwi, "0-0", "e1g1"},
        {kiwi, "O-O-O+", "e1c1"},
        {kiwi, "dxe6", "d5e6"},
        {kiwi, "Nxf7", "e5f7"},
        {kiwi, "Nf7", "e5f7"},
        {kiwi, "Qxh3", "f3h3"},
        {promo, "axb8=Q", "a7b8q"},
        {promo, "axb8=q", "a7b8q"},
        {promo, "axb8=N+", "a7b8n"},
        {promo, "axb8Q", "-"},
        {promo, "axb8", "-"},
        {promo, "axb8=X", "-"},
        {promo, "a8=R", "a7a8r"},
        {promo, "a8", "-"},
        {rooks, "Rd1", "-"},
        {rooks, "Rad1", "a1d1"},
        {rooks, "Rfd1", "f1d1"},
        {rooks, "R1d1", "-"},
        {rooks, "Rxd1", "-"},
        {rooks, "Raxd1", "a1d1"},
        {rooks, "Rxad1", "-"},
    };
    for (const Row& row : rows) EXPECT_EQ(san(row.fen, row.text), row.move) << row.fen << " " << row.text;
}

// Each text is resolved in the position left by the one before it, so a replay is only as good as
// its earliest move.
TEST(San, Replay) {
    const Ruleset& rs = chess();
    const Position start = *f_rs_read_fen(rs, perftCases()[0].fen);
    EXPECT_EQ(f_rs_replay(rs, start, {}), start);
    const auto played = f_rs_replay(rs, start, {"e4", "e5", "Nf3", "Nc6", "Bc4", "Bc5", "O-O"});
    ASSERT_TRUE(played.has_value());
    EXPECT_EQ(f_rs_write_fen(rs, *played), "r1bqk1nr/pppp1ppp/2n5/2b1p3/2B1P3/5N2/PPPP1PPP/RNBQ1RK1 b kq -");
    // One unreadable move fails the whole replay; no partial position comes back, although `e4`
    // was playable.
    EXPECT_FALSE(f_rs_replay(rs, start, {"e4", "", "Nf3"}).has_value());
    // The passing square e3 is recorded after any two-step advance, even though no black pawn can
    // capture there.
    EXPECT_EQ(f_rs_write_fen(rs, *f_rs_replay(rs, start, {"e4"})),
              "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3");
}

// Each line isolates one side effect of applying a move, with the rest of the FEN showing that
// nothing else changed.
TEST(Apply, PassingCastlingRightsAndMaterial) {
    const Ruleset& rs = chess();
    // Both optionals are dereferenced unchecked, so the FEN must read and the text must name
    // exactly one legal move.
    const auto after = [&](const char* fen, const std::string& text) {
        const Position pos = *f_rs_read_fen(rs, fen);
        return f_rs_write_fen(rs, f_rs_apply(rs, pos, *f_rs_parse_san(rs, pos, f_rs_legal(rs, pos), text)));
    };
    // The captured pawn stands on d5, not on the target square d6, so it has to be removed
    // separately.
    EXPECT_EQ(after("4k3/8/8/3pP3/8/8/8/4K3 w - d6", "exd6"), "4k3/8/3P4/8/8/8/8/4K3 b - -");
    EXPECT_EQ(after("4k3/8/8/8/8/8/p7/4K3 b - -", "a1=R"), "4k3/8/8/8/8/8/8/r3K3 w - -");
    EXPECT_EQ(after("r3k2r/8/8/8/8/8/8/R3K2R w KQkq -", "Rb1"), "r3k2r/8/8/8/8/8/8/1R2K2R b Kkq -");
    EXPECT_EQ(after("r3k2r/8/8/8/8/8/8/R3K2R w KQkq -", "Kd1"), "r3k2r/8/8/8/8/8/8/R2K3R b kq -");
    // One move costs two rights: `K` because the rook leaves h1, and `k` because the rook on h8 is
    // captured, leaving `Qq`.
    EXPECT_EQ(after("r3k2r/8/8/8/8/8/8/R3K2R w KQkq -", "Rxh8"), "r3k2R/8/8/8/8/8/8/R3K3 b Qq -");
    EXPECT_EQ(after("r3k2r/8/8/8/8/8/8/R3K2R b KQkq -", "O-O-O"), "2kr3r/8/8/8/8/8/8/R3K2R w KQ -");

    EXPECT_TRUE(f_rs_insufficient(rs, *f_rs_read_fen(rs, "4k3/8/8/8/8/8/8/4K3 w - -")));
    // A single extra knight is enough to turn the answer to false.
    EXPECT_FALSE(f_rs_insufficient(rs, *f_rs_read_fen(rs, "4k3/8/8/8/8/8/8/4KN2 w - -")));
}

// King and rook squares overlap here, so both pieces must be lifted before either is put down.
// Clearing an origin last would erase the king that stays on g, or the piece that has just landed
// on the other's square.
TEST(Apply, CastlingWithTheKingOnGOrF) {
    // King on g, rook on h, to king g rook f; and king on f, rook on g, to king g rook f.
    const std::string gh = replaced(replaced(chessRuleset(), "king-from \"e\", king-to \"g\"", "king-from \"g\", king-to \"g\""),
                                    "must-be-empty [\"f\", \"g\"], must-be-unattacked [\"e\", \"f\", \"g\"]",
                                    "must-be-empty [\"f\"], must-be-unattacked [\"g\"]");
    const Ruleset a = *f_rs_load(velto(gh));
    const Position pa = *f_rs_read_fen(a, "4k3/8/8/8/8/8/8/6KR w K -");
    const auto ma = f_rs_parse_san(a, pa, f_rs_legal(a, pa), "O-O");
    ASSERT_TRUE(ma.has_value());
    EXPECT_EQ(f_rs_write_fen(a, f_rs_apply(a, pa, *ma)), "4k3/8/8/8/8/8/8/5RK1 b - -");

    // King and rook trade squares, so neither target is empty beforehand and `must-be-empty` has
    // to be an empty list.
    const std::string fg = replaced(replaced(replaced(chessRuleset(), "king-from \"e\", king-to \"g\"",
                                                      "king-from \"f\", king-to \"g\""),
                                             "rook-from \"h\"", "rook-from \"g\""),
                                    "must-be-empty [\"f\", \"g\"], must-be-unattacked [\"e\", \"f\", \"g\"]",
                                    "must-be-empty [], must-be-unattacked [\"f\"]");
    const Ruleset b = *f_rs_load(velto(fg));
    const Position pb = *f_rs_read_fen(b, "4k3/8/8/8/8/8/8/5KR1 w K -");
    const auto mb = f_rs_parse_san(b, pb, f_rs_legal(b, pb), "O-O");
    ASSERT_TRUE(mb.has_value());
    EXPECT_EQ(f_rs_write_fen(b, f_rs_apply(b, pb, *mb)), "4k3/8/8/8/8/8/8/5RK1 b - -");
}

// Odd but loadable values must neither crash the move generator nor change the counts beyond what
// they rule out.
TEST(Moves, OffBoardCastlingSquaresAndZeroRides) {
    const char* kiwi = perftCases()[1].fen;
    // A back rank off the board: no castling for that side, and no crash.
    const Ruleset far = *loadWith("back-rank 0", "back-rank 9");
    // The ordinary count for this position is 48; losing both of white's castling moves leaves 46.
    EXPECT_EQ(f_rs_legal(far, *f_rs_read_fen(far, kiwi)).size(), 46u);
    // An undeclared must-be-unattacked file is skipped: castling through d stays possible.
    const Ruleset skip = *loadWith("must-be-unattacked [\"e\", \"d\", \"c\"]", "must-be-unattacked [\"e\", \"z\", \"c\"]");
    EXPECT_EQ(f_rs_legal(skip, *f_rs_read_fen(skip, kiwi)).size(), 48u);
    // A [0, 0] ride attack looks at an empty square once and ends.
    const Ruleset zero = *loadWith("queen { symbol \"Q\", moves [ { mode :ride, may :move-or-capture, vectors [ ",
                                   "queen { symbol \"Q\", moves [ { mode :ride, may :move-or-capture, vectors [ {x 0, y 0}, ");
    const Position start = *f_rs_read_fen(zero, perftCases()[0].fen);
    // Square 28 is e4, 3 * 8 + 4, which is empty at the start, so a zero step would look at it
    // again and again unless the ride ends.
    EXPECT_FALSE(f_rs_attacked(zero, start, 28, 0));
    // 20 * 20 = 400, the ordinary count, so the zero vector adds no moves.
    EXPECT_EQ(f_rs_perft(zero, start, 2).asSmall(), 400);
    // Vectors as wide as the board never wrap or overflow.
    const Ruleset wide = *loadWith("{x 0, y 1} ]", "{x 0, y 1}, {x 9223372036854775807, y -9223372036854775808} ]");
    EXPECT_EQ(f_rs_perft(wide, *f_rs_read_fen(wide, perftCases()[0].fen), 2).asSmall(), 400);
}

}  // namespace
}  // namespace programs::testing

namespace programs::testing {
namespace {

// An empty file name is loadable, and must not act as a match for whatever character precedes the
// target square.
TEST(San, EmptyFileNameNeverMatchesInDisambiguation) {
    std::string text = chessRuleset();
    text.replace(text.find("[\"a\", "), 6, "[\"\", ");
    // The castling entry has to follow the renamed file, since a castling file the board does not
    // declare refuses the ruleset.
    text.replace(text.find("rook-from \"a\""), 13, "rook-from \"\"");
    const std::optional<ruleset::Ruleset> loaded = ruleset::f_rs_load(velto(text));
    ASSERT_TRUE(loaded.has_value());
    const ruleset::Ruleset& rs = *loaded;
    const ruleset::Position pos = *ruleset::f_rs_read_fen(rs, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -");
    const auto legal = ruleset::f_rs_legal(rs, pos);
    const auto named = [&](const char* san) {
        const auto m = ruleset::f_rs_parse_san(rs, pos, legal, san);
        return m ? ruleset::f_rs_move_name(rs, *m) : "-";
    };
    EXPECT_EQ(named("Nbc3"), "b1c3");
    EXPECT_EQ(named("N1c3"), "b1c3");
    // Only one knight can reach c3, yet `q` names neither a file nor a rank, so the text must be
    // rejected rather than the letter ignored.
    EXPECT_EQ(named("Nqc3"), "-");
}

}  // namespace
}  // namespace programs::testing
