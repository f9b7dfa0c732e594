#pragma once

// Declaration checks of a ruleset block: its members agree with one another. They read the
// block (annotations stripped) directly and need no loaded ruleset.

#include <string>
#include <string_view>
#include <vector>

#include "programs/runtime/value.hpp"

namespace programs::ruleset {

/// The text keys of the block's `pieces`, in code point order.
std::vector<std::string> f_rs_piece_names(const Value& block);
/// The map under that name in `pieces` (stripped), else absent.
Value f_rs_piece_body(const Value& block, std::string_view name);
/// The rank columns every side row declares, in the first side's order.
std::vector<std::string> f_rs_rank_columns(const List& sides);

Value f_rs_symbols(const Value& block);
Value f_rs_letters(const Value& block);
/// Evidence, side count, symbols, letters and the royal piece.
Value f_rs_declarations(const Value& block);
Value f_rs_names(const Value& block);
Value f_rs_ranks(const Value& block);
Value f_rs_castling(const Value& block);
Value f_rs_notation(const Value& block);
Value f_rs_positions_named(const Value& block);

}  // namespace programs::ruleset
