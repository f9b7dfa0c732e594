#pragma once

// Exact numbers of the graphics and motion programs: [mantissa, exponent] worth
// mantissa x 10^exponent, two program integers, never normalised, never floating point.

#include <cstdint>
#include <optional>

#include "programs/runtime/value.hpp"

namespace programs::graphics {

/// Largest decimal exponent for which a value is built in full (a power of ten, a decimal
/// text); beyond it documents are reported as holding an unsupported value.
inline constexpr std::int64_t kDecimalExponentLimit = 4096;

/// 2^63 - 1, parsed once.
const Value& int64_max();
/// 2^63, parsed once.
const Value& int64_min_magnitude();
/// 4 x 10^18, parsed once.
const Value& saturated_whole();

/// An int node reads as [n, 0], a decimal (tag 4 over [exponent, mantissa] int nodes) as
/// [mantissa, exponent]; anything else as []. Annotation layers are stripped first.
Value f_gr_number(const Value& node);
/// The same reader; a decimal whose exponent lies outside -bound..bound reads as [].
Value numberWithin(const Value& node, std::optional<std::int64_t> exponentBound);

/// -1, 0 or 1: the exact order of two non-empty exact numbers.
int f_gr_cmp(const Value& a, const Value& b);
/// -1, 0 or 1 by the sign of the mantissa.
int f_gr_sign(const Value& number);
/// The absolute value of a program integer.
Value f_gr_abs(const Value& n);
/// 10^n for n > 0, else 1.
Value f_gr_pow10(const Value& n);
/// Characters of the integer's decimal text (a minus sign counts).
std::int64_t f_gr_digits(const Value& n);
/// True for the code points of 0-9, A-F and a-f.
bool f_gr_hex_digit(const Value& point);

}  // namespace programs::graphics
