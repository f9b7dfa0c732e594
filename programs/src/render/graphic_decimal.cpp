/*
 * Exact decimal arithmetic for drawing, where a Decimal stands for m times ten to the power e.
 * Sums, products and exact roots stay exact; f_gd_round6 and f_gd_root6 give whole millionths,
 * which f_gd_six prints.
 */
#include <string>

#include "programs/graphics/numbers.hpp"
#include "programs/render/graphic_draw.hpp"
#include "programs/runtime/errors.hpp"
#include "programs/runtime/node.hpp"

namespace programs::render::graphic_draw {

namespace {

mpz_class pow10(std::int64_t n) {
    mpz_class p = 1;
    if (n > 0) mpz_ui_pow_ui(p.get_mpz_t(), 10, static_cast<unsigned long>(n));
    return p;
}

// Decimal digits of |m|, 1 for zero.
std::int64_t digits(const mpz_class& m) {
    if (m == 0) return 1;
    mpz_class a = abs(m);
    std::size_t k = mpz_sizeinbase(a.get_mpz_t(), 10);
    // GMP may report one digit too many in base ten, so the count is checked against the power.
    if (k > 1 && a < pow10(static_cast<std::int64_t>(k) - 1)) --k;
    return static_cast<std::int64_t>(k);
}

}  // namespace

Decimal f_gd_add(const Decimal& a, const Decimal& b) {
    // The larger exponent is scaled down to the smaller, so no digit is lost.
    if (b.e >= a.e) return {a.m + b.m * pow10(b.e - a.e), a.e};
    return {a.m * pow10(a.e - b.e) + b.m, b.e};
}

Decimal f_gd_mul(const Decimal& a, const Decimal& b) { return {a.m * b.m, a.e + b.e}; }

// Rounds half to even: 25e-7 is 2.5 millionths and gives 2.
mpz_class f_gd_round6(const Decimal& d) {
    const std::int64_t r = d.e + 6;
    if (r >= 0) return d.m * pow10(r);
    const std::int64_t k = -r;
    const mpz_class a = abs(d.m);
    // Far below half a millionth; returning here avoids building a huge power.
    if (digits(a) + 1 < k) return 0;
    const mpz_class p = pow10(k);
    mpz_class q = a / p;
    const mpz_class s2 = 2 * (a % p);
    if (s2 > p || (s2 == p && mpz_odd_p(q.get_mpz_t()))) ++q;
    return sgn(d.m) < 0 ? mpz_class(-q) : q;
}

std::string f_gd_six(const mpz_class& micro) {
    if (micro == 0) return "0";
    const mpz_class a = abs(micro);
    std::string text = mpz_class(a / 1000000).get_str();
    const unsigned long frac = mpz_class(a % 1000000).get_ui();
    if (frac != 0) {
        std::string six = std::to_string(frac);
        // Restores leading zeros: 5000 millionths become 005000, then 0.005.
        six.insert(0, 6 - six.size(), '0');
        while (six.back() == '0') six.pop_back();
        text += "." + six;
    }
    return sgn(micro) < 0 ? "-" + text : text;
}

Value f_gd_node(const Decimal& d) {
    // Zero must leave first, as it divides by ten forever.
    if (d.m == 0) return node::integer("0");
    mpz_class m = d.m;
    std::int64_t e = d.e;
    while (mpz_divisible_ui_p(m.get_mpz_t(), 10)) {
        m /= 10;
        ++e;
    }
    if (e >= 0) return node::integer(mpz_class(m * pow10(e)));
    return node::tagged("4", node::seq({node::integer(mpz_class(e)), node::integer(m)}));
}

Decimal f_gd_num(const Value& n) {
    const Value read = graphics::f_gr_number(n);
    if (read.items().empty()) return {0, 0};
    const mpz_class m = read.items()[0].toMpz();
    const mpz_class e = read.items()[1].toMpz();
    // Bounds the powers of ten that later steps must build.
    if (abs(e) > kSceneExponentLimit || digits(m) > kSceneMantissaDigits) {
        throw ArgumentError(std::string(kNumberLimitMessage));
    }
    return {m, e.get_si()};
}

mpz_class f_gd_isqrt(const mpz_class& n) {
    if (n < 2) return n;
    // Starts at or above the root, so the Newton steps fall until they stop at its floor.
    mpz_class x = pow10((digits(n) + 1) / 2);
    for (;;) {
        mpz_class y = (x + n / x) / 2;
        if (!(y < x)) return x;
        x = y;
    }
}

bool f_gd_exact_root(const Decimal& d, Decimal& root) {
    if (d.m == 0) {
        root = {0, 0};
        return true;
    }
    mpz_class m = d.m;
    std::int64_t e = d.e;
    // Halving needs an even exponent: 40e-1 becomes 400e-2, whose root is 20e-1.
    if (e % 2 != 0) {
        m *= 10;
        e -= 1;
    }
    const mpz_class s = f_gd_isqrt(m);
    if (s * s != m) return false;
    root = {s, e / 2};
    return true;
}

mpz_class f_gd_root6(const Decimal& d) {
    Decimal root;
    if (f_gd_exact_root(d, root)) return f_gd_round6(root);
    const std::int64_t k = d.e + 12;
    // Four times the value yields twice the root, leaving a bit to round by: for 2, (2828427 + 1)
    // / 2 is 1414214.
    const mpz_class t = k >= 0 ? mpz_class(4 * d.m * pow10(k)) : mpz_class(4 * d.m / pow10(-k));
    return (f_gd_isqrt(t) + 1) / 2;
}

}  // namespace programs::render::graphic_draw
