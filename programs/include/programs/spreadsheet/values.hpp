#pragma once

// Calculator values [kind, payload] and the calendar of the spreadsheet calculator.

#include <cstdint>
#include <string_view>

#include "programs/graphics/numbers.hpp"
#include "programs/runtime/value.hpp"

namespace programs::spreadsheet {

/// Largest exponent (either sign) of a stored decimal the calculator builds; beyond it a
/// stored value is of no admissible type.
inline constexpr std::int64_t kStoredExponentLimit = graphics::kDecimalExponentLimit;

Value f_ss_strip(const Value& node);
Value f_ss_get(const Value& node, std::string_view key);
Value f_ss_pairs(const Value& node);
Value f_ss_word(const Value& node);
Value f_ss_int(const Value& node);
bool f_ss_has(const Value& list, const Value& value);
Value f_ss_number(const Value& n);
Value f_ss_error(std::string_view word);
Value f_ss_value(const Value& node);
Value f_ss_vector(const Value& node);
Value f_ss_octets(const Value& hex);
bool f_ss_equal(const Value& x, const Value& y, bool exact);
Value f_ss_date(const Value& value);
Value f_ss_day(const Value& ymd);
Value f_ss_date_text(const Value& day);
Value f_ss_floor(const Value& p, const Value& a);
Value f_ss_pad(const Value& n, std::int64_t width);

}  // namespace programs::spreadsheet
