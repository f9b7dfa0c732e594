/*
 * Does exact decimal arithmetic on big integers, where a number is its mantissa divided by ten to
 * the power of its scale, so {125, 2} is 1.25. Operands of different scales are brought to the
 * larger one before they are added or compared, and results keep their trailing zeros. Digits are
 * lost only in the rounding step, which division and narrowing share. The outer functions turn
 * program values into decimals, check them, call the arithmetic and pack the result as a list of
 * mantissa and scale. Bad arguments end in an ArgumentError.
 */
#include "programs/spreadsheet/decimal.hpp"

#include <array>

#include "programs/runtime/errors.hpp"
#include "programs/runtime/primitives.hpp"

namespace programs::spreadsheet {

namespace {

constexpr std::int64_t kPowerTable = 64;

// The table is built once, on the first call, and holds the powers of ten from 0 to 63.
const std::array<mpz_class, kPowerTable>& powers() {
    static const std::array<mpz_class, kPowerTable> table = [] {
        std::array<mpz_class, kPowerTable> t;
        t[0] = 1;
        for (std::size_t i = 1; i < t.size(); ++i) t[i] = t[i - 1] * 10;
        return t;
    }();
    return table;
}

[[noreturn]] void fail(const char* message) { throw ArgumentError(message); }

// Both mantissas at the larger scale.
void align(const Decimal& a, const Decimal& b, mpz_class& ma, mpz_class& mb, std::int64_t& s) {
    mpz_class scratch;
    s = a.scale < b.scale ? b.scale : a.scale;
    ma = a.scale == s ? a.mantissa : a.mantissa * pow10(s - a.scale, scratch);
    mb = b.scale == s ? b.mantissa : b.mantissa * pow10(s - b.scale, scratch);
}

std::int64_t scaleOf(const Value& v) {
    r_int(v);
    // A scale has to fit the small integer form; for a big one the sign only selects the message.
    if (!v.isSmall()) {
        if (sgn(v.asBig()) < 0) fail("negative decimal scale");
        fail("decimal scale out of range");
    }
    return v.asSmall();
}

// An unknown word does not fail here but becomes Rounding::Unknown, which round rejects when it is
// called.
Rounding modeOf(const Value& mode) { return roundingOf(r_text(mode).asText()); }

}  // namespace

Rounding roundingOf(std::string_view word) noexcept {
    if (word == "half-even") return Rounding::HalfEven;
    if (word == "half-up") return Rounding::HalfUp;
    if (word == "down") return Rounding::Down;
    return Rounding::Unknown;
}

// The result refers either to the shared table or to scratch. It must be used before scratch is
// changed or goes away, and one scratch cannot hold two large powers at once. A negative n is
// treated as 0.
const mpz_class& pow10(std::int64_t n, mpz_class& scratch) {
    if (n < kPowerTable) return powers()[static_cast<std::size_t>(n < 0 ? 0 : n)];
    mpz_ui_pow_ui(scratch.get_mpz_t(), 10, static_cast<unsigned long>(n));
    return scratch;
}

namespace xd {

int cmp(const Decimal& a, const Decimal& b) {
    int c;
    if (a.scale == b.scale) {
        c = ::cmp(a.mantissa, b.mantissa);
    } else {
        // Only the mantissa of the smaller scale is widened.
        mpz_class scratch, widened;
        if (a.scale < b.scale) {
            widened = a.mantissa * pow10(b.scale - a.scale, scratch);
            c = ::cmp(widened, b.mantissa);
        } else {
            widened = b.mantissa * pow10(a.scale - b.scale, scratch);
            c = ::cmp(a.mantissa, widened);
        }
    }
    // Only the sign of the library's comparison is defined, so it is reduced to -1, 0 or 1.
    return (c > 0) - (c < 0);
}

Decimal add(const Decimal& a, const Decimal& b) {
    Decimal r = a;
    addTo(r, b);
    return r;
}

Decimal sub(const Decimal& a, const Decimal& b) {
    if (a.scale == b.scale) return {a.mantissa - b.mantissa, a.scale};
    mpz_class scratch;
    // For 5 - 1.25 the mantissa 5 widens to 500, and 500 - 125 gives {375, 2}, which is 3.75.
    if (a.scale < b.scale) return {a.mantissa * pow10(b.scale - a.scale, scratch) - b.mantissa, b.scale};
    return {a.mantissa - b.mantissa * pow10(a.scale - b.scale, scratch), a.scale};
}

// The scales add up and nothing is trimmed: 1.5 * 0.2 is {30, 2}, or 0.30.
Decimal mul(const Decimal& a, const Decimal& b) { return {a.mantissa * b.mantissa, a.scale + b.scale}; }

void addTo(Decimal& sum, const Decimal& x) {
    if (sum.scale == x.scale) {
        sum.mantissa += x.mantissa;
        return;
    }
    mpz_class scratch;
    if (sum.scale < x.scale) {
        // The sum must be widened before x is added, since both mantissas have to count the same
        // unit.
        sum.mantissa *= pow10(x.scale - sum.scale, scratch);
        sum.scale = x.scale;
        sum.mantissa += x.mantissa;
    } else {
        sum.mantissa += x.mantissa * pow10(sum.scale - x.scale, scratch);
    }
}

void mulInto(Decimal& product, const Decimal& x) {
    product.mantissa *= x.mantissa;
    product.scale += x.scale;
}

mpz_class round(const mpz_class& n, const mpz_class& d, Rounding mode) {
    if (sgn(d) <= 0) fail("decimal divisor must be positive");
    // An unknown mode fails even when the division leaves no remainder.
    if (mode == Rounding::Unknown) fail("unknown rounding mode");
    mpz_class q, r;
    mpz_tdiv_qr(q.get_mpz_t(), r.get_mpz_t(), n.get_mpz_t(), d.get_mpz_t());
    // q and r carry n's sign; rounding works on the magnitudes.
    if (mode != Rounding::Down && sgn(r) != 0) {
        mpz_class twice = abs(r);
        twice *= 2;
        const int c = ::cmp(twice, d);
        // A tie always goes up in half-up, and in half-even only when q is odd. So 5/2 gives 3 or
        // 2, while 7/2 gives 4 in both.
        const bool up = c > 0 || (c == 0 && (mode == Rounding::HalfUp || mpz_odd_p(q.get_mpz_t())));
        if (up) {
            // The direction comes from n because q may be 0 and have no sign: -3/5 has q = 0 and
            // must become -1.
            if (sgn(n) < 0) {
                --q;
            } else {
                ++q;
            }
        }
    }
    return q;
}

Decimal rescale(const Decimal& x, std::int64_t scale, Rounding mode) {
    if (scale < 0) fail("negative decimal scale");
    mpz_class scratch;
    if (scale >= x.scale) return {x.mantissa * pow10(scale - x.scale, scratch), scale};
    // Narrowing 2.345 to scale 2 rounds 2345/10: half-even gives 2.34, half-up 2.35.
    return {round(x.mantissa, pow10(x.scale - scale, scratch), mode), scale};
}

Decimal div(const Decimal& a, const Decimal& b, std::int64_t scale, Rounding mode) {
    if (sgn(b.mantissa) == 0) fail("division by zero");
    if (scale < 0) fail("negative decimal scale");
    mpz_class scratch;
    // Both scales are moved into whole numbers, so only one rounding takes place. For 1/3 at scale
    // 2 this is 100/3, rounded to 33, or 0.33.
    mpz_class numerator = a.mantissa * pow10(b.scale + scale, scratch);
    mpz_class denominator = b.mantissa * pow10(a.scale, scratch);
    // round accepts only a positive divisor, so a negative sign moves to the numerator.
    if (sgn(denominator) < 0) {
        numerator = -numerator;
        denominator = -denominator;
    }
    return {round(numerator, denominator, mode), scale};
}

Decimal mod(const Decimal& a, const Decimal& b) {
    Decimal r;
    mpz_class ma, mb;
    align(a, b, ma, mb, r.scale);
    if (sgn(mb) == 0) fail("modulo by zero");
    const mpz_class divisor = abs(mb);
    // Works on magnitudes and then corrects the signs so that a nonzero result has the divisor's
    // sign: -7 mod 3 is 3 - 1 = 2, and 7 mod -3 is 1 - 3 = -2. A zero remainder is left alone, or
    // it would become the divisor itself.
    r.mantissa = abs(ma) % divisor;
    if (sgn(ma) < 0 && sgn(r.mantissa) != 0) r.mantissa = divisor - r.mantissa;
    if (sgn(mb) < 0 && sgn(r.mantissa) != 0) r.mantissa += mb;
    return r;
}

std::string text(const Decimal& x) {
    std::string digits = mpz_class(abs(x.mantissa)).get_str();
    const std::size_t scale = static_cast<std::size_t>(x.scale);
    // Pads with zeros so that one digit stands before the point: {-5, 2} goes from "5" to "005",
    // "0.05" and "-0.05".
    if (digits.size() <= scale) digits.insert(0, scale + 1 - digits.size(), '0');
    if (scale > 0) digits.insert(digits.size() - scale, 1, '.');
    if (sgn(x.mantissa) < 0) digits.insert(0, 1, '-');
    return digits;
}

}  // namespace xd

Decimal decimalOf(const Value& pair) {
    const Value m = r_int(r_get(pair, Value::integer(0)));
    const Value s = r_get(pair, Value::integer(1));
    return {m.toMpz(), scaleOf(s)};
}

Value decimalValue(const Decimal& d) { return Value::list({Value::integer(d.mantissa), Value::integer(d.scale)}); }

// Squares and multiplies over the exponent's binary digits: for 5 it multiplies b and then b^4. A
// zero or negative exponent gives 1.
Value f_xd_pow(const Value& base, const Value& exponent) {
    Value result = Value::integer(1);
    Value b = r_int(base);
    Value e = r_int(exponent);
    const Value zero = Value::integer(0), two = Value::integer(2), one = Value::integer(1);
    while (r_lt(zero, e).asBool()) {
        if (r_eq(r_mod(e, two), one).asBool()) result = r_mul(result, b);
        e = r_div(e, two);
        // The last squaring is skipped, as its large result would never be used.
        if (r_lt(zero, e).asBool()) b = r_mul(b, b);
    }
    return result;
}

Value f_xd_cmp(const Value& a, const Value& b) { return Value::integer(xd::cmp(decimalOf(a), decimalOf(b))); }

Value f_xd_align(const Value& a, const Value& b) {
    mpz_class ma, mb;
    std::int64_t s;
    align(decimalOf(a), decimalOf(b), ma, mb, s);
    return Value::list({Value::integer(ma), Value::integer(mb), Value::integer(s)});
}

Value f_xd_add(const Value& a, const Value& b) { return decimalValue(xd::add(decimalOf(a), decimalOf(b))); }
Value f_xd_sub(const Value& a, const Value& b) { return decimalValue(xd::sub(decimalOf(a), decimalOf(b))); }
Value f_xd_mul(const Value& a, const Value& b) { return decimalValue(xd::mul(decimalOf(a), decimalOf(b))); }

Value f_xd_div(const Value& a, const Value& b, const Value& scale, const Value& mode) {
    const Decimal x = decimalOf(a), y = decimalOf(b);
    // The order of these tests decides which message is given when several arguments are bad:
    // divisor, then scale, then mode.
    if (sgn(y.mantissa) == 0) fail("division by zero");
    r_int(scale);
    if (_negative(scale)) fail("negative decimal scale");
    return decimalValue(xd::div(x, y, scaleOf(scale), modeOf(mode)));
}

Value f_xd_mod(const Value& a, const Value& b) { return decimalValue(xd::mod(decimalOf(a), decimalOf(b))); }

Value f_xd_round(const Value& n, const Value& d, const Value& mode) {
    const mpz_class divisor = r_int(d).toMpz();
    if (sgn(divisor) <= 0) fail("decimal divisor must be positive");
    return Value::integer(xd::round(r_int(n).toMpz(), divisor, modeOf(mode)));
}

Value f_xd_rescale(const Value& x, const Value& scale, const Value& mode) {
    const Decimal d = decimalOf(x);
    r_int(scale);
    if (_negative(scale)) fail("negative decimal scale");
    const std::int64_t t = scaleOf(scale);
    // Widening never looks at the mode.
    return decimalValue(xd::rescale(d, t, t >= d.scale ? Rounding::Down : modeOf(mode)));
}

Value f_xd_text(const Value& x) { return Value::text(xd::text(decimalOf(x))); }

// Flattens one level only and keeps the order of the inner lists.
Value f_xd_join(const Value& lists) {
    Value out = Value::list();
    for (const Value& inner : r_list(lists).items()) r_extend(out, r_list(inner));
    return out;
}

}  // namespace programs::spreadsheet
