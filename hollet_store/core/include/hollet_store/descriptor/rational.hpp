#pragma once

#include "hollet_store/value/value.hpp"

#include <gmpxx.h>

namespace hollet {

/// An exact fraction; the denominator is always positive.
class Rational {
public:
    /// Throws InvalidDescriptorException "division by zero" for a zero denominator.
    Rational(mpz_class numerator, mpz_class denominator);
    /// Reduced by the greatest common divisor.
    static Rational normalized(const mpz_class& numerator, const mpz_class& denominator);
    /// The exact value of a VInt, VDecimal or VFloat.
    static Rational fromValue(const VValue& value);

    const mpz_class& numerator() const noexcept { return _numerator; }
    const mpz_class& denominator() const noexcept { return _denominator; }

    Rational operator+(const Rational& other) const;
    Rational operator-(const Rational& other) const;
    Rational operator*(const Rational& other) const;
    Rational operator-() const;
    /// this ÷ other; a zero divisor fails with "division by zero".
    Rational dividedBy(const Rational& other) const;
    int compareTo(const Rational& other) const;
    /// Numerator and denominator each rounded to the nearest binary64, then divided.
    double toDouble() const;

private:
    mpz_class _numerator;
    mpz_class _denominator;
};

/// Decimal exponents beyond this magnitude are refused as formula input.
inline constexpr long kMaxDecimalExponent = 100000;

/// The binary64 nearest to an integer, ties to even; infinite beyond the range.
double nearestDouble(const mpz_class& n);

} // namespace hollet
