/*
 * Checks the board-presentation rules: parity rows, opacity range, generic fonts, and glyph rows
 * against the ruleset the block presents. A small ruleset text is parsed, given a vocabulary
 * reference and an identifier, and put into a context; the block's reference is then resolved
 * against that context. The outcome of that resolution decides which glyph checks run and which
 * finding codes count as decided, so several tests compare the findings and the decided codes side
 * by side. The later tests cover the loader used for this, including where it differs from the
 * engine's own, and the dispatcher.
 */
#include <gtest/gtest.h>

#include "programs/ruleset/board_presentation.hpp"
#include "programs/prelude/prelude.hpp"
#include "programs/ruleset/engine.hpp"
#include "programs/runtime/node.hpp"
#include "support/dispatch.hpp"
#include "support/findings.hpp"
#include "support/nodes.hpp"
#include "support/show.hpp"
#include "support/velto.hpp"

namespace programs::testing {
namespace {

using namespace programs::board_presentation;

// A small ruleset both loaders take: pieces king and pawn (stored in that order), sides white and black.
const std::string kMini =
    "{ board { files 2, ranks 2, file-names [\"a\", \"b\"], rank-names [\"1\", \"2\"] }, "
    "sides [ { side :white, forward 1, back-rank 0 }, { side :black, forward -1, back-rank 1 } ], "
    "pieces { king { symbol \"K\", royal true, moves [ { mode :leap, may :move-or-capture, vectors [ {x 1, y 0} ] } ] }, "
    "pawn { symbol \"P\", promotes { on-rank :back-rank, to [ :king ] } } }, "
    "legality { royal :king }, castling [ { king-from \"a\", king-to \"b\", rook-from \"b\", rook-to \"a\", fen \"C\" } ], "
    "positions [ { name \"initial\", fen \"K1/1k w - -\" } ], perft [ { position \"initial\", depth 1, nodes 1 } ] }";

// Replaces the first occurrence alone. A pattern that is not found fails the test, so a change to
// the base ruleset cannot quietly turn a broken variant back into the unbroken one.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// A map node with one more entry in front.
Value withFirst(const Value& map, std::string_view key, Value value) {
    // The entries are copied before the insertion, so the map passed in keeps its own.
    List entries = map.items()[1].items();
    entries.insert(entries.begin(), node::pair(T(key), std::move(value)));
    return node::map(std::move(entries));
}

// The base text has no conforms entry; it is added here as a reference. Tests that need it missing
// or different start from the base text instead.
Value ruleset(const std::string& text = kMini) { return withFirst(velto(text), "conforms", Ref("vocab/ruleset/v0")); }

// The identifier goes into the annotations next to a symbol, and resolution finds the ruleset by
// that identifier, not by the member name it is stored under.
Value stored(const Value& block, std::string_view id) { return Ann(block, {Sym("note"), Ident(id)}); }

// Two places to search: the block's own document and the list of further documents.
Value contextOf(const Value& document, std::vector<Value> documents = {}) {
    return TM({{"document", document}, {"documents", S(std::move(documents))}});
}

// The reference is to "r", the identifier under which the tests store their rulesets.
Value presenting(const std::string& members) { return withFirst(velto("{ " + members + " }"), "presents", Ref("r")); }

// Writes a resolution as one line: the outcome number, the message for outcome 1, then piece names
// and sides with a slash. A loaded base ruleset gives "2 king pawn /white /black"; a search that
// finds nothing gives "0".
std::string outcomeOf(const Resolution& r) {
    std::string out = std::to_string(r.outcome);
    if (r.outcome == 1) out += " " + r.message;
    for (const std::string& p : r.ruleset.pieces) out += " " + p;
    for (const std::string& s : r.ruleset.sides) out += " /" + s;
    return out;
}

const char* const kEven = "parity-missing @ squares: :even does not have exactly one row";
const char* const kOdd = "parity-missing @ squares: :odd does not have exactly one row";
// One row for each parity, for blocks that should be free of parity findings so that the others
// stand alone.
const char* const kSquares = "squares [ { parity :even }, { parity :odd } ]";

TEST(BoardPresentation, EmptyBlock) {
    // The second context does hold a ruleset, but an empty block has no reference to it, so the
    // results must be the same as with no context.
    for (const Value& context : {TM(), contextOf(TM({{"x", stored(ruleset(), "r")}}))}) {
        EXPECT_EQ(findingsOf(f_pg_board_presentation(TM(), context)),
                  (std::vector<std::string>{kEven, kOdd, "presents-unresolved @ presents: :presents is not a reference"}));
        // A missing reference is itself a decided failure, so presents-unresolved is listed. The
        // two glyph codes are left out, because without a ruleset there is nothing to judge glyphs
        // by.
        EXPECT_EQ(textsOf(f_pg_board_presentation_decided_for(TM(), context)),
                  (std::vector<std::string>{"presents-unresolved", "parity-missing", "opacity-range", "font-generic"}));
    }
}

// Each parity needs exactly one row. Two even rows break both halves of the rule: even has two and
// odd has none.
TEST(BoardPresentation, Parity) {
    EXPECT_EQ(findingsOf(f_bp_parity(velto("{ squares [ { parity :even }, { parity :even } ] }"))),
              (std::vector<std::string>{kEven, kOdd}));
    // The parity must be a symbol. The text "odd" does not count, so odd has no row while even is
    // fine.
    EXPECT_EQ(findingsOf(f_bp_parity(velto("{ squares [ { parity \"odd\" }, { parity :even } ] }"))),
              (std::vector<std::string>{kOdd}));
    EXPECT_EQ(findingsOf(f_bp_parity(velto(std::string("{ ") + kSquares + " }"))), std::vector<std::string>{});
    // Both parities have their one row here, yet both are reported: a single item that is no row
    // spoils the whole list.
    EXPECT_EQ(findingsOf(f_bp_parity(velto("{ squares [ { parity :even }, { parity :odd }, 3 ] }"))),
              (std::vector<std::string>{kEven, kOdd}));
}

// Decimals are compared by exponent and mantissa, not through floating point, so extreme exponents
// have to work as well.
TEST(BoardPresentation, OpacityDecidedExactly) {
    struct Row {
        Value opacity;
        bool reported;
    };
    // Dec takes the exponent first: exponent -1 with mantissa 10 is exactly 1 and passes, while -2
    // with 101 is 1.01 and is reported. The two huge exponents could not be expanded into digits:
    // one value is tiny but positive, the other is zero, and both pass. An annotation is read
    // through, whereas floats, texts and absent values are not judged.
    const std::vector<Row> rows = {
        {I(1), false},
        {I(0), false},
        {Dec(-1, 10), false},
        {Dec(-2, 101), true},
        {I(-1), true},
        {Dec(-1, -5), true},
        {Dec(-3, 999), false},
        {Dec(3, 1), true},
        {Dec(0, 2), true},
        {Dec("-99999999999999999999999", "7"), false},
        {Dec("99999999999999999999999", "0"), false},
        {Ann(Dec(-2, 101), {Sym("x")}), true},
        {node::floating("f64", "4000000000000000"), false},
        {T("2"), false},
        {prelude::absentNode(), false},
    };
    List marks;
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // An absent opacity still gets a mark, an empty one, so positions in the list go on
        // matching the row numbers used in the expected paths.
        marks.push_back(prelude::isAbsent(rows[i].opacity) ? TM() : TM({{"opacity", rows[i].opacity}}));
        if (rows[i].reported) expected.push_back("opacity-range @ marks." + std::to_string(i) + ".opacity: is outside 0 to 1");
    }
    // The outcome's opacity is reported after those of the marks. Its map is annotated and is
    // still read, and its value is 11 with exponent -1, or 1.1.
    expected.push_back("opacity-range @ outcome.opacity: is outside 0 to 1");
    const Value block = TM({{"marks", node::seq(std::move(marks))}, {"outcome", Ann(TM({{"opacity", Dec(-1, 11)}}))}});
    EXPECT_EQ(findingsOf(f_bp_opacity(block)), expected);
    EXPECT_FALSE(f_bp_above_one(Value::list({Value::integer(1), Value::integer(0)})));
    // The pair here has the mantissa first, the reverse of Dec: 11 and -1 make 1.1, which is above
    // one, while 1 and 0 above make exactly 1.
    EXPECT_TRUE(f_bp_above_one(Value::list({Value::integer(11), Value::integer(-1)})));
}

// A font list must end in a generic family given as a symbol. An empty list, or a font that is no
// list, is not reported.
TEST(BoardPresentation, Fonts) {
    const struct {
        const char* font;
        bool reported;
    } cases[] = {
        {"[ \"Some Face\", :serif ]", false}, {"[ :mono ]", false},        {"[ :serif, \"Some Face\" ]", true},
        {"[ \"sans\" ]", true},               {"[ :cursive ]", true},      {"[]", false},
        {"\"Some Face\"", false},             {"{ a :sans }", false},
    };
    for (const auto& c : cases) {
        // The same font goes into both places that carry one, so each reported case yields two
        // findings, glyph-style before coordinates.
        const Value block = velto(std::string("{ glyph-style { font ") + c.font + " }, coordinates { font " + c.font + " } }");
        const std::vector<std::string> expected =
            c.reported ? std::vector<std::string>{"font-generic @ glyph-style.font: ends in no generic family",
                                                  "font-generic @ coordinates.font: ends in no generic family"}
                       : std::vector<std::string>{};
        // The block has neither squares nor a reference, so parity findings come before the font
        // findings and the unresolved reference comes after them. This also pins the order in
        // which the whole check reports.
        std::vector<std::string> all = {kEven, kOdd};
        all.insert(all.end(), expected.begin(), expected.end());
        all.push_back("presents-unresolved @ presents: :presents is not a reference");
        EXPECT_EQ(findingsOf(f_pg_board_presentation(block, TM())), all) << c.font;
    }
    // An annotated last item is no generic family.
    const Value annotated = TM({{"font", S({Ann(Sym("sans"), {Sym("x")})})}});
    EXPECT_EQ(findingsOf(f_bp_font(TM({{"coordinates", annotated}}), "coordinates")),
              std::vector<std::string>{"font-generic @ coordinates.font: ends in no generic family"});
}

// Rows are checked one at a time for kind and columns; the count of rows for each piece kind is
// checked after them.
TEST(BoardPresentation, GlyphsAgainstTheLoadedRuleset) {
    const Value context = contextOf(TM({{"rules", stored(ruleset(), "r")}}));
    const Value block = presenting(std::string(kSquares) +
                                   ", glyphs [ { piece :king, white \"K\", black \"k\", extra 1 } ]");
    // The king row has a column "extra", which is no side, and the pawn has no row. The first is
    // reported on the row, the second on the list as a whole.
    EXPECT_EQ(findingsOf(f_pg_board_presentation(block, context)),
              (std::vector<std::string>{"glyph-sides @ glyphs.0: a column that is not a side of the ruleset presented",
                                        "glyph-count @ glyphs: a piece kind does not have exactly one row"}));
    // Once the ruleset loads, the glyph codes join the decided ones. The list holds codes that
    // were decided, not codes that were found: presents-unresolved is in it although the reference
    // resolved.
    EXPECT_EQ(textsOf(f_pg_board_presentation_decided_for(block, context)),
              (std::vector<std::string>{"presents-unresolved", "glyph-count", "glyph-sides", "parity-missing",
                                        "opacity-range", "font-generic"}));
    // An annotated piece symbol names no piece kind; a row lacking a side; a kind with two rows.
    const Value rows = TM({{"presents", Ref("r")},
                           {"glyphs", S({TM({{"piece", Ann(Sym("pawn"), {Sym("x")})}, {"white", T("P")}, {"black", T("p")}}),
                                         TM({{"piece", Sym("king")}, {"white", T("K")}}),
                                         TM({{"piece", Sym("king")}, {"black", T("k")}, {"white", T("K")}})})}});
    // The last two findings look alike but have different causes: the king has two rows, and the
    // pawn has none because its annotated symbol does not count.
    EXPECT_EQ(findingsOf(f_bp_presented(rows, context)),
              (std::vector<std::string>{"glyph-count @ glyphs.0: is not a piece kind of the ruleset presented",
                                        "glyph-sides @ glyphs.1: has no glyph for a side of the ruleset presented",
                                        "glyph-count @ glyphs: a piece kind does not have exactly one row",
                                        "glyph-count @ glyphs: a piece kind does not have exactly one row"}));
    // Without sides every column but piece is foreign.
    const std::string foreign = "a column that is not a side of the ruleset presented";
    // With no sides to require, no row can lack one. Rows 0 and 2 each have two foreign columns
    // and row 1 has one, so there are five column findings. The king is the one kind passed in and
    // has two rows, which gives the final count finding.
    EXPECT_EQ(findingsOf(f_bp_glyphs(rows, {"king"}, {})),
              (std::vector<std::string>{"glyph-count @ glyphs.0: is not a piece kind of the ruleset presented",
                                        "glyph-sides @ glyphs.0: " + foreign, "glyph-sides @ glyphs.0: " + foreign,
                                        "glyph-sides @ glyphs.1: " + foreign, "glyph-sides @ glyphs.2: " + foreign,
                                        "glyph-sides @ glyphs.2: " + foreign,
                                        "glyph-count @ glyphs: a piece kind does not have exactly one row"}));
}

// Keeps apart a ruleset that cannot be found from one that is found and does not load.
TEST(BoardPresentation, DecidedCodesFollowTheOutcome) {
    const Value block = presenting(kSquares);
    const Value broken = ruleset(replaced(kMini, "files 2", "files 0"));
    // With nothing to search, the reference stays open: the code is not decided and no finding is
    // made. A caller can tell this from a pass by the code's absence from the decided list.
    EXPECT_EQ(textsOf(f_pg_board_presentation_decided_for(block, TM())),
              (std::vector<std::string>{"parity-missing", "opacity-range", "font-generic"}));
    EXPECT_EQ(findingsOf(f_pg_board_presentation(block, TM())), std::vector<std::string>{});
    const Value context = contextOf(TM({{"rules", stored(broken, "r")}}));
    EXPECT_EQ(textsOf(f_pg_board_presentation_decided_for(block, context)),
              (std::vector<std::string>{"presents-unresolved", "parity-missing", "opacity-range", "font-generic"}));
    // The ruleset is found here but has zero files, so the failure is certain: the finding appears
    // and its code is decided.
    EXPECT_EQ(findingsOf(f_pg_board_presentation(block, context)),
              std::vector<std::string>{"presents-unresolved @ presents: does not load as a ruleset"});
}

// Outcome 0 means no usable block was found, 1 a refusal with its message, and 2 a loaded ruleset.
TEST(BoardPresentation, Resolution) {
    const Value good = stored(ruleset(), "r");
    const Value bare = stored(velto(kMini), "r");
    const Value ui = stored(withFirst(velto(kMini), "conforms", Ref("vocab/ui/v0")), "r");
    // This variant and the next differ in a single annotation on the reference: external is read
    // through, local makes the block be passed over.
    const Value external = stored(withFirst(velto(kMini), "conforms", Ann(Ref("vocab/ruleset/v0"), {Sym("external")})), "r");
    const Value otherNote = stored(withFirst(velto(kMini), "conforms", Ann(Ref("vocab/ruleset/v0"), {Sym("local")})), "r");
    const Value textConforms = stored(withFirst(velto(kMini), "conforms", T("vocab/ruleset/v0")), "r");
    const std::string loaded = "2 king pawn /white /black";
    const std::string refusedVocabulary = "1 is not written against @vocab/ruleset/v0";
    struct ResolutionCase {
        const char* label;
        Value presents;
        Value context;
        std::string expected;
    };
    // A block with the right identifier ends the search if it has no conforms entry or names
    // another vocabulary, even when a good ruleset comes later. One whose conforms is malformed or
    // otherwise annotated, or which is no map, is skipped and the search goes on. Members are
    // taken in the order they are written: with "b" good and placed before "a", the good one is
    // used.
    const std::vector<ResolutionCase> cases = {
        {"presents as a text", T("r"), contextOf(TM({{"a", good}})), "1 :presents is not a reference"},
        {"presents as a symbol", Sym("r"), contextOf(TM({{"a", good}})), "1 :presents is not a reference"},
        {"presents annotated", Ann(Ref("r")), contextOf(TM({{"a", good}})), "1 :presents is not a reference"},
        {"no documents", Ref("r"), TM(), "0"},
        {"context not a map", Ref("r"), S({}), "0"},
        {"no block with the identifier", Ref("r"), contextOf(TM({{"r", velto(kMini)}}), {TM({{"a", stored(TM(), "q")}})}),
         "0"},
        {"found in document", Ref("r"), contextOf(TM({{"any", good}})), loaded},
        {"found in documents, annotated", Ref("r"), contextOf(TM(), {Ann(TM({{"any", good}}))}), loaded},
        {"no conforms ends the search", Ref("r"), contextOf(TM({{"a", bare}, {"b", good}})), refusedVocabulary},
        {"another vocabulary", Ref("r"), contextOf(TM({{"a", ui}}), {TM({{"b", good}})}), refusedVocabulary},
        {"document before documents", Ref("r"), contextOf(TM({{"a", ui}}), {TM({{"b", good}})}), refusedVocabulary},
        {"first member wins", Ref("r"), contextOf(TM({{"b", good}, {"a", ui}})), loaded},
        {"external annotation is read through", Ref("r"), contextOf(TM({{"a", external}})), loaded},
        {"another annotation is passed over", Ref("r"), contextOf(TM({{"a", otherNote}}), {TM({{"b", good}})}), loaded},
        {"malformed conforms is passed over", Ref("r"), contextOf(TM({{"a", textConforms}})), "0"},
        {"a stored value that is no map", Ref("r"), contextOf(TM({{"a", stored(S({}), "r")}, {"b", good}})), loaded},
    };
    for (const ResolutionCase& c : cases) {
        EXPECT_EQ(outcomeOf(f_bp_resolution(TM({{"presents", c.presents}}), c.context)), c.expected) << c.label;
    }
}

// Each row makes one change to the base ruleset, so a refusal can be put down to that change.
TEST(BoardPresentation, OwnLoader) {
    const struct {
        const char* label;
        std::string from, to;
        // Whether a ruleset comes back at all; the loader gives no reason for a refusal.
        bool loads;
    } cases[] = {
        {"as written", "", "", true},
        {"n and N collide", "symbol \"P\"", "symbol \"k\"", false},
        {"accented letters are not folded", "symbol \"P\"", "symbol \"\u00e9\"", true},
        {"files 0", "files 2", "files 0", false},
        {"files as a text", "files 2", "files \"2\"", false},
        {"files of 19 characters", "files 2", "files 1000000000000000000", false},
        {"one file name too many", "[\"a\", \"b\"]", "[\"a\", \"b\", \"c\"]", false},
        {"one side", ", { side :black, forward -1, back-rank 1 }", "", false},
        {"forward 2", "forward -1", "forward 2", false},
        {"a move without may", "may :move-or-capture, ", "", false},
        {"no vectors", "vectors [ {x 1, y 0} ]", "vectors []", false},
        {"promotes without to items", "to [ :king ]", "to []", false},
        {"royal not true", "royal true", "royal false", false},
        {"castling king-to not a file", "king-to \"b\"", "king-to \"c\"", false},
        {"castling without fen", ", fen \"C\"", "", false},
        {"no castling", "castling [ { king-from \"a\", king-to \"b\", rook-from \"b\", rook-to \"a\", fen \"C\" } ], ", "",
         true},
        {"moves rows instead of perft", "perft [", "moves [", true},
        {"perft but no positions", "positions [ { name \"initial\", fen \"K1/1k w - -\" } ]", "positions []", false},
    };
    // Some rows break a link between two parts rather than one value: "c" is no file name of the
    // two-file board, and the perft row names the position "initial", which an empty positions
    // list lacks. Pieces K and k collide because symbols are compared without regard to ASCII
    // case.
    for (const auto& c : cases) {
        // The row without a change uses the base text directly, since an empty pattern would match
        // at the start of any text.
        const std::string text = c.from.empty() && c.to.empty() ? kMini : replaced(kMini, c.from, c.to);
        EXPECT_EQ(f_bp_load(velto(text)).has_value(), c.loads) << c.label;
    }
    // A mode inside annotations fails the load.
    std::string withMode = replaced(kMini, "mode :leap", "mode :ride");
    // The move also loads with :ride in place of :leap, so the mode may vary as long as it is a
    // bare symbol.
    EXPECT_TRUE(f_bp_load(velto(withMode)).has_value());
    const Value rule = TM({{"mode", Ann(Sym("leap"))}, {"may", Sym("move-only")}, {"vectors", S({TM({{"x", I(0)}, {"y", I(1)}})})}});
    EXPECT_FALSE(f_bp_loaded_moves(TM({{"moves", S({rule})}})));
    // Moves that are no list are accepted, not refused, unlike a list holding a rule that does not
    // load.
    EXPECT_TRUE(f_bp_loaded_moves(TM({{"moves", T("none")}})));
}

// The two loaders are separate and accept different inputs, so a ruleset that loads in one must
// not be assumed to load in the other.
TEST(BoardPresentation, LoadersDisagree) {
    // A 19-digit vector component fits 64 bits for the engine, not this loader's 18 characters.
    const std::string wide = replaced(kMini, "{x 1, y 0}", "{x 1000000000000000000, y 0}");
    EXPECT_TRUE(ruleset::f_rs_load(velto(wide)).has_value());
    EXPECT_FALSE(f_bp_load(velto(wide)).has_value());
    // Two pieces under one name: this loader takes the first, the engine reads one body twice.
    Value rules = velto(kMini);
    // A working copy of the entries; the changed map is built from it afterwards.
    List entries = rules.items()[1].items();
    for (Value& entry : entries) {
        // An entry is a pair of nodes, and the text of its key is the second item of the key node.
        if (entry.items()[0].items()[1].asText() != "pieces") continue;
        List pieces = entry.items()[1].items()[1].items();
        // A second king with another symbol, appended after the pawn, which the engine refuses and
        // this loader accepts.
        pieces.push_back(node::pair(T("king"), TM({{"symbol", T("Q")}})));
        entry = node::pair(T("pieces"), node::map(std::move(pieces)));
    }
    rules = node::map(std::move(entries));
    EXPECT_FALSE(ruleset::f_rs_load(rules).has_value());
    // Stops the test on failure, because the next check reads through the optional.
    ASSERT_TRUE(f_bp_load(rules).has_value());
    // The names are listed as stored and the repeated one is kept, so code using the list cannot
    // rely on the names being distinct.
    EXPECT_EQ(f_bp_load(rules)->pieces, (std::vector<std::string>{"king", "pawn", "king"}));
}

// The dispatcher has to answer with what the two functions give, the findings first and the
// decided codes second.
TEST(BoardPresentation, DispatcherRow) {
    const Value context = contextOf(TM({{"rules", stored(ruleset(), "r")}}));
    const Value block = presenting(std::string(kSquares) + ", glyphs [ { piece :king, white \"K\", black \"k\" } ]");
    // The block is passed inside an annotation, while the expected answer is computed from the
    // bare block, so the dispatcher must reach the same result through the annotation.
    const Value answer = dispatch("@vocab/board-presentation/v0", Ann(block, {Sym("a")}), context);
    EXPECT_EQ(show(answer), show(Value::list({f_pg_board_presentation(block, context),
                                              f_pg_board_presentation_decided_for(block, context)})));
    // The king's row is complete and both parities are present, so the pawn without a row is the
    // one thing left to report.
    EXPECT_EQ(findingsOf(answer.items()[0]),
              std::vector<std::string>{"glyph-count @ glyphs: a piece kind does not have exactly one row"});
}

}  // namespace
}  // namespace programs::testing
