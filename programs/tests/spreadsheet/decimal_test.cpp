/*
 * Checks exact decimal arithmetic on pairs of a mantissa m and a scale s, worth m / 10^s. One test
 * runs a table of worked cases with their expected text, and two more draw random operands and
 * compare the functions with GMP rationals. The rational side, valueOf and roundRational, shares
 * no arithmetic with the functions under test, so an error in either shows up as a mismatch. Draw
 * supplies the operands from fixed seeds, so a failing iteration comes back on the next run.
 */
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <regex>

#include "programs/spreadsheet/decimal.hpp"
#include "support/cases.hpp"
#include "support/nodes.hpp"

namespace programs::testing {
namespace {

using namespace programs::spreadsheet;

// The mantissa comes first and the scale counts fraction digits, so D(150, 2) is 1.50 and D(-7, 1)
// is -0.7.
Value D(long long m, long long s) { return L({num(m), num(s)}); }
const Value kEven = txt("half-even"), kUp = txt("half-up"), kDown = txt("down");

TEST(ExactDecimals, WorkedCases) {
    // The lambdas delay each call until the case runs, so a case can expect an error message as
    // well as a value. Rounding works on the magnitude: 25/10 is a tie that half-even takes to 2
    // and half-up to 3, and -25/10 mirrors them as -2 and -3. Modulo floors the quotient, so -7
    // mod 3 is -7 - 3 * (-3) = 2. Exact division and widening differ on a bad rounding word:
    // division rejects it, widening accepts it.
    runCases({
        {"1.50 and 1.5 compare equal", [] { return f_xd_cmp(D(150, 2), D(15, 1)); }, "0"},
        {"texts keep zeros", [] { return L({f_xd_text(D(150, 2)), f_xd_text(D(15, 1))}); }, R"(["1.50","1.5"])"},
        {"add", [] { return f_xd_add(D(1, 1), D(2, 3)); }, "[102,3]"},
        {"mul", [] { return f_xd_mul(D(1, 1), D(2, 3)); }, "[2,4]"},
        {"sub", [] { return f_xd_sub(D(1, 0), D(25, 1)); }, "[-15,1]"},
        {"align", [] { return f_xd_align(D(1, 1), D(2, 3)); }, "[100,2,3]"},
        {"round table half-even", [] { return L({f_xd_round(num(25), num(10), kEven), f_xd_round(num(-25), num(10), kEven),
                                                f_xd_round(num(26), num(10), kEven), f_xd_round(num(35), num(10), kEven)}); }, "[2,-2,3,4]"},
        {"round table half-up", [] { return L({f_xd_round(num(25), num(10), kUp), f_xd_round(num(-25), num(10), kUp),
                                              f_xd_round(num(26), num(10), kUp), f_xd_round(num(35), num(10), kUp)}); }, "[3,-3,3,4]"},
        {"round table down", [] { return L({f_xd_round(num(25), num(10), kDown), f_xd_round(num(-25), num(10), kDown),
                                           f_xd_round(num(26), num(10), kDown), f_xd_round(num(35), num(10), kDown)}); }, "[2,-2,2,3]"},
        {"round divisor zero", [] { return f_xd_round(num(1), num(0), kEven); }, "invalid argument: decimal divisor must be positive"},
        {"round unknown mode", [] { return f_xd_round(num(1), num(2), txt("up")); }, "invalid argument: unknown rounding mode"},
        {"widen ignores the word", [] { return f_xd_rescale(D(5, 1), num(2), txt("nothing")); }, "[50,2]"},
        {"narrow half-even", [] { return f_xd_rescale(D(125, 2), num(1), kEven); }, "[12,1]"},
        {"narrow half-up", [] { return f_xd_rescale(D(125, 2), num(1), kUp); }, "[13,1]"},
        {"narrow down", [] { return f_xd_rescale(D(125, 2), num(1), kDown); }, "[12,1]"},
        {"rescale negative", [] { return f_xd_rescale(D(125, 2), num(-1), kDown); }, "invalid argument: negative decimal scale"},
        {"narrow unknown word", [] { return f_xd_rescale(D(125, 2), num(1), txt("x")); }, "invalid argument: unknown rounding mode"},
        {"1/3", [] { return f_xd_div(D(1, 0), D(3, 0), num(2), kDown); }, "[33,2]"},
        {"2/3 half-up", [] { return f_xd_div(D(2, 0), D(3, 0), num(2), kUp); }, "[67,2]"},
        {"2/3 down", [] { return f_xd_div(D(2, 0), D(3, 0), num(2), kDown); }, "[66,2]"},
        {"-2/3 half-up", [] { return f_xd_div(D(-2, 0), D(3, 0), num(2), kUp); }, "[-67,2]"},
        {"6/-3", [] { return f_xd_div(D(6, 0), D(-3, 0), num(0), kEven); }, "[-2,0]"},
        {"divide by zero", [] { return f_xd_div(D(1, 0), D(0, 5), num(2), kEven); }, "invalid argument: division by zero"},
        {"divide to a negative scale", [] { return f_xd_div(D(1, 0), D(3, 0), num(-1), kEven); }, "invalid argument: negative decimal scale"},
        {"exact division still checks the mode", [] { return f_xd_div(D(4, 0), D(2, 0), num(0), txt("x")); }, "invalid argument: unknown rounding mode"},
        {"7 mod 3", [] { return f_xd_mod(D(7, 0), D(3, 0)); }, "[1,0]"},
        {"-7 mod 3", [] { return f_xd_mod(D(-7, 0), D(3, 0)); }, "[2,0]"},
        {"7 mod -3", [] { return f_xd_mod(D(7, 0), D(-3, 0)); }, "[-2,0]"},
        {"-7 mod -3", [] { return f_xd_mod(D(-7, 0), D(-3, 0)); }, "[-1,0]"},
        {"5.5 mod 2", [] { return f_xd_mod(D(55, 1), D(2, 0)); }, "[15,1]"},
        {"mod by zero", [] { return f_xd_mod(D(1, 0), D(0, 2)); }, "invalid argument: modulo by zero"},
        {"texts", [] { return L({f_xd_text(D(5, 3)), f_xd_text(D(-150, 2)), f_xd_text(D(0, 2)), f_xd_text(D(42, 0)),
                                 f_xd_text(D(-7, 1)), f_xd_text(D(0, 0)), f_xd_text(D(-5, 3))}); },
         R"(["0.005","-1.50","0.00","42","-0.7","0","-0.005"])"},
        {"pow", [] { return L({f_xd_pow(num(10), num(0)), f_xd_pow(num(0), num(0)), f_xd_pow(num(-2), num(5)), f_xd_pow(num(3), num(-1)),
                               f_xd_pow(num(10), num(20))}); }, "[1,1,-32,1,100000000000000000000n]"},
        {"join", [] { return f_xd_join(L({L({num(1)}), L({}), L({num(2), num(3)})})); }, "[1,2,3]"},
        {"join of a non-list", [] { return f_xd_join(L({L({num(1)}), num(2)})); }, "invalid argument: expected list"},
    });
}

// The oracle: values as rationals, rounding written from the definitions.
mpq_class valueOf(const mpz_class& m, long s) {
    mpz_class p;
    mpz_ui_pow_ui(p.get_mpz_t(), 10, static_cast<unsigned long>(s));
    mpq_class q(m, p);
    // GMP compares rationals for equality on reduced fractions, so 150/100 has to become 3/2
    // first.
    q.canonicalize();
    return q;
}

// Rounds the magnitude and puts the sign back at the end, which makes negative values mirror
// positive ones. For -5/2, whole is 2 and the fraction is exactly one half: half-even keeps 2
// because it is even, half-up moves to 3, and the results are -2 and -3. With "down" neither
// condition holds and the fraction is dropped.
mpz_class roundRational(const mpq_class& q, const std::string& mode) {
    const mpq_class magnitude = abs(q);
    mpz_class whole;
    mpz_fdiv_q(whole.get_mpz_t(), magnitude.get_num_mpz_t(), magnitude.get_den_mpz_t());
    const mpq_class fraction = magnitude - whole;
    const int half = cmp(fraction, mpq_class(1, 2));
    if (mode == "half-up" && half >= 0) ++whole;
    if (mode == "half-even" && (half > 0 || (half == 0 && mpz_odd_p(whole.get_mpz_t())))) ++whole;
    // The explicit mpz_class gives both arms one type, as -whole alone is a GMP expression
    // template.
    return sgn(q) < 0 ? mpz_class(-whole) : whole;
}

struct Draw {
    // Both generators are seeded with constants. Adding or reordering a draw changes the operands
    // of the iterations after it.
    std::mt19937_64 random{2038};
    gmp_randclass bits{gmp_randinit_default};
    Draw() { bits.seed(2038); }
    mpz_class mantissa() {
        mpz_class m;
        // Four kinds of operand are equally likely. The second has at most 63 bits, so it still
        // fits a signed 64-bit integer, while the third reaches 1299 bits, about 390 digits. The
        // last gives multiples of 5 from 0 to 50, where 25 with one digit dropped is an exact tie.
        switch (random() % 4) {
        case 0: m = static_cast<long>(random() % 20001); break;                 // small
        case 1: m = bits.get_z_bits(54 + random() % 10); break;                  // above 2^53
        case 2: m = bits.get_z_bits(300 + random() % 1000); break;               // hundreds of digits
        default: m = static_cast<long>(random() % 11) * 5; break;               // ties and zeros
        }
        return random() % 2 ? mpz_class(-m) : m;
    }
    long scale() { return static_cast<long>(random() % 41); }
    std::string mode() {
        static const char* modes[] = {"half-even", "half-up", "down"};
        return modes[random() % 3];
    }
};

Value decimal(const mpz_class& m, long s) { return L({Value::integer(m), num(s)}); }
mpz_class mantissaOf(const Value& d) { return d.items()[0].toMpz(); }
long scaleOf(const Value& d) { return static_cast<long>(d.items()[1].asSmall()); }

TEST(ExactDecimals, AgreeWithRationalsOnRandomOperands) {
    Draw draw;
    for (int i = 0; i < 3000; ++i) {
        // Declarators are initialised from left to right, so the order of the draws is fixed,
        // which it would not be for function arguments.
        const mpz_class ma = draw.mantissa(), mb = draw.mantissa();
        const long sa = draw.scale(), sb = draw.scale(), t = draw.scale();
        const std::string mode = draw.mode();
        const Value a = decimal(ma, sa), b = decimal(mb, sb);
        const mpq_class qa = valueOf(ma, sa), qb = valueOf(mb, sb);
        std::ostringstream trace;
        trace << ma << "e-" << sa << " " << mb << "e-" << sb << " t=" << t << " " << mode;
        SCOPED_TRACE(trace.str());

        const int c = cmp(qa, qb);
        // GMP's cmp promises just a sign, so it is reduced to -1, 0 or 1 before comparing.
        ASSERT_EQ(f_xd_cmp(a, b).asSmall(), (c > 0) - (c < 0));
        const Value sum = f_xd_add(a, b), difference = f_xd_sub(a, b), product = f_xd_mul(a, b);
        ASSERT_EQ(valueOf(mantissaOf(sum), scaleOf(sum)), qa + qb);
        // Scales need their own check, because 1.5 and 1.50 are the same rational.
        ASSERT_EQ(scaleOf(sum), std::max(sa, sb));
        ASSERT_EQ(valueOf(mantissaOf(difference), scaleOf(difference)), qa - qb);
        ASSERT_EQ(valueOf(mantissaOf(product), scaleOf(product)), qa * qb);
        ASSERT_EQ(scaleOf(product), sa + sb);

        mpz_class p;
        mpz_ui_pow_ui(p.get_mpz_t(), 10, static_cast<unsigned long>(t));
        const Value rescaled = f_xd_rescale(a, num(t), txt(mode));
        // Multiplying by 10^t counts the value in units of the last kept digit, so the rounded
        // integer is the expected mantissa: 1.25 at t = 1 is 12.5, giving 12 under half-even.
        ASSERT_EQ(mantissaOf(rescaled), roundRational(qa * p, mode));
        ASSERT_EQ(scaleOf(rescaled), t);

        if (sgn(mb) != 0) {
            const Value quotient = f_xd_div(a, b, num(t), txt(mode));
            ASSERT_EQ(mantissaOf(quotient), roundRational(qa / qb * p, mode));
            ASSERT_EQ(scaleOf(quotient), t);
            const Value remainder = f_xd_mod(a, b);
            const mpq_class ratio = qa / qb;
            mpz_class floor;
            mpz_fdiv_q(floor.get_mpz_t(), ratio.get_num_mpz_t(), ratio.get_den_mpz_t());
            // The remainder is defined through the floored quotient and so takes the divisor's
            // sign: for 7 and -3 the floor is -3 and the remainder 7 - 9 = -2.
            ASSERT_EQ(valueOf(mantissaOf(remainder), scaleOf(remainder)), qa - qb * floor);
            ASSERT_EQ(scaleOf(remainder), std::max(sa, sb));
        }

        // The text reads back as the same value, with exactly the scale's fraction digits.
        const std::string text(f_xd_text(a).asText());
        // Rules out extra leading zeros, a plus sign and a point without digits on both sides.
        static const std::regex form(R"(-?(0|[1-9][0-9]*)(\.[0-9]+)?)");
        ASSERT_TRUE(std::regex_match(text, form)) << text;
        const auto point = text.find('.');
        ASSERT_EQ(point == std::string::npos ? 0L : static_cast<long>(text.size() - point - 1), sa);
        std::string digits = text;
        if (point != std::string::npos) digits.erase(point, 1);
        // Without its point the text is the mantissa again, "-1.50" becoming -150. Base 10 is
        // given so that leading zeros, as in "0005", are not read as octal.
        ASSERT_EQ(valueOf(mpz_class(digits, 10), sa), qa);
        // Also rules out "-0.00", since a zero mantissa has sign 0.
        ASSERT_EQ(text[0] == '-', sgn(ma) < 0);
    }
}

TEST(ExactDecimals, RoundedQuotientAgreesWithRationals) {
    Draw draw;
    for (int i = 0; i < 3000; ++i) {
        const mpz_class n = draw.mantissa();
        mpz_class d = abs(draw.mantissa());
        // The divisor must be positive, so the sign is dropped above and a zero is replaced by a
        // value from 1 to 7.
        if (d == 0) d = 1 + static_cast<long>(draw.random() % 7);
        const std::string mode = draw.mode();
        ASSERT_EQ(f_xd_round(Value::integer(n), Value::integer(d), txt(mode)).toMpz(), roundRational(mpq_class(n, d), mode))
            << n << "/" << d << " " << mode;
    }
}

}  // namespace
}  // namespace programs::testing
