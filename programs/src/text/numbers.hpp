#pragma once
// Number literals, exact float conversion and the float and decimal writers.
// Floats are converted exactly: by the library's correctly rounded decimal conversions where they
// answer, else through exact fractions of integers; never by hardware arithmetic on the values.

#include <gmpxx.h>

#include <cstdint>
#include <string>

#include "text/char_class.hpp"

namespace programs::text {

/// A float bit pattern: `width` bytes (2, 4 or 8; any other width reads as binary16) in `bits`.
struct FloatBits {
  int width = 8;
  uint64_t bits = 0;
  bool operator==(const FloatBits&) const = default;
};

/// Exact value of a bit pattern: (-1)^sign * numerator / denominator; denominator 0 when not finite.
struct FloatParts {
  int sign = 0;
  mpz_class numerator;
  mpz_class denominator;
};

enum class NumberKind { Int, Decimal, Float };

/// What reading a number literal gives.
struct NumberDetails {
  int64_t end = 0;
  NumberKind kind = NumberKind::Int;
  int sign = 0;
  mpz_class magnitude;  ///< all digits of the integer part and the fraction
  mpz_class exponent;   ///< exponent of the magnitude's last digit
  FloatBits floatNode;  ///< for kind Float: the literal at its narrowest exact width
};

/// Reads the number literal at `start` (an ASCII digit, or '-' and one).
NumberDetails f_tx_number(const Points& points, int64_t start);
/// The same into `out`, whose integers keep their storage.
void f_tx_number(const Points& points, int64_t start, NumberDetails& out);

/// numerator / denominator to the nearest integer, ties to even.
mpz_class f_tx_round(const mpz_class& a, const mpz_class& b);
/// 10^n for n >= 1, 1 otherwise.
mpz_class f_tx_pow(int64_t n);

/// The float of `width` nearest to (-1)^sign * a / b (a >= 0, b > 0).
FloatBits f_tx_ieee(int sign, const mpz_class& a, const mpz_class& b, int width);
/// The float of `width` nearest to (-1)^sign * magnitude * 10^exponent, rounded through binary64.
FloatBits f_tx_float_raw(int sign, const mpz_class& magnitude, const mpz_class& exponent, int width);
FloatParts f_tx_float_parts(FloatBits bits);
/// Whether a pattern is neither an infinity nor a NaN.
bool floatFinite(FloatBits bits);
/// The binary64 pattern of the same value as a finite pattern of width 2, 4 or 8.
FloatBits f_tx_widen(FloatBits bits);
/// A binary64 pattern at the narrowest width that holds its value exactly.
FloatBits f_tx_float_node(FloatBits bits64);
/// The same three through exact fractions only, where the ones above take the library's exact
/// decimal conversions when they can.
FloatBits floatRawExact(int sign, const mpz_class& magnitude, const mpz_class& exponent, int width);
FloatBits floatNodeExact(FloatBits bits64);
std::string floatTextExact(FloatBits bits);

/// Shortest decimal text of a pattern that reads back at its own width, without suffix.
std::string f_fx_float(FloatBits bits);
/// The text of the decimal mantissa * 10^exponent.
std::string f_fx_decimal(const mpz_class& exponent, const mpz_class& mantissa);

/// Name of a width ("f16", "f32", "f64") and the lower-case hexadecimal of a pattern.
const char* floatWidthName(int width);
std::string floatHex(FloatBits bits);
/// The canonical NaN and the infinities of a width.
FloatBits floatNaN(int width);
FloatBits floatInfinity(int sign, int width);

}  // namespace programs::text
