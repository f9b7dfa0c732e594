#pragma once

// The rules engine of the ruleset program: a game's rules loaded from a ruleset block, move
// generation, applying moves, insufficient material, positions in FEN, standard algebraic
// notation, replay and move-tree counts. Records are typed structs over a flat int board.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "programs/runtime/value.hpp"

namespace programs::ruleset {

/// Most positions one move-tree count expands (computes the legal moves of); depth 6 from the
/// orthodox start position expands 5,072,213. Past it the count stops with a ProgramError.
inline constexpr std::uint64_t kPerftPositionLimit = 16'000'000;

/// Deepest line one move-tree count follows; past it the count stops with a ProgramError, so a
/// huge depth along an endless line holds no more than this many positions at once.
inline constexpr std::size_t kPerftDepthLimit = 1024;

using Int = std::int64_t;
using Vector = std::pair<Int, Int>;

struct Side {
    std::string name;
    Int forward = 1;
    std::vector<std::string> rank_columns;
    std::vector<Int> rank_indexes;
};

struct MoveRule {
    std::string mode;  // "ride" or "leap"
    std::string may;   // "move-or-capture", "move-only", "capture-only", "capture-passing"
    std::vector<Vector> vectors;
    std::string from_rank;
    bool path_empty = false;
    bool sets_passing = false;
};

struct Piece {
    std::string name;
    std::string symbol;
    bool royal = false;
    std::vector<MoveRule> moves;
    std::string promotes_on;
    std::vector<std::string> promotes_to;
};

struct Castling {
    std::string right;
    Int king_from = 0, king_to = 0, rook_from = 0, rook_to = 0;
    std::vector<Int> must_be_empty;       // -1 for a name the board does not declare
    std::vector<Int> must_be_unattacked;  // likewise
    std::string fen;
    std::string san;
    bool disabled = false;
};

struct MaterialRule {
    std::vector<std::string> side_holds;
    std::vector<std::string> other_holds;
};

struct AttackEntry {
    Int x = 0, y = 0;
    std::vector<int> attackers;
};

struct Letter {
    std::string letter;
    int piece = 0;
};

/// The loaded ruleset; pieces[0] is the placeholder, real pieces follow by name.
struct Ruleset {
    Int files = 0;
    Int ranks = 0;
    std::vector<std::string> file_names;
    std::vector<std::string> rank_names;
    std::vector<Side> sides;
    std::vector<Piece> pieces;
    std::vector<Castling> castlings;
    std::vector<MaterialRule> insufficient;
    int royal = 0;
    std::string unlettered;
    std::vector<AttackEntry> ride_attacks;
    std::vector<AttackEntry> leap_attacks;
    std::vector<Letter> letters;
};

/// A square's content: 0 empty, +i piece i of side 0, -i piece i of side 1.
struct Position {
    std::vector<int> board;
    int to_move = 0;
    std::vector<bool> rights;  // side s, castling k at s * castlings + k
    Int passing = -1;
    bool operator==(const Position&) const = default;
};

struct Move {
    Int from = -1, to = -1;
    int promotion = 0;
    Int capture = -1;
    Int castling = -1;
    Int passing = -1;
    bool operator==(const Move&) const = default;
};

// Readers shared by the module (annotation layers stripped where the name says so).
Value f_rs_raw(const Value& node, std::string_view key);
List f_rs_list(const Value& node);
std::string f_rs_str(const Value& node);
List f_rs_rows(const Value& node);
bool f_rs_fits(std::string_view decimal);
bool f_rs_int_ok(const Value& node);
Int f_rs_intv(const Value& node);
bool f_rs_bool(const Value& node);
std::vector<std::string> f_rs_syms(const Value& node);
std::vector<std::string> f_rs_keys(const Value& node);
std::vector<std::string> f_rs_texts(const Value& node);
std::vector<std::string> f_rs_sort_texts(std::vector<std::string> texts);
Int f_rs_file_index(const std::vector<std::string>& names, std::string_view text);
std::string f_rs_upper(std::string_view text);
std::string f_rs_lower(std::string_view text);
int f_rs_by_sym(const Ruleset& rs, std::string_view letter);
int f_rs_piece_of(const Ruleset& rs, std::string_view name);
Int f_rs_rank_of_side(const Side& side, std::string_view column);
bool f_rs_has_rank(const Side& side, std::string_view column);

/// The loaded ruleset of a block (annotations stripped), or nothing when it is refused.
std::optional<Ruleset> f_rs_load(const Value& block);

// Moves.
Int f_rs_step(const Ruleset& rs, Int square, Int dx, Int dy);
std::vector<Move> f_rs_pseudo(const Ruleset& rs, const Position& pos);
std::vector<Move> f_rs_legal(const Ruleset& rs, const Position& pos);
bool f_rs_attacked(const Ruleset& rs, const Position& pos, Int square, int side);
Int f_rs_royal_square(const Ruleset& rs, const Position& pos, int side);
Position f_rs_apply(const Ruleset& rs, const Position& pos, const Move& move);
bool f_rs_insufficient(const Ruleset& rs, const Position& pos);
/// Move sequences of that length (0 for a negative depth); ProgramError past `limit` expansions
/// or past `kPerftDepthLimit` in depth.
Value f_rs_perft(const Ruleset& rs, const Position& pos, Int depth, std::uint64_t limit = kPerftPositionLimit);

// Notation.
std::optional<Position> f_rs_read_fen(const Ruleset& rs, std::string_view text);
std::string f_rs_write_fen(const Ruleset& rs, const Position& pos);
Int f_rs_square_named(const Ruleset& rs, std::string_view text);
std::string f_rs_square_name(const Ruleset& rs, Int square);
/// The texts between runs of white space.
std::vector<std::string> f_rs_fields(std::string_view text);
std::optional<Move> f_rs_parse_san(const Ruleset& rs, const Position& pos, const std::vector<Move>& legal,
                                   std::string_view text);
std::optional<Position> f_rs_replay(const Ruleset& rs, const Position& pos, const std::vector<std::string>& texts);
std::string f_rs_move_name(const Ruleset& rs, const Move& move);

}  // namespace programs::ruleset
