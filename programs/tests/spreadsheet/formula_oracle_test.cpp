/*
 * Compares whole spreadsheet calculations with an independent computation in GMP rationals.
 * Generator builds a random formula tree and, in the same recursion, works out the Exact result it
 * should have. The test then wraps the formula in a one-cell workbook, calculates it and compares
 * either the error word or both scale and value. The workbook's scale and rounding mode feed both
 * sides, so they must be set on the generator before formula() is called.
 */
#include <gtest/gtest.h>

#include <random>

#include "workbook.hpp"

namespace programs::testing {
namespace {

using namespace sheets;

// The oracle: each formula's value as a rational with its scale, or an error word, computed
// from the definitions of the operations with GMP rationals.
struct Exact {
    std::string error;  // "" for a number
    mpq_class value;
    // Compared separately from the value, since 2 and 2.00 are equal as rationals but not as
    // results.
    long scale = 0;
};

// n must not be negative, because the cast would turn it into a huge exponent.
mpz_class power10(long n) {
    mpz_class p;
    mpz_ui_pow_ui(p.get_mpz_t(), 10, static_cast<unsigned long>(n));
    return p;
}

// Works on the magnitude and restores the sign, so -12.5 becomes -12 under half-even and -13 under
// half-up; "down" just drops the fraction.
mpz_class rounded(const mpq_class& q, const std::string& mode) {
    const mpq_class magnitude = abs(q);
    mpz_class whole;
    mpz_fdiv_q(whole.get_mpz_t(), magnitude.get_num_mpz_t(), magnitude.get_den_mpz_t());
    const int half = cmp(mpq_class(magnitude - whole), mpq_class(1, 2));
    if (mode == "half-up" && half >= 0) ++whole;
    if (mode == "half-even" && (half > 0 || (half == 0 && mpz_odd_p(whole.get_mpz_t())))) ++whole;
    return sgn(q) < 0 ? mpz_class(-whole) : whole;
}

// Rounds in units of the last digit: 2/3 at scale 2 is 66.67 units, so 67/100. The scale is kept
// apart because reducing the fraction loses it, as when 100/100 becomes 1.
Exact atScale(const mpq_class& q, long scale, const std::string& mode) {
    mpq_class v(rounded(q * power10(scale), mode), power10(scale));
    v.canonicalize();
    return {"", v, scale};
}

Exact bounded(Exact e) {
    if (!e.error.empty()) return e;
    // The scale covers the value's fraction digits, so this product is whole and its numerator is
    // the mantissa. The sign is dropped below so that it does not count as a digit.
    const mpq_class m = e.value * power10(e.scale);
    if (e.scale > spreadsheet::kNumberDigitLimit || mpz_class(abs(m.get_num())).get_str().size() > static_cast<std::size_t>(spreadsheet::kNumberDigitLimit)) {
        return {"num", 0, 0};
    }
    return e;
}

struct Generator {
    std::mt19937_64 random{3838};
    gmp_randclass bits{gmp_randinit_default};
    // These two have no initial value and are read by formula(), so the caller assigns them first.
    long workbookScale;
    std::string mode;

    Generator() { bits.seed(3838); }
    int pick(int n) { return static_cast<int>(random() % static_cast<std::uint64_t>(n)); }
    std::string pickMode() {
        static const char* modes[] = {"half-even", "half-up", "down"};
        return modes[pick(3)];
    }

    // A literal decimal: small, above 2^53 or hundreds of digits; scales 0 to 40.
    std::pair<Value, Exact> literal() {
        mpz_class m;
        switch (pick(4)) {
        case 0: m = pick(2001) - 1000; break;
        case 1: m = bits.get_z_bits(54 + pick(10)); break;
        case 2: m = bits.get_z_bits(300 + pick(600)); break;
        default: m = pick(11) * 5; break;
        }
        if (pick(2)) m = -m;
        const long scale = pick(41);
        mpq_class v(m, power10(scale));
        v.canonicalize();
        // The formula stores the mantissa unreduced with a negated scale, while the oracle gets
        // the reduced value: mantissa 50 at scale 1 is written as 50 and -1, and its value is 5.
        return {lit(Tag("4", S({I(-scale), node::integer(m)}))), {"", v, scale}};
    }

    std::pair<Value, Exact> formula(int depth) {
        // The root has depth 0 and depth 4 is a literal at the latest, so a tree has at most five
        // levels.
        if (depth >= 4 || pick(4) == 0) return literal();
        switch (pick(9)) {
        case 0: case 1: {
            const bool add = pick(2);
            std::vector<Value> terms;
            // Starts from the result for no terms: 0 for add, 1 for multiply, both at scale 0.
            Exact acc{"", add ? 0 : 1, 0};
            for (int i = pick(4); i > 0; --i) {
                auto [f, e] = formula(depth + 1);
                terms.push_back(f);
                // The first error decides, but the remaining terms are still generated and stay in
                // the formula.
                if (!acc.error.empty()) continue;
                if (!e.error.empty()) {
                    acc = e;
                    continue;
                }
                acc = add ? Exact{"", acc.value + e.value, std::max(acc.scale, e.scale)} : Exact{"", acc.value * e.value, acc.scale + e.scale};
                // The bound applies after each term, so an oversized partial product is an error
                // even if the next factor is 0.
                acc = bounded(acc);
            }
            return {termsOf(add ? "add" : "multiply", terms), acc};
        }
        case 2: case 3: case 4: {
            static const char* ops[] = {"subtract", "divide", "modulo"};
            const char* op = ops[pick(3)];
            auto [fa, a] = formula(depth + 1);
            auto [fb, b] = formula(depth + 1);
            const Value f = binary(op, fa, fb);
            // The left operand's error comes first, and both operand errors come before the check
            // for a zero divisor.
            if (!a.error.empty()) return {f, a};
            if (!b.error.empty()) return {f, b};
            if (std::string(op) == "subtract") return {f, bounded({"", a.value - b.value, std::max(a.scale, b.scale)})};
            if (sgn(b.value) == 0) return {f, {"div-zero", 0, 0}};
            if (std::string(op) == "divide") return {f, bounded(atScale(a.value / b.value, workbookScale, mode))};
            const mpq_class ratio = a.value / b.value;
            mpz_class floor;
            mpz_fdiv_q(floor.get_mpz_t(), ratio.get_num_mpz_t(), ratio.get_den_mpz_t());
            return {f, bounded({"", a.value - b.value * floor, std::max(a.scale, b.scale)})};
        }
        case 5: {
            auto [fa, a] = formula(depth + 1);
            const bool negate = pick(2);
            const Value f = unary(negate ? "negate" : "absolute", fa);
            if (!a.error.empty()) return {f, a};
            // A change of sign adds no digits and no scale, so no bound is applied.
            return {f, {"", negate ? mpq_class(-a.value) : mpq_class(abs(a.value)), a.scale}};
        }
        case 6: {
            auto [fa, a] = formula(depth + 1);
            const long scale = pick(41);
            const std::string m = pickMode();
            const Value f = unary("round", fa, {{"scale", I(scale)}, {"rounding", Sym(m)}});
            if (!a.error.empty()) return {f, a};
            return {f, bounded(atScale(a.value, scale, m))};
        }
        default: {
            auto [fa, a] = formula(depth + 1);
            const long exponent = pick(7) - 3;
            const bool fraction = pick(5) == 0;
            // A whole exponent, written with or without a fraction digit, or a half.
            const bool written = pick(2);
            // An exponent of 2 is written as 2 or 2.0, or becomes 2.5 in the fraction case; -3
            // becomes -2.5.
            const Value fb = fraction ? litD(-1, exponent * 10 + 5) : (written ? litD(-1, exponent * 10) : litN(exponent));
            const Value f = binary("power", fa, fb);
            if (!a.error.empty()) return {f, a};
            // A fractional exponent is "num" whatever the base, even 0 or 1.
            if (fraction) return {f, {"num", 0, 0}};
            // Starting from 1 makes 0^0 equal to 1 with scale 0.
            mpq_class p = 1;
            for (long i = 0; i < std::labs(exponent); ++i) p *= a.value;
            if (exponent >= 0) return {f, bounded({"", p, a.scale * exponent})};
            if (sgn(p) == 0) return {f, {"div-zero", 0, 0}};
            // The power is built exactly and the reciprocal is rounded once, so no error builds up
            // between factors.
            return {f, bounded(atScale(1 / p, workbookScale, mode))};
        }
        }
    }
};

TEST(SpreadsheetFormulaOracle, RandomFormulasAgreeWithRationals) {
    Generator gen;
    for (int i = 0; i < 3000; ++i) {
        // Both settings are drawn before the formula, whose expected divisions and negative powers
        // depend on them.
        gen.workbookScale = gen.pick(41);
        gen.mode = gen.pickMode();
        auto [formula, expected] = gen.formula(0);
        const Value book = workbook({{"s", sheet(0, 0, {}, {{"out", cell(0, 0, N(), {{"formula", formula}})}})}},
                                    arithmetic(gen.workbookScale, gen.mode));
        const Value result = f_spreadsheet_calculate(book);
        const Value value = result.items()[2].items().at(0).items().at(1).items().at(0);
        const std::string kind(value.items()[0].asText());
        // Other kinds of value may carry no text, and the empty string then serves for the failure
        // message.
        const std::string payload = value.items()[1].isText() ? std::string(value.items()[1].asText()) : "";
        SCOPED_TRACE(show(formula));
        if (!expected.error.empty()) {
            ASSERT_EQ(kind, "error");
            ASSERT_EQ(payload, expected.error);
            continue;
        }
        ASSERT_EQ(kind, "number") << payload;
        const auto point = payload.find('.');
        const long scale = point == std::string::npos ? 0 : static_cast<long>(payload.size() - point - 1);
        std::string digits = payload;
        if (point != std::string::npos) digits.erase(point, 1);
        // With the point removed the digits are the mantissa, and the count of digits after the
        // point is the scale.
        mpq_class got(mpz_class(digits, 10), power10(scale));
        got.canonicalize();
        ASSERT_EQ(scale, expected.scale);
        ASSERT_EQ(got, expected.value);
    }
}

}  // namespace
}  // namespace programs::testing
