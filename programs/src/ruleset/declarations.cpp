/*
 * Checks the declarations of a ruleset block against one another: symbols, royal piece, board
 * names, rank columns, castling files, notation and named positions. Each check reads the block
 * anew through the f_rs readers, shares no state with the others and returns its own list of
 * findings, which is empty when nothing is wrong. f_rs_declarations also folds in the results of
 * f_rs_symbols and f_rs_letters, so a caller that runs those two as well would get their findings
 * twice. Members that are missing or have an unexpected shape are mostly passed over, and a check
 * speaks up where the contradiction itself can be shown.
 */
#include "programs/ruleset/declarations.hpp"

#include <algorithm>

#include "programs/prelude/prelude.hpp"
#include "programs/ruleset/engine.hpp"
#include "programs/runtime/node.hpp"
#include "programs/runtime/text_order.hpp"
#include "programs/spreadsheet/readers.hpp"

namespace programs::ruleset {

namespace {

using prelude::f_pg_block;
using prelude::f_pg_get;
using prelude::f_pg_k;
using prelude::f_pg_unwrap;

// One step of a finding's path. When index is true n holds a zero-based position and key is
// unused; otherwise key names a map member.
struct Step {
    bool index = false;
    std::string key;
    std::size_t n = 0;
};

Step key(std::string_view k) { return {false, std::string(k), 0}; }
Step at(std::size_t n) { return {true, {}, n}; }

void found(List& out, std::string_view code, std::initializer_list<Step> steps, std::string_view message) {
    List path;
    for (const Step& s : steps) {
        path.push_back(s.index ? Value::list({Value::text("index"), Value::integer(static_cast<Int>(s.n))})
                               : f_pg_k(s.key));
    }
    out.push_back(prelude::f_pg_found(Value::text(code), Value::list(std::move(path)), Value::text(message)));
}

std::string symbolOf(const Value& node) { return std::string(spreadsheet::f_su_sym(node).asText()); }

bool isMap(const Value& node) { return node::kindOf(node) == "map"; }
// Tests the shape as well as the kind, so f_rs_names can read the list in slot 1 directly
// afterwards.
bool isSeq(const Value& node) { return node::kindOf(node) == "seq" && node.items().size() >= 2 && node.items()[1].isList(); }

List rowsOf(const Value& block, std::string_view member) { return f_rs_rows(f_rs_raw(block, member)); }

bool contains(const std::vector<std::string>& texts, std::string_view t) {
    return std::find(texts.begin(), texts.end(), t) != texts.end();
}

// A side's own rank columns: text keys other than "side" and "forward" holding fitting integers.
std::vector<std::string> sideColumns(const Value& side) {
    std::vector<std::string> out;
    for (const Value& entry : prelude::mapEntries(side)) {
        if (!entry.isList() || entry.items().size() != 2) continue;
        const Value& k = entry.items()[0];
        if (node::kindOf(k) != "text" || !k.items()[1].isText()) continue;
        const std::string_view name = k.items()[1].asText();
        // A column whose value is no fitting integer is left out here, so a piece that refers to
        // it is reported by f_rs_ranks in addition to the column itself.
        if (name == "side" || name == "forward" || !f_rs_int_ok(entry.items()[1])) continue;
        out.emplace_back(name);
    }
    return out;
}

// The findings are copied out of a held list: a temporary's items would not outlive the loop.
void append(List& out, const Value& findings) {
    for (const Value& f : findings.items()) out.push_back(f);
}

std::size_t points(std::string_view text) { return text_order::codePointCount(text); }

}  // namespace

// The names are passed through f_rs_sort_texts, so findings about pieces follow that order and not
// the order in which the block lists them.
std::vector<std::string> f_rs_piece_names(const Value& block) {
    return f_rs_sort_texts(f_rs_keys(f_pg_block(f_pg_get(block, "pieces"))));
}

// Gives an absent node when pieces is not a map. Callers test the body with isMap or read members
// from it.
Value f_rs_piece_body(const Value& block, std::string_view name) {
    const Value pieces = f_pg_block(f_pg_get(block, "pieces"));
    if (!isMap(pieces)) return prelude::absentNode();
    return f_pg_block(f_rs_raw(pieces, name));
}

// Keeps the columns that all sides share, in the order of the first side. If one side has
// back-rank and pawn-rank and the other just back-rank, the result is back-rank. Without sides it
// is empty, and then a column named by a piece counts as unknown.
std::vector<std::string> f_rs_rank_columns(const List& sides) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < sides.size(); ++i) {
        const std::vector<std::string> own = sideColumns(sides[i]);
        if (i == 0) {
            out = own;
        } else {
            std::erase_if(out, [&](const std::string& c) { return !contains(own, c); });
        }
    }
    return out;
}

// The first piece in name order keeps the symbol and the later ones are reported, so three pieces
// with one symbol give two findings.
Value f_rs_symbols(const Value& block) {
    List out;
    std::vector<std::string> seen;
    for (const std::string& name : f_rs_piece_names(block)) {
        const std::string symbol = f_rs_upper(f_rs_str(f_rs_raw(f_rs_piece_body(block, name), "symbol")));
        // Skipped so that two pieces lacking a symbol are not taken for a repetition.
        if (symbol.empty()) continue;
        if (contains(seen, symbol)) {
            found(out, "symbol-repeated", {key("pieces"), key(name), key("symbol")}, "is also the symbol of another piece");
        } else {
            seen.push_back(symbol);
        }
    }
    return Value::list(std::move(out));
}

// Length is counted in code points, not bytes: an accented letter stored as one code point passes
// although UTF-8 needs two bytes for it. An empty text counts 0 and is not reported here.
Value f_rs_letters(const Value& block) {
    List out;
    for (const std::string& name : f_rs_piece_names(block)) {
        if (points(f_rs_str(f_rs_raw(f_rs_piece_body(block, name), "symbol"))) > 1) {
            found(out, "letter-too-long", {key("pieces"), key(name), key("symbol")},
                  "is more than one character, and a notation spells a piece with one");
        }
    }
    const List castling = rowsOf(block, "castling");
    for (std::size_t j = 0; j < castling.size(); ++j) {
        if (points(f_rs_str(f_rs_raw(castling[j], "fen"))) > 1) {
            found(out, "letter-too-long", {key("castling"), at(j), key("fen")},
                  "is more than one character, and a notation spells a right with one");
        }
    }
    return Value::list(std::move(out));
}

Value f_rs_declarations(const Value& block) {
    List out;
    // Positions need expected answers from at least one of the two members, so the finding
    // requires both to be empty. Its path is empty because it concerns the whole block.
    if (rowsOf(block, "perft").empty() && rowsOf(block, "moves").empty()) {
        found(out, "evidence-absent", {}, "carries neither :perft nor :moves, so its positions have no expected answers");
    }
    if (rowsOf(block, "sides").size() != 2) {
        found(out, "sides-not-two", {key("sides")}, "declares a number of sides other than two");
    }
    append(out, f_rs_symbols(block));
    append(out, f_rs_letters(block));
    const Value legality = f_pg_block(f_pg_get(block, "legality"));
    if (isMap(legality)) {
        // A name that matches no piece leads to a body that is not a map, which separates an
        // undeclared piece from a declared one that lacks the royal flag. Both cases share one
        // code and differ in the message.
        const Value body = f_rs_piece_body(block, symbolOf(f_rs_raw(legality, "royal")));
        if (!isMap(body)) {
            found(out, "royal-undeclared", {key("legality"), key("royal")}, "names a piece that is not declared");
        } else if (!f_rs_bool(f_rs_raw(body, "royal"))) {
            found(out, "royal-undeclared", {key("legality"), key("royal")},
                  "names a piece that does not declare :royal true");
        }
    }
    return Value::list(std::move(out));
}

Value f_rs_names(const Value& block) {
    List out;
    const Value board = f_pg_block(f_pg_get(block, "board"));
    if (!isMap(board)) return Value::list();
    // The same comparison runs for files and for ranks, pairing the member with the count and the
    // member with the names.
    for (const auto& [count, names] : {std::pair{"files", "file-names"}, std::pair{"ranks", "rank-names"}}) {
        const Value n = f_rs_raw(board, count);
        const Value seq = f_pg_unwrap(f_rs_raw(board, names));
        // Without a readable count and a real sequence there is nothing to compare, so the pair is
        // skipped without a finding.
        if (!f_rs_int_ok(n) || !isSeq(seq)) continue;
        if (static_cast<Int>(seq.items()[1].items().size()) != f_rs_intv(n)) {
            found(out, "names-length", {key("board"), key(names)},
                  "names a number of files or ranks other than the board declares");
        }
    }
    return Value::list(std::move(out));
}

// Works in three passes: columns named by pieces must exist on every side, columns of a side must
// hold integers, and castling needs a back rank.
Value f_rs_ranks(const Value& block) {
    List out;
    const List sides = rowsOf(block, "sides");
    const std::vector<std::string> columns = f_rs_rank_columns(sides);
    for (const std::string& name : f_rs_piece_names(block)) {
        const Value body = f_rs_piece_body(block, name);
        const List moves = f_rs_list(f_rs_raw(body, "moves"));
        for (std::size_t j = 0; j < moves.size(); ++j) {
            const Value rule = f_pg_unwrap(moves[j]);
            if (!isMap(rule)) continue;
            const std::string column = symbolOf(f_rs_raw(rule, "from-rank"));
            // An empty column means that the rule names no rank, which is allowed.
            if (!column.empty() && !contains(columns, column)) {
                found(out, "rank-unknown", {key("pieces"), key(name), key("moves"), at(j), key("from-rank")},
                      "names a rank column some side does not declare");
            }
        }
        const Value promotes = f_pg_unwrap(f_rs_raw(body, "promotes"));
        if (isMap(promotes)) {
            const std::string column = symbolOf(f_rs_raw(promotes, "on-rank"));
            if (!column.empty() && !contains(columns, column)) {
                found(out, "rank-unknown", {key("pieces"), key(name), key("promotes"), key("on-rank")},
                      "names a rank column some side does not declare");
            }
        }
    }
    for (std::size_t i = 0; i < sides.size(); ++i) {
        // This goes through all keys of the side, not the filtered ones of f_rs_rank_columns,
        // because the columns dropped there are the ones to report.
        for (const std::string& k : f_rs_sort_texts(f_rs_keys(sides[i]))) {
            if (k == "side" || k == "forward" || f_rs_int_ok(f_rs_raw(sides[i], k))) continue;
            found(out, "rank-column-not-integer", {key("sides"), at(i), key(k)}, "is not an integer rank index");
        }
    }
    // The back rank is demanded only when there are castling rows. A back-rank that is present but
    // not an integer gets this finding as well as the one above.
    if (!rowsOf(block, "castling").empty()) {
        for (std::size_t i = 0; i < sides.size(); ++i) {
            if (f_rs_int_ok(f_rs_raw(sides[i], "back-rank"))) continue;
            found(out, "back-rank-absent", {key("sides"), at(i)}, "declares no :back-rank, and the ruleset castles");
        }
    }
    return Value::list(std::move(out));
}

Value f_rs_castling(const Value& block) {
    List out;
    const std::vector<std::string> files =
        f_rs_texts(f_rs_raw(f_pg_block(f_pg_get(block, "board")), "file-names"));
    const List rows = rowsOf(block, "castling");
    for (std::size_t j = 0; j < rows.size(); ++j) {
        for (const char* member : {"king-from", "king-to", "rook-from", "rook-to"}) {
            const std::string name = f_rs_str(f_rs_raw(rows[j], member));
            // A single file that reads as empty is passed over, since this check is about names
            // that are given but unknown.
            if (!name.empty() && !contains(files, name)) {
                found(out, "castling-file-unknown", {key("castling"), at(j), key(member)},
                      "names a file the board does not declare");
            }
        }
        for (const char* member : {"must-be-empty", "must-be-unattacked"}) {
            // These two members hold lists of files, and an unknown name in them is reported once
            // per occurrence with the path of the member, not of the item.
            for (const std::string& name : f_rs_texts(f_rs_raw(rows[j], member))) {
                if (contains(files, name)) continue;
                found(out, "castling-file-unknown", {key("castling"), at(j), key(member)},
                      "names a file the board does not declare");
            }
        }
    }
    // A row needs its letter only if positions are written as fen, so the rows are gone through
    // again under that condition.
    if (symbolOf(f_rs_raw(f_pg_block(f_pg_get(block, "notation")), "positions")) == "fen") {
        for (std::size_t j = 0; j < rows.size(); ++j) {
            if (!f_rs_str(f_rs_raw(rows[j], "fen")).empty()) continue;
            found(out, "fen-letter-absent", {key("castling"), at(j)},
                  "has no :fen letter, and positions are written as :fen");
        }
    }
    return Value::list(std::move(out));
}

// Two separate checks: fen positions tie the uppercase side to the side that moves first, and
// algebraic transcripts need a declared piece that is written without a letter.
Value f_rs_notation(const Value& block) {
    List out;
    const Value notation = f_pg_block(f_pg_get(block, "notation"));
    if (symbolOf(f_rs_raw(notation, "positions")) == "fen") {
        const std::string upper = symbolOf(f_rs_raw(notation, "uppercase"));
        if (upper.empty()) {
            found(out, "uppercase-mismatch", {key("notation"), key("uppercase")},
                  "is absent, and positions are written as :fen");
        } else if (upper != symbolOf(f_rs_raw(block, "first-move"))) {
            found(out, "uppercase-mismatch", {key("notation"), key("uppercase")}, "is not the side that moves first");
        }
    }
    const std::string transcripts = symbolOf(f_rs_raw(notation, "transcripts"));
    // Standard algebraic also applies when no other symbol is given, but then something must call
    // for it: a transcripts member or at least one game. A block with games and no transcripts
    // member is checked; one with neither is not.
    const bool algebraic = (transcripts.empty() || transcripts == "standard-algebraic") &&
                           (prelude::f_pg_has(notation, "transcripts") || !rowsOf(block, "games").empty());
    if (algebraic) {
        const std::string unlettered = symbolOf(f_rs_raw(notation, "unlettered"));
        if (unlettered.empty()) {
            found(out, "unlettered-absent", {key("notation"), key("unlettered")},
                  "is absent, and the ruleset writes transcripts in standard algebraic");
        } else if (!prelude::f_pg_has(f_pg_block(f_pg_get(block, "pieces")), unlettered)) {
            found(out, "unlettered-absent", {key("notation"), key("unlettered")}, "names a piece that is not declared");
        }
    }
    return Value::list(std::move(out));
}

// A game without a from member depends on a position named initial.
Value f_rs_positions_named(const Value& block) {
    List out;
    for (const Value& row : rowsOf(block, "positions")) {
        // One such position settles the matter for all games, so they need not be looked at.
        if (f_rs_str(f_rs_raw(row, "name")) == "initial") return Value::list();
    }
    const List games = rowsOf(block, "games");
    for (std::size_t i = 0; i < games.size(); ++i) {
        if (!f_rs_str(f_rs_raw(games[i], "from")).empty()) continue;
        found(out, "position-unknown", {key("games"), at(i)}, "has no :from, and no position is named initial");
    }
    return Value::list(std::move(out));
}

}  // namespace programs::ruleset
