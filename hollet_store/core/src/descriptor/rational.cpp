#include "hollet_store/descriptor/rational.hpp"

#include "hollet_store/errors/errors.hpp"

#include <bit>
#include <cmath>

namespace hollet {

namespace {
[[noreturn]] void fail(const std::string& message) { throw InvalidDescriptorException(message); }

mpz_class powerOfTen(unsigned long exponent) {
    mpz_class p;
    mpz_ui_pow_ui(p.get_mpz_t(), 10, exponent);
    return p;
}
} // namespace

// The numerator carries the sign: 3/-4 is stored as -3/4. Nothing is reduced here, so callers pass
// lowest terms or go through normalized.
Rational::Rational(mpz_class numerator, mpz_class denominator)
    : _numerator(std::move(numerator)), _denominator(std::move(denominator)) {
    if (sgn(_denominator) == 0) fail("division by zero");
    if (sgn(_denominator) < 0) {
        _numerator = -_numerator;
        _denominator = -_denominator;
    }
}

Rational Rational::normalized(const mpz_class& numerator, const mpz_class& denominator) {
    if (sgn(denominator) == 0) fail("division by zero");
    mpz_class g;
    mpz_gcd(g.get_mpz_t(), numerator.get_mpz_t(), denominator.get_mpz_t());
    if (g == 0) g = 1;
    mpz_class n, d;
    mpz_tdiv_q(n.get_mpz_t(), numerator.get_mpz_t(), g.get_mpz_t());
    mpz_tdiv_q(d.get_mpz_t(), denominator.get_mpz_t(), g.get_mpz_t());
    return Rational(std::move(n), std::move(d));
}

Rational Rational::fromValue(const VValue& value) {
    if (const VInt* i = value.as<VInt>()) return Rational(i->value(), 1);
    if (const VDecimal* d = value.as<VDecimal>()) {
        const mpz_class& e = d->exponent();
        // Checked before get_si, which would silently truncate an exponent too big for a long, and
        // before a huge power of ten is built.
        if (abs(e) > kMaxDecimalExponent) fail("decimal exponent exceeds safe normalisation limit");
        const long exponent = e.get_si();
        if (exponent >= 0) return Rational(d->mantissa() * powerOfTen(static_cast<unsigned long>(exponent)), 1);
        return normalized(d->mantissa(), powerOfTen(static_cast<unsigned long>(-exponent)));
    }
    if (const VFloat* f = value.as<VFloat>()) {
        const double x = f->value();
        if (!std::isfinite(x)) fail("non-finite value cannot be an exact rational");
        const auto bits = std::bit_cast<std::uint64_t>(x);
        const auto biased = static_cast<long>((bits >> 52) & 0x7ff);
        const std::uint64_t fraction = bits & ((std::uint64_t(1) << 52) - 1);
        mpz_class m;
        // Normal doubles have an implied leading 1 bit; subnormals (biased exponent 0) do not. For
        // 0.5, biased is 1022, so the mantissa is 2^52 and the power -53: 2^52/2^53, reduced to
        // 1/2.
        const std::uint64_t mantissa = biased != 0 ? fraction | (std::uint64_t(1) << 52) : fraction;
        mpz_import(m.get_mpz_t(), 1, 1, sizeof mantissa, 0, 0, &mantissa);
        if (bits >> 63) m = -m;
        const long power = biased != 0 ? biased - 1075 : -1074;
        if (power >= 0) return Rational(mpz_class(m << static_cast<mp_bitcnt_t>(power)), 1);
        mpz_class denominator = mpz_class(1) << static_cast<mp_bitcnt_t>(-power);
        return normalized(m, denominator);
    }
    fail("numeric formula received " + std::string(value.typeName()));
}

Rational Rational::operator+(const Rational& o) const {
    return normalized(_numerator * o._denominator + o._numerator * _denominator, _denominator * o._denominator);
}

Rational Rational::operator-(const Rational& o) const {
    return normalized(_numerator * o._denominator - o._numerator * _denominator, _denominator * o._denominator);
}

Rational Rational::operator*(const Rational& o) const {
    return normalized(_numerator * o._numerator, _denominator * o._denominator);
}

Rational Rational::operator-() const { return Rational(-_numerator, _denominator); }

// A zero divisor becomes a zero denominator, which normalized rejects.
Rational Rational::dividedBy(const Rational& o) const {
    return normalized(_numerator * o._denominator, _denominator * o._numerator);
}

int Rational::compareTo(const Rational& o) const {
    const int c = cmp(_numerator * o._denominator, o._numerator * _denominator);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

double Rational::toDouble() const { return nearestDouble(_numerator) / nearestDouble(_denominator); }

// Keeps the top 53 bits and rounds by hand, as GMP's own conversion truncates. 2^53+1 is a tie
// with an even q and gives 2^53; 2^53+3 is a tie with an odd q and gives 2^53+4.
double nearestDouble(const mpz_class& n) {
    const std::size_t bits = mpz_sizeinbase(n.get_mpz_t(), 2);
    if (bits <= 53) return n.get_d(); // exact
    mpz_class magnitude = abs(n);
    const auto shift = static_cast<mp_bitcnt_t>(bits - 53);
    mpz_class q;
    mpz_tdiv_q_2exp(q.get_mpz_t(), magnitude.get_mpz_t(), shift);
    // Round by the dropped bits: above half up, exactly half to even.
    const bool halfBit = mpz_tstbit(magnitude.get_mpz_t(), shift - 1) != 0;
    const bool belowHalfNonZero = shift >= 2 && mpz_scan1(magnitude.get_mpz_t(), 0) < shift - 1;
    if (halfBit && (belowHalfNonZero || mpz_odd_p(q.get_mpz_t()))) ++q;
    // The cap keeps the shift within an int; a shift that large already overflows to infinity.
    const double result = std::ldexp(q.get_d(), static_cast<int>(std::min<mp_bitcnt_t>(shift, 4096)));
    return sgn(n) < 0 ? -result : result;
}

} // namespace hollet
