// Exact grid and range tests of the graphics programs.

#include <gmpxx.h>

#include "programs/graphics/graphic.hpp"
#include "programs/graphics/numbers.hpp"
#include "programs/runtime/value.hpp"

namespace programs::graphics {

// Tests whether m * 10^e is a whole multiple of pm * 10^pe; the precision must be positive. For 3
// on a grid of 0.25, d is 2 and pm is 25, and the remainder goes 3, 30 % 25 = 5, 50 % 25 = 0, so
// it is on the grid.
bool f_gr_on_grid(const Value& number, const Value& precision) {
    const mpz_class m = number.items()[0].toMpz();
    if (m == 0) return true;
    const mpz_class e = number.items()[1].toMpz();
    const mpz_class pm = precision.items()[0].toMpz();
    const mpz_class pe = precision.items()[1].toMpz();
    const mpz_class d = e - pe;
    const mpz_class am = abs(m);
    if (d >= 0) {
        mpz_class r = am % pm;
        // Factors of pm other than 2 and 5 never divide out; 2s and 5s are used up within the bound.
        const mpz_class bound = 4 * f_gr_digits(Value::integer(pm)) + 4;
        const mpz_class steps = d < bound ? d : bound;
        for (unsigned long i = 0, n = steps.get_ui(); i < n && r != 0; ++i) r = (r * 10) % pm;
        return r == 0;
    }
    const mpz_class s = -d;
    // A nonzero m of at most s digits is below 10^s and cannot be its multiple. Leaving here also
    // keeps the power small.
    if (mpz_class(f_gr_digits(Value::integer(am))) <= s) return false;
    mpz_class scaled;
    mpz_ui_pow_ui(scaled.get_mpz_t(), 10, s.get_ui());  // s is below the digit count of |m|
    scaled *= pm;
    return am % scaled == 0;
}

// Exactly one is not above one: [10, -1] gives 10 > 10, which is false.
bool f_gr_above_one(const Value& number) {
    const mpz_class m = number.items()[0].toMpz();
    if (m <= 0) return false;
    const mpz_class e = number.items()[1].toMpz();
    if (e > 0) return true;
    if (e == 0) return m > 1;
    const mpz_class s = -e;
    if (mpz_class(f_gr_digits(Value::integer(m))) <= s) return false;
    mpz_class power;
    mpz_ui_pow_ui(power.get_mpz_t(), 10, s.get_ui());
    return m > power;
}

// Widths are in bytes. typedArray() refuses a tag whose width is 0.
TypedWidth f_gr_width(std::string_view tag) {
    if (tag.size() != 2) return {};
    if (tag == "64") return {1, false};
    if (tag == "65") return {2, false};
    if (tag == "66") return {4, false};
    if (tag == "67") return {8, false};
    if (tag == "72") return {1, true};
    if (tag == "73") return {2, true};
    if (tag == "74") return {4, true};
    if (tag == "75") return {8, true};
    return {};
}

}  // namespace programs::graphics
