#pragma once

// Spelling tests behind the rule keys `form` (date and time layouts) and `digits`/`places`
// (decimal digits of a number).

#include <cstddef>
#include <string_view>

#include "programs/runtime/value.hpp"

namespace programs::contract {

/// True when the text has the layout the form word ("month", "date", "local", "instant",
/// "time") names; only the layout is tested, never the ranges of its fields.
bool f_vv_form(const Value& text, std::string_view word);

/// Digit profile of a value node: [] when it is not a number (an int node, or a tag-4 decimal
/// fraction over two int nodes), else [integer digits, fraction digits].
Value f_vv_number(const Value& node);

/// Digits of a canonical decimal integer text: "0" counts 0, a sign never counts.
std::size_t f_vv_digit_count(std::string_view decimal);

}  // namespace programs::contract
