/*
 * Turns a parsed block of nodes, each a list headed by its kind, into the Ruleset that move
 * generation works on. The small readers answer a wrong shape with an empty or zero value, and the
 * larger ones turn such values into a refusal where the rules cannot do without them. f_rs_load
 * runs them in a fixed order, because castlings are resolved against file names read earlier and
 * the attack tables need the finished pieces. It returns either a complete Ruleset or nothing.
 */
#include <algorithm>
#include <charconv>

#include "programs/prelude/prelude.hpp"
#include "programs/ruleset/engine.hpp"
#include "programs/runtime/text_order.hpp"
#include "programs/spreadsheet/readers.hpp"

namespace programs::ruleset {

namespace {

using prelude::f_pg_unwrap;

// Anything but a list headed by text gives an empty view, which equals none of the kinds asked for
// here.
std::string_view kindOf(const Value& node) {
    if (!node.isList() || node.items().empty() || !node.items()[0].isText()) return {};
    return node.items()[0].asText();
}

// The size test guarantees a payload, so callers may read items()[1] once this holds.
bool isKind(const Value& node, std::string_view kind) { return kindOf(node) == kind && node.items().size() >= 2; }

// The text of a text node, or nothing.
const Value* textPayload(const Value& node) {
    if (!isKind(node, "text") || !node.items()[1].isText()) return nullptr;
    return &node.items()[1];
}

// The pointer leads into node, which must outlive its use; this is why f_rs_list and f_rs_rows
// hold the unwrapped node in a local first.
const List* payloadList(const Value& node, std::string_view kind) {
    if (!isKind(node, kind) || !node.items()[1].isList()) return nullptr;
    return &node.items()[1].items();
}

std::string symbolOf(const Value& node) { return std::string(spreadsheet::f_su_sym(node).asText()); }

// The member of a map node under a text key, stripped; absent otherwise.
Value member(const Value& node, std::string_view key) { return f_pg_unwrap(f_rs_raw(node, key)); }

bool isMap(const Value& node) { return payloadList(node, "map") != nullptr; }

}  // namespace

// The first entry with the key wins and entries that are not pairs are passed over. A node that is
// no map gives the same absent node as a missing key, so lookups can be chained without checks
// between them.
Value f_rs_raw(const Value& node, std::string_view key) {
    if (const List* entries = payloadList(node, "map")) {
        for (const Value& entry : *entries) {
            if (!entry.isList() || entry.items().size() != 2) continue;
            const Value* k = textPayload(entry.items()[0]);
            if (k && k->asText() == key) return entry.items()[1];
        }
    }
    return prelude::absentNode();
}

List f_rs_list(const Value& node) {
    const Value bare = f_pg_unwrap(node);
    if (const List* items = payloadList(bare, "seq")) return *items;
    return {};
}

// An empty result stands both for empty text and for a node that is not text, so callers that need
// a value test for empty. A tagged node is read through to its text only for the four tags listed.
std::string f_rs_str(const Value& node) {
    const Value bare = f_pg_unwrap(node);
    if (const Value* t = textPayload(bare)) return std::string(t->asText());
    if (isKind(bare, "tagged") && bare.items().size() == 3 && bare.items()[1].isText()) {
        const std::string_view tag = bare.items()[1].asText();
        if (tag == "70100" || tag == "70102" || tag == "70103" || tag == "70106") {
            if (const Value* t = textPayload(bare.items()[2])) return std::string(t->asText());
        }
    }
    return {};
}

List f_rs_rows(const Value& node) {
    List rows;
    const Value bare = f_pg_unwrap(node);
    const List* items = payloadList(bare, "seq");
    if (!items) return rows;
    for (const Value& item : *items) {
        Value row = f_pg_unwrap(item);
        // One item that is not a map discards the whole list, including the rows already
        // collected. Callers therefore see every row in its original position or none.
        if (!isMap(row)) return {};
        rows.push_back(std::move(row));
    }
    return rows;
}

bool f_rs_fits(std::string_view decimal) { return spreadsheet::f_su_fits(decimal); }

bool f_rs_int_ok(const Value& node) { return spreadsheet::f_su_is_int(node); }

// A node that is not an integer reads as 0, so a caller for which 0 is meaningful must ask
// f_rs_int_ok first, as readMove does for vectors. from_chars accepts a leading minus and leaves v
// at 0 when the digits overflow Int.
Int f_rs_intv(const Value& node) {
    if (!f_rs_int_ok(node)) return 0;
    const std::string_view digits = f_pg_unwrap(node).items()[1].asText();
    Int v = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), v);
    return v;
}

// Only a bool node holding true counts, so an absent flag reads as off.
bool f_rs_bool(const Value& node) {
    return isKind(node, "bool") && node.items()[1].isBool() && node.items()[1].asBool();
}

std::vector<std::string> f_rs_syms(const Value& node) {
    std::vector<std::string> out;
    for (const Value& item : f_rs_list(node)) out.push_back(symbolOf(item));
    return out;
}

// Repeated keys are all returned, although f_rs_raw finds only the first entry for a key.
std::vector<std::string> f_rs_keys(const Value& node) {
    std::vector<std::string> out;
    if (const List* entries = payloadList(node, "map")) {
        for (const Value& entry : *entries) {
            if (!entry.isList() || entry.items().size() != 2) continue;
            if (const Value* k = textPayload(entry.items()[0])) out.emplace_back(k->asText());
        }
    }
    return out;
}

std::vector<std::string> f_rs_texts(const Value& node) {
    std::vector<std::string> out;
    for (const Value& item : f_rs_list(node)) out.push_back(f_rs_str(item));
    return out;
}

// Sorts by code point and works on its own copy. The order decides the piece numbers in
// readPieces, and f_rs_insufficient uses it to compare holdings regardless of their order.
std::vector<std::string> f_rs_sort_texts(std::vector<std::string> texts) {
    std::stable_sort(texts.begin(), texts.end(),
                     [](const std::string& a, const std::string& b) { return text_order::compareCodePoints(a, b) < 0; });
    return texts;
}

// With the names a to h, "c" gives 2; a text that names no file gives -1.
Int f_rs_file_index(const std::vector<std::string>& names, std::string_view text) {
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == text) return static_cast<Int>(i);
    }
    return -1;
}

std::string f_rs_upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        // Only ASCII letters change, 'n' (110) becoming 'N' (78); bytes of other characters pass
        // through untouched.
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    }
    return out;
}

std::string f_rs_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    return out;
}

// Expects a letter already in upper case, as readPieces stores them. 0 means no such piece, which
// is unambiguous because real pieces start at index 1.
int f_rs_by_sym(const Ruleset& rs, std::string_view letter) {
    for (const Letter& entry : rs.letters) {
        if (entry.letter == letter) return entry.piece;
    }
    return 0;
}

int f_rs_piece_of(const Ruleset& rs, std::string_view name) {
    for (std::size_t i = 1; i < rs.pieces.size(); ++i) {
        if (rs.pieces[i].name == name) return static_cast<int>(i);
    }
    return 0;
}

// The -1 for a missing column can also be a value the block itself gave, so f_rs_has_rank is what
// tells the two apart.
Int f_rs_rank_of_side(const Side& side, std::string_view column) {
    for (std::size_t i = 0; i < side.rank_columns.size(); ++i) {
        if (side.rank_columns[i] == column) return side.rank_indexes[i];
    }
    return -1;
}

bool f_rs_has_rank(const Side& side, std::string_view column) {
    return std::find(side.rank_columns.begin(), side.rank_columns.end(), column) != side.rank_columns.end();
}

namespace {

// Pieces that share a vector share one entry, so f_rs_attacked walks that line once for all of
// them. If queen is piece 5 and rook piece 6, both riding (1,0), the table holds a single (1,0)
// entry with attackers {5, 6}.
void noteAttack(std::vector<AttackEntry>& entries, const Vector& v, int piece) {
    for (AttackEntry& e : entries) {
        if (e.x == v.first && e.y == v.second) {
            if (std::find(e.attackers.begin(), e.attackers.end(), piece) == e.attackers.end()) {
                e.attackers.push_back(piece);
            }
            return;
        }
    }
    entries.push_back({v.first, v.second, {piece}});
}

bool readSides(const Value& block, Ruleset& rs) {
    for (const Value& map : f_rs_rows(f_rs_raw(block, "sides"))) {
        Side side;
        side.forward = f_rs_intv(f_rs_raw(map, "forward"));
        if (side.forward != 1 && side.forward != -1) return false;
        for (const Value& entry : *payloadList(map, "map")) {
            if (!entry.isList() || entry.items().size() != 2) continue;
            const Value* k = textPayload(entry.items()[0]);
            // Every other integer entry of a side becomes a named rank column, such as
            // "back-rank", which move rules and promotions refer to by name; entries that are not
            // integers are left out.
            if (!k || k->asText() == "side" || k->asText() == "forward") continue;
            if (!f_rs_int_ok(entry.items()[1])) continue;
            side.rank_columns.emplace_back(k->asText());
            side.rank_indexes.push_back(f_rs_intv(entry.items()[1]));
        }
        side.name = symbolOf(f_rs_raw(map, "side"));
        rs.sides.push_back(std::move(side));
    }
    if (rs.sides.size() != 2) return false;
    const std::string first = symbolOf(f_rs_raw(block, "first-move"));
    // The side that moves first must end up at index 0, because the move code ties index 0 to
    // positive board contents and index 1 to negative ones. A first-move that is empty or names no
    // second side leaves the order as written.
    if (!first.empty() && rs.sides[1].name == first) std::swap(rs.sides[0], rs.sides[1]);
    return true;
}

// Refuses the rule on an unknown mode or may, on a coordinate that is no integer, or without
// vectors. Later code leans on this: mayOf treats whatever is left after three comparisons as
// capture-passing.
std::optional<MoveRule> readMove(const Value& item) {
    const Value map = f_pg_unwrap(item);
    if (!isMap(map)) return std::nullopt;
    MoveRule rule;
    rule.mode = symbolOf(f_rs_raw(map, "mode"));
    if (rule.mode != "ride" && rule.mode != "leap") return std::nullopt;
    rule.may = symbolOf(f_rs_raw(map, "may"));
    if (rule.may != "move-or-capture" && rule.may != "move-only" && rule.may != "capture-only" &&
        rule.may != "capture-passing") {
        return std::nullopt;
    }
    for (const Value& v : f_rs_rows(f_rs_raw(map, "vectors"))) {
        const Value x = f_rs_raw(v, "x");
        const Value y = f_rs_raw(v, "y");
        if (!f_rs_int_ok(x) || !f_rs_int_ok(y)) return std::nullopt;
        rule.vectors.emplace_back(f_rs_intv(x), f_rs_intv(y));
    }
    // Also reached when f_rs_rows gave up on the list because one of its items was not a map.
    if (rule.vectors.empty()) return std::nullopt;
    rule.from_rank = symbolOf(f_rs_raw(map, "from-rank"));
    rule.path_empty = f_rs_bool(f_rs_raw(map, "path-empty"));
    rule.sets_passing = f_rs_bool(f_rs_raw(map, "sets-passing"));
    return rule;
}

bool readPieces(const Value& block, Ruleset& rs) {
    // The placeholder at index 0 keeps 0 free to mean an empty square, an unknown letter or no
    // promotion.
    rs.pieces.push_back(Piece{});
    const Value pieces = prelude::f_pg_block(prelude::f_pg_get(block, "pieces"));
    // Sorting makes the piece numbers independent of the order in which the block lists its
    // pieces.
    for (const std::string& name : f_rs_sort_texts(f_rs_keys(pieces))) {
        const Value body = prelude::f_pg_block(f_rs_raw(pieces, name));
        if (!isMap(body)) return false;
        Piece piece;
        piece.name = name;
        piece.symbol = f_rs_str(f_rs_raw(body, "symbol"));
        if (piece.symbol.empty()) return false;
        const Value promotes = member(body, "promotes");
        if (isMap(promotes)) {
            piece.promotes_on = symbolOf(f_rs_raw(promotes, "on-rank"));
            piece.promotes_to = f_rs_syms(f_rs_raw(promotes, "to"));
            // Without a promotes map the piece simply never promotes, but a map that names no
            // kinds refuses the block.
            if (piece.promotes_to.empty()) return false;
        }
        for (const Value& item : f_rs_list(f_rs_raw(body, "moves"))) {
            std::optional<MoveRule> rule = readMove(item);
            if (!rule) return false;
            piece.moves.push_back(std::move(*rule));
        }
        const std::string letter = f_rs_upper(piece.symbol);
        // Letters must be unique without regard to ASCII case, so symbols "n" and "N" clash. A
        // piece key written twice is caught here too, since both passes read the same first body.
        if (f_rs_by_sym(rs, letter) != 0) return false;
        // The size before the push is the index that this piece is about to take.
        rs.letters.push_back({letter, static_cast<int>(rs.pieces.size())});
        piece.royal = f_rs_bool(f_rs_raw(body, "royal"));
        rs.pieces.push_back(std::move(piece));
    }
    return true;
}

std::vector<Int> fileList(const Ruleset& rs, const std::vector<std::string>& names) {
    std::vector<Int> out;
    for (const std::string& n : names) out.push_back(f_rs_file_index(rs.file_names, n));
    return out;
}

bool readCastlings(const Value& block, Ruleset& rs) {
    for (const Value& map : f_rs_rows(f_rs_raw(block, "castling"))) {
        Castling c;
        // files and keys run in parallel, so a change to one order needs the same change in the
        // other. All four files must be declared names.
        Int* files[] = {&c.king_from, &c.king_to, &c.rook_from, &c.rook_to};
        const char* keys[] = {"king-from", "king-to", "rook-from", "rook-to"};
        for (int i = 0; i < 4; ++i) {
            *files[i] = f_rs_file_index(rs.file_names, f_rs_str(f_rs_raw(map, keys[i])));
            if (*files[i] < 0) return false;
        }
        c.fen = f_rs_str(f_rs_raw(map, "fen"));
        if (c.fen.empty()) return false;
        c.right = symbolOf(f_rs_raw(map, "right"));
        // Unlike the four files above, an unknown name is kept as -1 in these lists, and the code
        // that walks them skips negative entries.
        c.must_be_empty = fileList(rs, f_rs_texts(f_rs_raw(map, "must-be-empty")));
        c.must_be_unattacked = fileList(rs, f_rs_texts(f_rs_raw(map, "must-be-unattacked")));
        c.san = f_rs_str(f_rs_raw(map, "san"));
        rs.castlings.push_back(std::move(c));
    }
    return true;
}

}  // namespace

std::optional<Ruleset> f_rs_load(const Value& block) {
    Ruleset rs;
    const Value board = prelude::f_pg_block(prelude::f_pg_get(block, "board"));
    if (!isMap(board)) return std::nullopt;
    rs.files = f_rs_intv(f_rs_raw(board, "files"));
    rs.ranks = f_rs_intv(f_rs_raw(board, "ranks"));
    if (rs.files <= 0 || rs.ranks <= 0) return std::nullopt;
    for (const Value& item : f_rs_list(f_rs_raw(board, "file-names"))) rs.file_names.push_back(f_rs_str(item));
    // One name for each file means that every file number from 0 to files - 1 is a valid index
    // into file_names.
    if (static_cast<Int>(rs.file_names.size()) != rs.files) return std::nullopt;
    for (const Value& item : f_rs_list(f_rs_raw(board, "rank-names"))) rs.rank_names.push_back(f_rs_str(item));
    if (static_cast<Int>(rs.rank_names.size()) != rs.ranks) return std::nullopt;
    if (!readSides(block, rs)) return std::nullopt;
    if (!readPieces(block, rs)) return std::nullopt;

    const Value legality = member(block, "legality");
    if (!isMap(legality)) return std::nullopt;
    const std::string royalName = symbolOf(f_rs_raw(legality, "royal"));
    for (std::size_t i = 1; i < rs.pieces.size(); ++i) {
        if (rs.pieces[i].name == royalName) rs.royal = static_cast<int>(i);
    }
    // The royal piece must both be named under legality and carry its own royal flag. Testing for
    // 0 first also covers a name that matched no piece.
    if (rs.royal == 0 || !rs.pieces[rs.royal].royal) return std::nullopt;

    const Value notation = member(block, "notation");
    if (isMap(notation)) rs.unlettered = symbolOf(f_rs_raw(notation, "unlettered"));
    if (!readCastlings(block, rs)) return std::nullopt;
    for (const Value& map : f_rs_rows(f_rs_raw(block, "insufficient-material"))) {
        rs.insufficient.push_back({f_rs_syms(f_rs_raw(map, "side-holds")), f_rs_syms(f_rs_raw(map, "other-holds"))});
    }
    if (f_rs_rows(f_rs_raw(block, "positions")).empty()) return std::nullopt;
    // Positions alone are not enough; there must also be at least one perft or moves row.
    if (f_rs_rows(f_rs_raw(block, "perft")).empty() && f_rs_rows(f_rs_raw(block, "moves")).empty()) {
        return std::nullopt;
    }
    for (std::size_t p = 1; p < rs.pieces.size(); ++p) {
        for (const MoveRule& rule : rs.pieces[p].moves) {
            // Only rules that can capture on the square they land on count as attacks, so
            // move-only and capture-passing rules stay out of the tables.
            if (rule.may != "move-or-capture" && rule.may != "capture-only") continue;
            for (const Vector& v : rule.vectors) {
                noteAttack(rule.mode == "ride" ? rs.ride_attacks : rs.leap_attacks, v, static_cast<int>(p));
            }
        }
    }
    return rs;
}

}  // namespace programs::ruleset
