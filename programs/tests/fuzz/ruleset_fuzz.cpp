// Ruleset fuzz target. The first byte picks the mode:
// - text: the rest, when it is UTF-8, goes through the FEN reader and the algebraic-notation
//   matcher of an orthodox-chess ruleset; a position that reads writes and reads back to
//   itself, and a matched move is one of the legal moves;
// - decoder: the rest decodes to [block, context] (or a block alone) and goes through the
//   ruleset and board-presentation entries under a small move-tree bound; findings carry only
//   decided codes, and a request stops only with the bounds' or the runtime's named errors.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>

#include "fuzz_input.hpp"
#include "programs/codec/codec.hpp"
#include "programs/prelude/prelude.hpp"
#include "programs/ruleset/board_presentation.hpp"
#include "programs/ruleset/ruleset.hpp"
#include "programs/runtime/errors.hpp"
#include "programs/runtime/node.hpp"
#include "programs/text/text_program.hpp"

namespace {

using namespace programs;
using namespace programs::ruleset;

/// Positions one move-tree count may expand here.
constexpr std::uint64_t kFuzzPerftLimit = 2000;

// Prints before aborting, since abort ends the process and the fuzzer keeps the input as a crash.
// Code after a call can rely on the failed condition being false.
void fail(const char* what) {
    std::fprintf(stderr, "ruleset fuzz: %s\n", what);
    std::abort();
}

// Side entries count ranks from 0, so pawn-rank 1 is the rank named 2 and promotion-rank 7 the one
// named 8; black mirrors them as 6 and 0. The perft entry can be checked by hand: 8 single pawn
// steps, 8 double steps and 4 knight moves make 20 nodes at depth 1.
const char* const kChess =
    "%velto 0 fuzz/v0\n\nd { board { files 8, ranks 8, file-names [\"a\", \"b\", \"c\", \"d\", \"e\", \"f\", \"g\", \"h\"], "
    "rank-names [\"1\", \"2\", \"3\", \"4\", \"5\", \"6\", \"7\", \"8\"] }, "
    "sides [ { side :white, forward 1, back-rank 0, pawn-rank 1, promotion-rank 7 }, "
    "{ side :black, forward -1, back-rank 7, pawn-rank 6, promotion-rank 0 } ], first-move :white, pieces { "
    "king { symbol \"K\", royal true, moves [ { mode :leap, may :move-or-capture, vectors [ {x 1, y 0}, {x -1, y 0}, "
    "{x 0, y 1}, {x 0, y -1}, {x 1, y 1}, {x 1, y -1}, {x -1, y 1}, {x -1, y -1} ] } ] }, "
    "queen { symbol \"Q\", moves [ { mode :ride, may :move-or-capture, vectors [ {x 1, y 0}, {x -1, y 0}, {x 0, y 1}, "
    "{x 0, y -1}, {x 1, y 1}, {x 1, y -1}, {x -1, y 1}, {x -1, y -1} ] } ] }, "
    "rook { symbol \"R\", moves [ { mode :ride, may :move-or-capture, vectors [ {x 1, y 0}, {x -1, y 0}, {x 0, y 1}, "
    "{x 0, y -1} ] } ] }, "
    "bishop { symbol \"B\", moves [ { mode :ride, may :move-or-capture, vectors [ {x 1, y 1}, {x 1, y -1}, "
    "{x -1, y 1}, {x -1, y -1} ] } ] }, "
    "knight { symbol \"N\", moves [ { mode :leap, may :move-or-capture, vectors [ {x 1, y 2}, {x 2, y 1}, "
    "{x 2, y -1}, {x 1, y -2}, {x -1, y -2}, {x -2, y -1}, {x -2, y 1}, {x -1, y 2} ] } ] }, "
    "pawn { symbol \"P\", promotes { on-rank :promotion-rank, to [ :queen, :rook, :bishop, :knight ] }, "
    "moves [ { mode :leap, may :move-only, vectors [ {x 0, y 1} ] }, "
    "{ mode :leap, may :move-only, from-rank :pawn-rank, path-empty true, sets-passing true, vectors [ {x 0, y 2} ] }, "
    "{ mode :leap, may :capture-only, vectors [ {x -1, y 1}, {x 1, y 1} ] }, "
    "{ mode :leap, may :capture-passing, vectors [ {x -1, y 1}, {x 1, y 1} ] } ] } }, "
    "legality { royal :king }, notation { unlettered :pawn }, "
    "castling [ { right :king-side, king-from \"e\", king-to \"g\", rook-from \"h\", rook-to \"f\", "
    "must-be-empty [\"f\", \"g\"], must-be-unattacked [\"e\", \"f\", \"g\"], fen \"K\", san \"O-O\" }, "
    "{ right :queen-side, king-from \"e\", king-to \"c\", rook-from \"a\", rook-to \"d\", "
    "must-be-empty [\"b\", \"c\", \"d\"], must-be-unattacked [\"e\", \"d\", \"c\"], fen \"Q\", san \"O-O-O\" } ], "
    "insufficient-material [ { side-holds [ :king ], other-holds [ :king ] } ], "
    "positions [ { name \"initial\", fen \"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -\" } ], "
    "perft [ { position \"initial\", depth 1, nodes 20 } ] }\n";

// The static local is filled on the first call and shared by later inputs, so the text is parsed
// and loaded once per process. Callers get a const reference that stays valid until exit.
const Ruleset& chess() {
    static const Ruleset rs = [] {
        const Value parsed = text::run(Value::list({Value::text("parse"), Value::text(kChess)}));
        // Steps from the parse result to its root node, then to the first entry there, and takes
        // the second half of that entry, the map written after d. The dereference has no test
        // before it, so kChess must stay a text that loads.
        return *f_rs_load(parsed.items().at(2).items().at(0).items().at(1).items().at(0).items().at(1));
    }();
    return rs;
}

// No match is an accepted outcome, because most fuzzed text names no move. Only a match missing
// from the same legal list that was handed to the matcher is a failure.
void matchMoves(const Ruleset& rs, const Position& pos, std::string_view text) {
    const std::vector<Move> legal = f_rs_legal(rs, pos);
    const std::optional<Move> m = f_rs_parse_san(rs, pos, legal, text);
    if (m && std::find(legal.begin(), legal.end(), *m) == legal.end()) fail("matched a move that is not legal");
}

void textMode(std::string_view text) {
    try {
        // Built only for its UTF-8 check, which throws ArgumentError on bad input; the value
        // itself is dropped and the code below goes on with the raw view.
        Value::text(text);
    } catch (const ArgumentError&) {
        return;
    }
    const Ruleset& rs = chess();
    const Position start = *f_rs_read_fen(rs, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -");
    // Text that does not read as a position is ordinary here, so it skips the round trip and still
    // reaches the move matcher below.
    if (const std::optional<Position> pos = f_rs_read_fen(rs, text)) {
        const std::string written = f_rs_write_fen(rs, *pos);
        const std::optional<Position> again = f_rs_read_fen(rs, written);
        // This test has to come before the next two, which dereference again.
        if (!again) fail("a written position does not read");
        if (!(*again == *pos)) fail("a written position reads as another");
        // Compares the written text as well, which would show a difference that the equality of
        // positions does not look at.
        if (f_rs_write_fen(rs, *again) != written) fail("writing is not stable");
        matchMoves(rs, *pos, "e4");
    }
    // The same bytes are tried as a move from the initial position, whether or not they read as a
    // position.
    matchMoves(rs, start, text);
    std::vector<std::string> played = f_rs_fields(text);
    // Caps the replay at 64 fields so that a long input cannot make one run slow. The replay's
    // result is dropped, and an exception from it would leave the target uncaught and count as a
    // crash.
    if (played.size() > 64) played.resize(64);
    (void)f_rs_replay(rs, start, played);
}

std::set<std::string> codesOf(const Value& list) {
    std::set<std::string> out;
    for (const Value& code : list.items()) out.emplace(code.asText());
    return out;
}

void checkFindings(const Value& findings, const std::set<std::string>& decided, const char* program) {
    for (const Value& f : findings.items()) {
        // The length is checked first because the code is then read from item 0.
        if (f.items().size() != 3) fail("a finding is not [code, path, message]");
        if (!decided.count(std::string(f.items()[0].asText()))) {
            // Names the program and the offending code here, since fail prints only its fixed
            // message.
            std::fprintf(stderr, "%s: %s\n", program, std::string(f.items()[0].asText()).c_str());
            fail("finding code not decided");
        }
    }
}

void decoderMode(const std::uint8_t* data, std::size_t size) {
    const std::optional<Value> decoded = fuzzing::decodedInput(data, size);
    if (!decoded) return;
    Value tree = *decoded;
    Value block = tree, context = node::map({});
    // An input that is no pair stays whole as the block and keeps the empty map as its context.
    if (const List* pair = fuzzing::pairOf(tree)) {
        block = (*pair)[0];
        context = (*pair)[1];
    }
    block = prelude::f_pg_block(block);
    // Kinds are tested on what f_pg_block returned, not on the raw input. A block that is no map
    // ends the run, while a context of another kind is replaced by an empty map so that the
    // entries still get exercised.
    if (node::kindOf(block) != "map") return;
    if (node::kindOf(context) != "map") context = node::map({});
    try {
        checkFindings(f_pg_ruleset(block, kFuzzPerftLimit), codesOf(f_pg_ruleset_decided()), "ruleset");
    } catch (const ProgramError& e) {
        // Whole messages are compared, built from the same constants that set the bounds, so with
        // a limit of 2000 the first reads "move-tree count exceeds 2000 positions". Rewording
        // either error means changing it here too.
        if (e.message() != "move-tree count exceeds " + std::to_string(kFuzzPerftLimit) + " positions" &&
            e.message() != "move-tree count exceeds depth " + std::to_string(kPerftDepthLimit)) {
            fail(e.message().c_str());
        }
    } catch (const ArgumentError& e) {
        if (e.message() != "invalid Unicode scalar") fail(e.message().c_str());
    }
    try {
        // The decided codes depend on the block and the context, so findings are held to this
        // request's list, which must itself lie within the fixed six.
        const Value decided = board_presentation::f_pg_board_presentation_decided_for(block, context);
        const std::set<std::string> all = {"presents-unresolved", "glyph-count", "glyph-sides", "parity-missing",
                                           "opacity-range", "font-generic"};
        for (const std::string& code : codesOf(decided)) {
            if (!all.count(code)) fail("board-presentation code outside the six");
        }
        checkFindings(board_presentation::f_pg_board_presentation(block, context), codesOf(decided),
                      "board presentation");
    } catch (const ArgumentError& e) {
        const std::string& m = e.message();
        // Opacities read their integers through the runtime, which names these failures.
        if (m != "invalid Unicode scalar" && m != "invalid integer spelling") fail(m.c_str());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Without this guard the mode byte would be read from an empty input.
    if (size == 0) return 0;
    // Even first bytes choose text and odd ones the decoder, so 0x00 and 0x01 reach different
    // modes. The mode byte is cut off, and an input of one byte passes on an empty rest.
    if (data[0] % 2 == 0) {
        textMode(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
    } else {
        decoderMode(data + 1, size - 1);
    }
    return 0;
}
