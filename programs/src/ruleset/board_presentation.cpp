/*
 * Checks a block that says how a ruleset's board is drawn and returns findings, made of a code, a
 * path into the block and a message. The parity, opacity and font checks read the block alone. The
 * glyph check needs the ruleset first: the reference in the block is looked up among the documents
 * of the context, and the block found there is test-loaded to collect its side and piece names.
 * The small readers answer null, empty or an absent node for a shape they do not accept, and the
 * checks are built on those answers.
 */
#include "programs/ruleset/board_presentation.hpp"

#include <algorithm>
#include <charconv>

#include "programs/graphics/numbers.hpp"
#include "programs/prelude/prelude.hpp"
#include "programs/runtime/node.hpp"
#include "programs/runtime/text_order.hpp"
#include "programs/spreadsheet/readers.hpp"

namespace programs::board_presentation {

namespace {

using prelude::f_pg_unwrap;

// Maps and sequences keep their contents as a list in slot 1. Null covers both another kind and
// the right kind with a broken shape, so a caller that gets a pointer can iterate without testing
// the node again.
const List* payload(const Value& node, std::string_view kind) {
    if (node::kindOf(node) != kind || node.items().size() < 2 || !node.items()[1].isList()) return nullptr;
    return &node.items()[1].items();
}

bool isMap(const Value& node) { return payload(node, "map") != nullptr; }

// A map entry is a two-item list of key node and value. A non-null result therefore also proves
// that slot 1 of the entry exists, which raw and f_bp_find rely on when they read the value.
const Value* textKey(const Value& entry) {
    if (!entry.isList() || entry.items().size() != 2) return nullptr;
    const Value& k = entry.items()[0];
    if (node::kindOf(k) != "text" || k.items().size() < 2 || !k.items()[1].isText()) return nullptr;
    return &k.items()[1];
}

// The value under a text key of a map node, as stored; absent otherwise.
Value raw(const Value& node, std::string_view key) {
    if (const List* entries = payload(node, "map")) {
        for (const Value& entry : *entries) {
            const Value* k = textKey(entry);
            // The first entry wins when a key is stored twice.
            if (k && k->asText() == key) return entry.items()[1];
        }
    }
    return prelude::absentNode();
}

// Looks at the key alone, so a key whose value would read as empty still counts as present.
bool has(const Value& map, std::string_view key) {
    if (const List* entries = payload(map, "map")) {
        for (const Value& entry : *entries) {
            const Value* k = textKey(entry);
            if (k && k->asText() == key) return true;
        }
    }
    return false;
}

// The content of a tagged node with that tag, or null.
const Value* tagged(const Value& node, std::string_view tag) {
    // A tagged node holds the tag's text in slot 1 and its content in slot 2, hence the minimum of
    // three items.
    if (node::kindOf(node) != "tagged" || node.items().size() < 3 || !node.items()[1].isText() ||
        node.items()[1].asText() != tag) {
        return nullptr;
    }
    return &node.items()[2];
}

std::string sym(const Value& node) { return std::string(spreadsheet::f_su_sym(node).asText()); }

bool contains(const std::vector<std::string>& texts, std::string_view t) {
    return std::find(texts.begin(), texts.end(), t) != texts.end();
}

Value stepsPath(std::initializer_list<Value> steps) { return Value::list(steps); }
Value k(std::string_view key) { return prelude::f_pg_k(key); }
Value at(std::size_t i) { return Value::list({Value::text("index"), Value::integer(static_cast<std::int64_t>(i))}); }

void found(List& out, std::string_view code, Value path, std::string_view message) {
    out.push_back(prelude::f_pg_found(Value::text(code), std::move(path), Value::text(message)));
}

void append(List& out, const Value& findings) {
    for (const Value& f : findings.items()) out.push_back(f);
}

}  // namespace

// Integers are stored as digit text. No result means the node is not an integer or is too long to
// convert, which callers must keep apart from a stored 0.
std::optional<std::int64_t> f_bp_int(const Value& node) {
    const Value bare = f_pg_unwrap(node);
    if (node::kindOf(bare) != "int" || bare.items().size() < 2 || !bare.items()[1].isText()) return std::nullopt;
    const std::string_view digits = bare.items()[1].asText();
    // Eighteen nines stay just under 10^18, and a 64-bit signed integer reaches about 9.2 * 10^18,
    // so the limit rules out overflow. A minus sign uses one of the 18 characters, leaving 17
    // digits for a negative number.
    if (digits.empty() || text_order::codePointCount(digits) > 18) return std::nullopt;
    std::int64_t v = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    // from_chars stops at the first character it cannot use, so without the comparison of end a
    // text such as "12x" would be read as 12.
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return v;
}

// Accepts a plain text node or a text under one of four tags. Failure gives the empty string, the
// same as a stored empty text, so callers treat the two alike as missing.
std::string f_bp_str(const Value& node) {
    const Value bare = f_pg_unwrap(node);
    const Value* text = &bare;
    if (node::kindOf(bare) == "tagged") {
        // Cleared first so that a node with a tag outside the list ends as empty instead of being
        // read as plain text. A node carries one tag, so at most one turn of the loop sets the
        // pointer.
        text = nullptr;
        for (std::string_view tag : {"70100", "70102", "70103", "70106"}) {
            if (const Value* inner = tagged(bare, tag)) text = inner;
        }
        if (!text) return {};
    }
    if (node::kindOf(*text) != "text" || text->items().size() < 2 || !text->items()[1].isText()) return {};
    return std::string(text->items()[1].asText());
}

// All or nothing: one item that is not a map discards the rows gathered before it. An empty result
// can thus mean an absent member, an empty sequence or a malformed one, while a non-empty result
// holds maps only, so payload(row, "map") is not null for its rows.
List f_bp_rows(const Value& node) {
    const List* items = payload(f_pg_unwrap(node), "seq");
    if (!items) return {};
    List rows;
    for (const Value& item : *items) {
        Value row = f_pg_unwrap(item);
        if (!isMap(row)) return {};
        rows.push_back(std::move(row));
    }
    return rows;
}

// Unlike f_bp_rows, an unreadable item keeps its place as an empty string. The length therefore
// equals the number of stored items, which loadBoard compares with the declared counts.
std::vector<std::string> f_bp_names(const Value& node) {
    std::vector<std::string> out;
    if (const List* items = payload(f_pg_unwrap(node), "seq")) {
        for (const Value& item : *items) out.push_back(f_bp_str(item));
    }
    return out;
}

// Uppercases ASCII letters only: 'k' is 107 and becomes 75, 'K'. Bytes of multi-byte UTF-8
// characters fall outside the tested range and pass unchanged, so the text stays valid and keeps
// its length.
std::string f_bp_fold(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    }
    return out;
}

// An annotated value is a tagged node whose content is a pair: a sequence of annotations, then the
// value itself. This must be asked of the value as stored, before f_pg_unwrap, because the
// identifier sits among the annotations.
bool f_bp_named(const Value& value, std::string_view identifier) {
    const Value* content = tagged(value, prelude::kAnnotationTag);
    if (!content) return false;
    const List* pair = payload(*content, "seq");
    if (!pair || pair->size() != 2) return false;
    const List* annotations = payload((*pair)[0], "seq");
    if (!annotations) return false;
    for (const Value& a : *annotations) {
        const Value* id = tagged(a, prelude::kIdentifierTag);
        if (id && node::kindOf(*id) == "text" && id->items().size() >= 2 && id->items()[1].isText() &&
            id->items()[1].asText() == identifier) {
            return true;
        }
    }
    return false;
}

// The status is 0 when the block has no conforms member, 1 when it holds a readable reference,
// returned as the text, and 2 when it is there but cannot be used. Keeping 0 and 2 apart matters
// to f_bp_find, which passes over a block with status 2 but accepts one with status 0.
std::pair<int, std::string> f_bp_declared(const Value& block) {
    Value conforms = raw(block, "conforms");
    if (prelude::isAbsent(conforms)) return {0, ""};
    if (const Value* content = tagged(conforms, prelude::kAnnotationTag)) {
        const List* pair = payload(*content, "seq");
        if (!pair || pair->size() != 2) return {2, ""};
        if (const List* annotations = payload((*pair)[0], "seq")) {
            for (const Value& a : *annotations) {
                // An annotation other than external makes the whole declaration unusable, even if
                // the reference under it is readable.
                if (sym(a) != "external") return {2, ""};
            }
        }
        conforms = (*pair)[1];
    }
    const std::string ref(spreadsheet::f_su_ref(conforms).asText());
    if (ref.empty()) return {2, ""};
    return {1, ref};
}

// The single document of the context is searched before the entries of documents, and map entries
// in stored order, so with a repeated identifier the first usable block wins.
std::optional<Found> f_bp_find(const Value& context, std::string_view identifier) {
    List candidates;
    if (Value document = f_pg_unwrap(raw(context, "document")); isMap(document)) candidates.push_back(document);
    if (const List* documents = payload(f_pg_unwrap(raw(context, "documents")), "seq")) {
        for (const Value& item : *documents) {
            Value document = f_pg_unwrap(item);
            if (isMap(document)) candidates.push_back(std::move(document));
        }
    }
    for (const Value& document : candidates) {
        for (const Value& entry : *payload(document, "map")) {
            if (!textKey(entry) || !f_bp_named(entry.items()[1], identifier)) continue;
            Value block = f_pg_unwrap(entry.items()[1]);
            // A match that is not a map, or whose declaration has status 2, does not end the
            // search; a later block with the same identifier can still be returned.
            if (!isMap(block)) continue;
            auto [status, declared] = f_bp_declared(block);
            if (status != 2) return Found{std::move(declared), std::move(block)};
        }
    }
    return std::nullopt;
}

// Says whether the moves of a piece have the form a load accepts. A single bad rule rejects the
// piece.
bool f_bp_loaded_moves(const Value& piece) {
    const List* moves = payload(f_pg_unwrap(raw(piece, "moves")), "seq");
    // A piece without a moves sequence passes; only rules that are present are examined.
    if (!moves) return true;
    for (const Value& item : *moves) {
        const Value rule = f_pg_unwrap(item);
        if (!isMap(rule)) return false;
        const std::string mode = sym(raw(rule, "mode"));
        if (mode != "ride" && mode != "leap") return false;
        const std::string may = sym(raw(rule, "may"));
        if (may != "move-or-capture" && may != "move-only" && may != "capture-only" && may != "capture-passing") {
            return false;
        }
        const List vectors = f_bp_rows(raw(rule, "vectors"));
        if (vectors.empty()) return false;
        for (const Value& v : vectors) {
            // This tests that both coordinates are readable, not that they differ from zero, so a
            // vector of x 0 and y 1 is accepted.
            if (!f_bp_int(raw(v, "x")) || !f_bp_int(raw(v, "y"))) return false;
        }
    }
    return true;
}

namespace {

// What later steps need from a loaded piece: folded serves the duplicate test in loadPieces, name
// and royal serve loadLegality.
struct PieceSeen {
    std::string name;
    std::string folded;
    bool royal = false;
};

// Hands the file names back through files because loadCastling checks against them. Both counts
// must be positive and equal the number of names: 8 files with 7 file names fails.
bool loadBoard(const Value& ruleset, std::vector<std::string>& files) {
    const Value board = f_pg_unwrap(raw(ruleset, "board"));
    if (!isMap(board)) return false;
    const auto nFiles = f_bp_int(raw(board, "files"));
    const auto nRanks = f_bp_int(raw(board, "ranks"));
    if (!nFiles || !nRanks || *nFiles <= 0 || *nRanks <= 0) return false;
    files = f_bp_names(raw(board, "file-names"));
    if (static_cast<std::int64_t>(files.size()) != *nFiles) return false;
    return static_cast<std::int64_t>(f_bp_names(raw(board, "rank-names")).size()) == *nRanks;
}

bool loadSides(const Value& ruleset, std::vector<std::string>& sides) {
    const List rows = f_bp_rows(raw(ruleset, "sides"));
    if (rows.empty()) return false;
    for (const Value& row : rows) {
        const auto forward = f_bp_int(raw(row, "forward"));
        // Forward is a direction along the ranks, so just 1 and -1 pass.
        if (!forward || (*forward != 1 && *forward != -1)) return false;
        sides.push_back(sym(raw(row, "side")));
    }
    return sides.size() == 2;
}

// Fills seen in map order while checking, so the duplicate test compares a piece with those before
// it.
bool loadPieces(const Value& ruleset, std::vector<PieceSeen>& seen) {
    const Value pieces = f_pg_unwrap(raw(ruleset, "pieces"));
    const List* entries = payload(pieces, "map");
    if (!entries) return false;
    for (const Value& entry : *entries) {
        const Value* name = textKey(entry);
        if (!name) return false;
        const Value piece = f_pg_unwrap(entry.items()[1]);
        if (!isMap(piece)) return false;
        const std::string symbol = f_bp_str(raw(piece, "symbol"));
        if (symbol.empty()) return false;
        const Value promotes = f_pg_unwrap(raw(piece, "promotes"));
        // Promotion is optional, but once declared as a map it must offer at least one target.
        if (isMap(promotes)) {
            const List* to = payload(f_pg_unwrap(raw(promotes, "to")), "seq");
            if (!to || to->empty()) return false;
        }
        if (!f_bp_loaded_moves(piece)) return false;
        const std::string folded = f_bp_fold(symbol);
        // Symbols are compared after folding, so "n" and "N" on two pieces collide and the load
        // fails.
        if (std::any_of(seen.begin(), seen.end(), [&](const PieceSeen& p) { return p.folded == folded; })) {
            return false;
        }
        // Read without unwrapping: a royal flag counts only as a bare boolean node, and other
        // forms leave the piece not royal.
        const Value royal = raw(piece, "royal");
        const bool isRoyal = node::kindOf(royal) == "bool" && royal.items().size() >= 2 && royal.items()[1].isBool() &&
                             royal.items()[1].asBool();
        seen.push_back({std::string(name->asText()), folded, isRoyal});
    }
    return true;
}

// The legality member must name a piece that was loaded and is itself marked royal, so seen has to
// be filled beforehand.
bool loadLegality(const Value& ruleset, const std::vector<PieceSeen>& seen) {
    const Value legality = f_pg_unwrap(raw(ruleset, "legality"));
    if (!isMap(legality)) return false;
    const std::string royal = sym(raw(legality, "royal"));
    const auto piece = std::find_if(seen.begin(), seen.end(), [&](const PieceSeen& p) { return p.name == royal; });
    return piece != seen.end() && piece->royal;
}

// A ruleset without castling rows passes. A row needs four declared files and a non-empty fen
// text.
bool loadCastling(const Value& ruleset, const std::vector<std::string>& files) {
    for (const Value& row : f_bp_rows(raw(ruleset, "castling"))) {
        for (const char* key : {"king-from", "king-to", "rook-from", "rook-to"}) {
            if (!contains(files, f_bp_str(raw(row, key)))) return false;
        }
        if (f_bp_str(raw(row, "fen")).empty()) return false;
    }
    return true;
}

}  // namespace

std::optional<Presented> f_bp_load(const Value& ruleset) {
    std::vector<std::string> files;
    Presented out;
    std::vector<PieceSeen> seen;
    // The order is required: || stops at the first failure and runs left to right, so loadLegality
    // sees the pieces and loadCastling the file names that earlier calls collected.
    if (!loadBoard(ruleset, files) || !loadSides(ruleset, out.sides) || !loadPieces(ruleset, seen) ||
        !loadLegality(ruleset, seen) || !loadCastling(ruleset, files)) {
        return std::nullopt;
    }
    if (f_bp_rows(raw(ruleset, "positions")).empty()) return std::nullopt;
    // One of the two kinds of expected answers is enough; the load fails only when both are empty.
    if (f_bp_rows(raw(ruleset, "perft")).empty() && f_bp_rows(raw(ruleset, "moves")).empty()) return std::nullopt;
    for (const PieceSeen& p : seen) out.pieces.push_back(p.name);
    return out;
}

// Outcome 0 means the context holds no usable block of that name, 1 that the reference is bad or
// its target unsuitable, with the reason in the message, and 2 that the ruleset loaded.
Resolution f_bp_resolution(const Value& block, const Value& context) {
    const std::string identifier(spreadsheet::f_su_ref(raw(block, "presents")).asText());
    if (identifier.empty()) return {1, ":presents is not a reference", {}};
    const std::optional<Found> found = f_bp_find(context, identifier);
    if (!found) return {0, "", {}};
    // A block without a conforms member arrives here with an empty text and is turned down by the
    // same comparison.
    if (found->declared != "vocab/ruleset/v0") return {1, "is not written against @vocab/ruleset/v0", {}};
    std::optional<Presented> loaded = f_bp_load(found->block);
    if (!loaded) return {1, "does not load as a ruleset", {}};
    return {2, "", std::move(*loaded)};
}

Value f_bp_parity(const Value& block) {
    List out;
    int even = 0, odd = 0;
    for (const Value& row : f_bp_rows(raw(block, "squares"))) {
        const std::string parity = sym(raw(row, "parity"));
        // The comparison adds 1 or 0. Both no row and two rows for a parity end in a count other
        // than 1 and give the same finding.
        even += parity == "even";
        odd += parity == "odd";
    }
    if (even != 1) found(out, "parity-missing", stepsPath({k("squares")}), ":even does not have exactly one row");
    if (odd != 1) found(out, "parity-missing", stepsPath({k("squares")}), ":odd does not have exactly one row");
    return Value::list(std::move(out));
}

// Takes a number as a mantissa and a power of ten and compares exactly, without floating point.
// With 15 and -1 the test is 15 > 10, so 1.5 is above one; with 10 and -1 it is 10 > 10, so
// exactly 1 is not; with 5 and -1 the single digit already settles it as below.
bool f_bp_above_one(const Value& number) {
    const mpz_class m = number.items()[0].toMpz();
    const mpz_class e = number.items()[1].toMpz();
    if (m <= 0) return false;
    if (e > 0) return true;
    if (e == 0) return m > 1;
    const mpz_class places = -e;
    // Below the mantissa's digit count, so ten to that power stays no larger than the mantissa.
    if (places >= graphics::f_gr_digits(number.items()[0])) return false;
    return m > graphics::f_gr_pow10(Value::integer(places)).toMpz();
}

namespace {

void checkOpacity(List& out, const Value& node, Value path) {
    const Value number = graphics::f_gr_number(node);
    // An empty result means there is no number to judge, so nothing is reported.
    if (number.items().empty()) return;
    // The sign of the mantissa decides the sign of the number, since a power of ten is positive.
    if (number.items()[0].toMpz() < 0 || f_bp_above_one(number)) {
        found(out, "opacity-range", std::move(path), "is outside 0 to 1");
    }
}

}  // namespace

Value f_bp_opacity(const Value& block) {
    List out;
    const List marks = f_bp_rows(raw(block, "marks"));
    for (std::size_t i = 0; i < marks.size(); ++i) {
        checkOpacity(out, raw(marks[i], "opacity"), stepsPath({k("marks"), at(i), k("opacity")}));
    }
    const Value outcome = f_pg_unwrap(raw(block, "outcome"));
    if (isMap(outcome)) checkOpacity(out, raw(outcome, "opacity"), stepsPath({k("outcome"), k("opacity")}));
    return Value::list(std::move(out));
}

// Looks at the last family alone, the final fallback of the list. A missing member or an empty
// font list gives no finding.
Value f_bp_font(const Value& block, std::string_view key) {
    List out;
    const Value member = f_pg_unwrap(raw(block, key));
    if (!isMap(member)) return Value::list();
    const List* fonts = payload(f_pg_unwrap(raw(member, "font")), "seq");
    if (!fonts || fonts->empty()) return Value::list();
    const std::string last = sym(fonts->back());
    if (last != "sans" && last != "serif" && last != "mono") {
        found(out, "font-generic", stepsPath({k(key), k("font")}), "ends in no generic family");
    }
    return Value::list(std::move(out));
}

Value f_bp_glyphs(const Value& block, const std::vector<std::string>& pieces, const std::vector<std::string>& sides) {
    List out;
    // Runs parallel to pieces: counts[i] is the number of glyph rows for pieces[i].
    std::vector<int> counts(pieces.size(), 0);
    const List rows = f_bp_rows(raw(block, "glyphs"));
    for (std::size_t j = 0; j < rows.size(); ++j) {
        const auto piece = std::find(pieces.begin(), pieces.end(), sym(raw(rows[j], "piece")));
        if (piece == pieces.end()) {
            found(out, "glyph-count", stepsPath({k("glyphs"), at(j)}), "is not a piece kind of the ruleset presented");
        } else {
            ++counts[static_cast<std::size_t>(piece - pieces.begin())];
        }
        for (const Value& entry : *payload(rows[j], "map")) {
            const Value* key = textKey(entry);
            // Columns other than piece must be named after a side. The loop below asks the
            // reverse, that no side lacks its column, so a misspelled side yields two findings for
            // the row.
            if (!key || key->asText() == "piece" || contains(sides, key->asText())) continue;
            found(out, "glyph-sides", stepsPath({k("glyphs"), at(j)}),
                  "a column that is not a side of the ruleset presented");
        }
        for (const std::string& side : sides) {
            if (has(rows[j], side)) continue;
            found(out, "glyph-sides", stepsPath({k("glyphs"), at(j)}),
                  "has no glyph for a side of the ruleset presented");
        }
    }
    // Judged after the last row, because a count is final only then. With pieces king and queen
    // and two king rows the counts are 2 and 0, which gives two findings.
    for (int count : counts) {
        if (count != 1) {
            found(out, "glyph-count", stepsPath({k("glyphs")}), "a piece kind does not have exactly one row");
        }
    }
    return Value::list(std::move(out));
}

Value f_bp_presented(const Value& block, const Value& context) {
    const Resolution r = f_bp_resolution(block, context);
    if (r.outcome == 1) {
        List out;
        found(out, "presents-unresolved", stepsPath({k("presents")}), r.message);
        return Value::list(std::move(out));
    }
    // Outcome 0 falls through to an empty list: a ruleset that cannot be found in the context is
    // not reported as an error.
    if (r.outcome == 2) return f_bp_glyphs(block, r.ruleset.pieces, r.ruleset.sides);
    return Value::list();
}

Value f_pg_board_presentation(const Value& block, const Value& context) {
    List out;
    append(out, f_bp_parity(block));
    append(out, f_bp_opacity(block));
    append(out, f_bp_font(block, "glyph-style"));
    append(out, f_bp_font(block, "coordinates"));
    append(out, f_bp_presented(block, context));
    return Value::list(std::move(out));
}

// Lists the codes that could be judged in this context, so that a silent check can be told from
// one that did not run. It must stay in step with f_bp_presented.
Value f_pg_board_presentation_decided_for(const Value& block, const Value& context) {
    const int outcome = f_bp_resolution(block, context).outcome;
    List out;
    // Relies on the numeric order of the outcomes: 1 and 2 both settle the reference, while only 2
    // supplies the pieces and sides the glyph codes need.
    if (outcome >= 1) out.push_back(Value::text("presents-unresolved"));
    if (outcome == 2) {
        out.push_back(Value::text("glyph-count"));
        out.push_back(Value::text("glyph-sides"));
    }
    for (const char* code : {"parity-missing", "opacity-range", "font-generic"}) out.push_back(Value::text(code));
    return Value::list(std::move(out));
}

}  // namespace programs::board_presentation
