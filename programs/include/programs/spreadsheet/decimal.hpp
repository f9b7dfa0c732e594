#pragma once

// Exact decimals of the spreadsheet calculator: mantissa x 10^-scale, scale never negative,
// not normalised. A typed kernel for the calculator, and the list form [mantissa, scale].

#include <cstdint>
#include <string>
#include <string_view>

#include <gmpxx.h>

#include "programs/runtime/value.hpp"

namespace programs::spreadsheet {

struct Decimal {
    mpz_class mantissa;
    std::int64_t scale = 0;
};

/// The three rounding modes; anything else is refused when a digit has to be dropped.
enum class Rounding : std::uint8_t { HalfEven, HalfUp, Down, Unknown };
Rounding roundingOf(std::string_view word) noexcept;

/// 10^n for n >= 0 (small powers come from a table built once).
const mpz_class& pow10(std::int64_t n, mpz_class& scratch);

namespace xd {
int cmp(const Decimal& a, const Decimal& b);
Decimal add(const Decimal& a, const Decimal& b);
Decimal sub(const Decimal& a, const Decimal& b);
Decimal mul(const Decimal& a, const Decimal& b);
/// In place: sum += x and product *= x, as add and mul give them.
void addTo(Decimal& sum, const Decimal& x);
void mulInto(Decimal& product, const Decimal& x);
/// "division by zero", "negative decimal scale", "unknown rounding mode".
Decimal div(const Decimal& a, const Decimal& b, std::int64_t scale, Rounding mode);
/// "modulo by zero".
Decimal mod(const Decimal& a, const Decimal& b);
/// "decimal divisor must be positive", "unknown rounding mode".
mpz_class round(const mpz_class& n, const mpz_class& d, Rounding mode);
/// "negative decimal scale", "unknown rounding mode".
Decimal rescale(const Decimal& x, std::int64_t scale, Rounding mode);
std::string text(const Decimal& x);
}  // namespace xd

/// A decimal from the list form (two program integers, the scale a machine integer).
Decimal decimalOf(const Value& pair);
/// The list form [mantissa, scale].
Value decimalValue(const Decimal& d);

// The list-form operations, as the calculator's decimal module names them.
Value f_xd_pow(const Value& base, const Value& exponent);
Value f_xd_cmp(const Value& a, const Value& b);
Value f_xd_align(const Value& a, const Value& b);
Value f_xd_add(const Value& a, const Value& b);
Value f_xd_sub(const Value& a, const Value& b);
Value f_xd_mul(const Value& a, const Value& b);
Value f_xd_div(const Value& a, const Value& b, const Value& scale, const Value& mode);
Value f_xd_mod(const Value& a, const Value& b);
Value f_xd_round(const Value& n, const Value& d, const Value& mode);
Value f_xd_rescale(const Value& x, const Value& scale, const Value& mode);
Value f_xd_text(const Value& x);
Value f_xd_join(const Value& lists);

}  // namespace programs::spreadsheet
