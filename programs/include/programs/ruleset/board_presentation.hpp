#pragma once

// The board-presentation program: how a game ruleset's board is drawn, and which glyph stands
// for each piece kind and side of the ruleset it presents. The presented ruleset is found in
// the context's documents and read by this program's own partial loader.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "programs/runtime/value.hpp"

namespace programs::board_presentation {

/// Piece names (stored order) and side names (row order) of a ruleset this loader accepts.
struct Presented {
    std::vector<std::string> pieces;
    std::vector<std::string> sides;
};

/// The outcome of resolving `presents`: not found (0), refused (1, message), loaded (2).
struct Resolution {
    int outcome = 0;
    std::string message;
    Presented ruleset;
};

struct Found {
    std::string declared;
    Value block;
};

/// The integer of a node (stripped) whose decimal text has at most 18 code points.
std::optional<std::int64_t> f_bp_int(const Value& node);
std::string f_bp_str(const Value& node);
List f_bp_rows(const Value& node);
std::vector<std::string> f_bp_names(const Value& node);
std::string f_bp_fold(std::string_view text);

bool f_bp_named(const Value& value, std::string_view identifier);
/// [status, vocabulary]: 0 no `conforms`, 1 a usable reference, 2 malformed.
std::pair<int, std::string> f_bp_declared(const Value& block);
std::optional<Found> f_bp_find(const Value& context, std::string_view identifier);
bool f_bp_loaded_moves(const Value& piece);
std::optional<Presented> f_bp_load(const Value& ruleset);
Resolution f_bp_resolution(const Value& block, const Value& context);

Value f_bp_parity(const Value& block);
Value f_bp_opacity(const Value& block);
Value f_bp_font(const Value& block, std::string_view key);
Value f_bp_glyphs(const Value& block, const std::vector<std::string>& pieces, const std::vector<std::string>& sides);
Value f_bp_presented(const Value& block, const Value& context);
/// True when [mantissa, exponent] is greater than 1, decided exactly.
bool f_bp_above_one(const Value& number);

Value f_pg_board_presentation(const Value& block, const Value& context);
Value f_pg_board_presentation_decided_for(const Value& block, const Value& context);

}  // namespace programs::board_presentation
