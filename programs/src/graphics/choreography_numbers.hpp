#pragma once

// The choreography's exact numbers: the bounded reader, the sum, the summable test and the
// row lookup by name.

#include <cstdint>
#include <string_view>

#include "programs/runtime/value.hpp"

namespace programs::graphics::choreography {

/// A decimal whose exponent lies outside +-this reads as no number.
inline constexpr std::int64_t kExponentBound = 1000000;
/// Two numbers are added only when their exponents are at most this far apart.
inline constexpr std::int64_t kSummableSpan = 4096;

/// f_gr_number with the exponent bound: [mantissa, exponent] or [].
Value f_ch_number(const Value& node);
/// The exact order of two numbers (the shared comparison).
int f_ch_cmp(const Value& a, const Value& b);
/// The exact sum, at the smaller exponent.
Value f_ch_add(const Value& a, const Value& b);
/// Whether the exponents differ by at most kSummableSpan.
bool f_ch_summable(const Value& a, const Value& b);
/// The index of the first row whose item 0 equals the key text, else -1.
std::int64_t f_ch_find(const Value& rows, std::string_view key);

}  // namespace programs::graphics::choreography
