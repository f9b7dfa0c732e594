/*
 * Checks exact decimal arithmetic on pairs of mantissa and exponent, where [314,-2] stands for
 * 3.14. The readers turn number nodes into such pairs, or into an empty list when a node is
 * refused; the comparison, sign and digit routines are then tested on values built directly.
 * Comparison is checked twice, by a table of edge cases and by seeded random pairs measured
 * against GMP rationals.
 */
#include <gtest/gtest.h>

#include <random>

#include "programs/graphics/numbers.hpp"
#include "support/cases.hpp"
#include "support/nodes.hpp"

namespace programs::testing {
namespace {

using namespace programs::graphics;

// Takes the mantissa as text so that it can exceed 64 bits; X("25", -1) is 2.5.
Value X(const char* mantissa, long long exponent) { return L({big(mantissa), num(exponent)}); }

// Dec takes the exponent first, while the pair that comes back has the mantissa first. Annotations
// around a whole number are looked through, but an annotated item inside the decimal makes it
// unreadable.
TEST(ExactNumbers, ReaderAcceptsIntsAndDecimalsOnly) {
    runCases({
        {"int", [] { return f_gr_number(I(42)); }, "[42,0]"},
        {"annotated int", [] { return f_gr_number(Layers(I(-7), 3)); }, "[-7,0]"},
        {"big int", [] { return f_gr_number(I("123456789012345678901234567890")); }, "[123456789012345678901234567890n,0]"},
        {"decimal", [] { return f_gr_number(Dec(-2, 314)); }, "[314,-2]"},
        {"annotated decimal", [] { return f_gr_number(Ann(Dec(3, 1))); }, "[1,3]"},
        {"decimal with three items", [] { return f_gr_number(Tag("4", S({I(1), I(2), I(3)}))); }, "[]"},
        {"decimal with float mantissa", [] { return f_gr_number(Tag("4", S({I(1), node::floating("f64", "3ff0000000000000")}))); }, "[]"},
        {"decimal with annotated items", [] { return f_gr_number(Tag("4", S({Ann(I(1)), I(2)}))); }, "[]"},
        {"decimal over a map", [] { return f_gr_number(Tag("4", TM({}))); }, "[]"},
        {"other tag", [] { return f_gr_number(Tag("5", S({I(1), I(2)}))); }, "[]"},
        {"text", [] { return f_gr_number(T("1")); }, "[]"},
        {"absent", [] { return f_gr_number(L({Txt("absent")})); }, "[]"},
        {"float", [] { return f_gr_number(node::floating("f64", "3ff0000000000000")); }, "[]"},
    });
}

// The bound is inclusive on both sides and applies to the exponent, not the value. An int reads
// with exponent 0, so it passes even a bound of 0, and std::nullopt lifts the limit.
TEST(ExactNumbers, BoundedReaderRefusesExponentsJustOutside) {
    runCases({
        {"at bound", [] { return numberWithin(Dec(1000000, 1), 1000000); }, "[1,1000000]"},
        {"past bound", [] { return numberWithin(Dec(1000001, 1), 1000000); }, "[]"},
        {"at negative bound", [] { return numberWithin(Dec(-1000000, 1), 1000000); }, "[1,-1000000]"},
        {"past negative bound", [] { return numberWithin(Dec(-1000001, 1), 1000000); }, "[]"},
        {"ints have no exponent", [] { return numberWithin(I(5), 0); }, "[5,0]"},
        {"unbounded", [] { return numberWithin(Dec("99999999999999999999", "1"), std::nullopt); }, "[1,99999999999999999999n]"},
    });
}

// Equal values may be written differently, such as 10e0 and 1e1. The rows with exponents of a
// thousand million need an answer that does not write out the power of ten.
TEST(ExactNumbers, ComparisonTable) {
    struct Row {
        Value a, b;
        int expected;
    };
    const std::vector<Row> rows = {
        {X("10", 0), X("1", 1), 0},           {X("1", 1), X("100", -1), 0},
        {X("0", 5), X("0", -3), 0},           {X("-1", 0), X("0", 9), -1},
        {X("-5", 0), X("-4", 0), -1},         {X("999", 0), X("1", 3), -1},
        {X("25", -1), X("24999", -4), 1},     {X("1", 1000000000), X("1", -1000000000), 1},
        {X("-1", 1000000000), X("-1", -1000000000), -1},
        {X("123456789012345678901234567890", -20), X("1234567890123456789012345678901", -21), -1},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(f_gr_cmp(r.a, r.b), r.expected) << show(r.a) << " " << show(r.b);
        // Swapping the operands must flip the sign, and a 0 must stay 0.
        EXPECT_EQ(f_gr_cmp(r.b, r.a), -r.expected) << show(r.b) << " " << show(r.a);
    }
}

// Gives m times 10^e as a fraction in lowest terms, so (25, -1) becomes 5/2. The exponents used
// here run from -43 to 40, so negating e cannot overflow.
mpq_class valueOf(const mpz_class& m, long e) {
    mpz_class p;
    mpz_ui_pow_ui(p.get_mpz_t(), 10, static_cast<unsigned long>(e < 0 ? -e : e));
    mpq_class q(m);
    if (e >= 0) return q * p;
    q /= p;
    q.canonicalize();
    return q;
}

TEST(ExactNumbers, ComparisonAgreesWithRationals) {
    std::mt19937_64 random(38);
    gmp_randclass bits(gmp_randinit_default);
    bits.seed(38);
    for (int i = 0; i < 4000; ++i) {
        auto draw = [&](mpz_class& m, long& e) {
            const int size = static_cast<int>(random() % 4);
            m = size == 0 ? mpz_class(static_cast<long>(random() % 2001) - 1000)
                          : mpz_class(bits.get_z_bits(size == 1 ? 60 : (size == 2 ? 200 : 900)));
            if (random() % 2) m = -m;
            e = static_cast<long>(random() % 81) - 40;
        };
        mpz_class ma, mb;
        long ea, eb;
        draw(ma, ea);
        // About a third of the pairs are equal by construction, since independent draws would
        // rarely tie: 7e2 is paired with 7000e-1.
        if (random() % 3 == 0) {
            // Same value written another way.
            mb = ma * 1000;
            eb = ea - 3;
        } else {
            draw(mb, eb);
        }
        const int expected = cmp(valueOf(ma, ea), valueOf(mb, eb));
        const int got = f_gr_cmp(L({Value::integer(ma), num(ea)}), L({Value::integer(mb), num(eb)}));
        // GMP promises only the sign of cmp, so it is reduced to -1, 0 or 1 before the comparison.
        ASSERT_EQ(got, (expected > 0) - (expected < 0)) << ma << "e" << ea << " vs " << mb << "e" << eb;
    }
}

// The digit count includes a minus sign, so -12345 gives 6 and -10^300 gives 302. A negative power
// yields 1, the same as power 0.
TEST(ExactNumbers, IntegerRoutines) {
    EXPECT_EQ(show(f_gr_pow10(num(0))), "1");
    EXPECT_EQ(show(f_gr_pow10(num(-3))), "1");
    EXPECT_EQ(show(f_gr_pow10(num(3))), "1000");
    mpz_class p;
    mpz_ui_pow_ui(p.get_mpz_t(), 10, 300);
    EXPECT_EQ(f_gr_pow10(num(300)).toMpz(), p);
    EXPECT_EQ(f_gr_digits(num(0)), 1);
    EXPECT_EQ(f_gr_digits(num(12345)), 5);
    EXPECT_EQ(f_gr_digits(num(-12345)), 6);
    EXPECT_EQ(f_gr_digits(num(9999999999)), 10);
    EXPECT_EQ(f_gr_digits(Value::integer(p)), 301);
    EXPECT_EQ(f_gr_digits(Value::integer(p - 1)), 300);
    EXPECT_EQ(f_gr_digits(Value::integer(-p)), 302);
    EXPECT_EQ(show(f_gr_abs(num(-5))), "5");
    EXPECT_EQ(show(f_gr_abs(big("-90071992547409910"))), "90071992547409910n");
    EXPECT_EQ(f_gr_sign(X("-3", 4)), -1);
    EXPECT_EQ(f_gr_sign(X("0", -4)), 0);
    EXPECT_EQ(f_gr_sign(X("123456789012345678901234567890", 0)), 1);
    EXPECT_EQ(errorOf([] { f_gr_abs(txt("1")); }), "invalid argument: expected integer");
}

TEST(ExactNumbers, HexDigitsAndConstants) {
    for (int p = 0; p < 200; ++p) {
        const bool expected = (p >= '0' && p <= '9') || (p >= 'A' && p <= 'F') || (p >= 'a' && p <= 'f');
        EXPECT_EQ(f_gr_hex_digit(num(p)), expected) << p;
    }
    EXPECT_FALSE(f_gr_hex_digit(num(0x10FFFF)));
    EXPECT_EQ(show(int64_max()), "9223372036854775807n");
    EXPECT_EQ(show(int64_min_magnitude()), "9223372036854775808n");
    EXPECT_EQ(show(saturated_whole()), "4000000000000000000n");
    // Equal addresses show that repeated calls return a reference to one object.
    EXPECT_EQ(&int64_max(), &int64_max());
}

}  // namespace
}  // namespace programs::testing
