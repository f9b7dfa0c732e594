/*
 * Reads number nodes into [mantissa, exponent] lists and does exact decimal arithmetic on them,
 * with no floating point. numberWithin() is the entry: it turns an integer or a decimal fraction
 * into such a list and answers an empty list for anything else. The sign and comparison functions
 * expect a list that is not empty, so callers test for that first. Comparison rests on the digit
 * count and the power of ten, which keeps the scaling small even when the exponents are huge.
 */
#include "programs/graphics/numbers.hpp"

#include <gmp.h>

#include "programs/prelude/prelude.hpp"
#include "programs/runtime/errors.hpp"
#include "programs/runtime/node.hpp"
#include "programs/runtime/primitives.hpp"

namespace programs::graphics {

namespace {

// The value is allocated and never freed, so the references handed out stay valid until the
// program ends.
const Value& constant(const char* decimal) {
    // Each caller keeps its own function-local static, so each constant is parsed once.
    return *new Value(Value::integer(mpz_class(decimal)).pinned());
}

// The integer an int node spells, or null when the node is no int node.
const Value* intText(const Value& node) {
    if (node::kindOf(node) != "int" || node.items().size() < 2) return nullptr;
    return &node.items()[1];
}

bool negative(const Value& n) { return n.isSmall() ? n.asSmall() < 0 : sgn(r_int(n).asBig()) < 0; }

// Decimal digits of a non-negative integer.
std::int64_t digitsOf(const mpz_class& m) {
    std::size_t k = mpz_sizeinbase(m.get_mpz_t(), 10);  // exact or one too many
    if (k > 1) {
        // If the estimate for 999 is 4, low is 1000, and since 999 is less, the count drops to 3.
        mpz_class low;
        mpz_ui_pow_ui(low.get_mpz_t(), 10, k - 1);
        if (m < low) --k;
    }
    return static_cast<std::int64_t>(k);
}

std::int64_t digitsOfSmall(std::int64_t v) {
    std::int64_t count = 1;
    // Negating as unsigned gives the right magnitude even for the smallest 64-bit integer, whose
    // negative does not fit the signed type.
    for (std::uint64_t u = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v); u >= 10; u /= 10) {
        ++count;
    }
    return count;
}

}  // namespace

const Value& int64_max() {
    static const Value& v = constant("9223372036854775807");
    return v;
}
const Value& int64_min_magnitude() {
    static const Value& v = constant("9223372036854775808");
    return v;
}
const Value& saturated_whole() {
    static const Value& v = constant("4000000000000000000");
    return v;
}

// An integer gets the exponent 0. A decimal fraction is stored exponent first and is returned
// mantissa first, so 1.5, stored as [-1, 15], becomes [15, -1]. With a bound, an exponent beyond
// it on either side makes the result empty, while one equal to it is accepted.
Value numberWithin(const Value& node, std::optional<std::int64_t> exponentBound) {
    const Value bare = prelude::f_pg_unwrap(node);
    if (const Value* digits = intText(bare)) return Value::list({r_decimal(*digits), Value::integer(0)});
    if (node::kindOf(bare) != "tagged" || bare.items().size() < 3) return Value::list();
    const Value& tag = bare.items()[1];
    const Value& content = bare.items()[2];
    if (!tag.isText() || tag.asText() != "4" || node::kindOf(content) != "seq" || content.items().size() < 2 ||
        !content.items()[1].isList()) {
        return Value::list();
    }
    const List& items = content.items()[1].items();
    if (items.size() != 2) return Value::list();
    const Value* exponentText = intText(items[0]);
    const Value* mantissaText = intText(items[1]);
    if (!exponentText || !mantissaText) return Value::list();
    Value exponent = r_decimal(*exponentText);
    if (exponentBound) {
        const Value bound = Value::integer(*exponentBound);
        if (r_lt(bound, exponent).asBool() || r_lt(exponent, r_sub(Value::integer(0), bound)).asBool()) {
            return Value::list();
        }
    }
    return Value::list({r_decimal(*mantissaText), std::move(exponent)});
}

Value f_gr_number(const Value& node) { return numberWithin(node, std::nullopt); }

int f_gr_sign(const Value& number) {
    const Value m = r_get(number, Value::integer(0));
    if (m.isSmall()) return (m.asSmall() > 0) - (m.asSmall() < 0);
    return sgn(r_int(m).asBig());
}

Value f_gr_abs(const Value& n) { return negative(n) ? r_sub(Value::integer(0), n) : r_int(n); }

// A negative exponent gives 1, not a fraction. One too large for a small integer throws.
Value f_gr_pow10(const Value& n) {
    r_int(n);
    if (!n.isSmall()) {
        if (negative(n)) return Value::integer(1);
        throw ArgumentError("power of ten too large");
    }
    if (n.asSmall() <= 0) return Value::integer(1);
    mpz_class p;
    mpz_ui_pow_ui(p.get_mpz_t(), 10, static_cast<unsigned long>(n.asSmall()));
    return Value::integer(p);
}

// A minus sign counts as one place, so -12 gives 3. Pass the absolute value to count digits alone.
std::int64_t f_gr_digits(const Value& n) {
    r_int(n);
    if (n.isSmall()) return digitsOfSmall(n.asSmall()) + (n.asSmall() < 0 ? 1 : 0);
    const mpz_class& m = n.asBig();
    return digitsOf(abs(m)) + (sgn(m) < 0 ? 1 : 0);
}

int f_gr_cmp(const Value& a, const Value& b) {
    const int sa = f_gr_sign(a);
    const int sb = f_gr_sign(b);
    if (sa != sb) return sa < sb ? -1 : 1;
    if (sa == 0) return 0;
    const Value& ma = a.items()[0];
    const Value& mb = b.items()[0];
    const Value ea = r_int(r_get(a, Value::integer(1)));
    const Value eb = r_int(r_get(b, Value::integer(1)));
    Value pa = f_gr_abs(ma);
    Value pb = f_gr_abs(mb);
    const Value ka = r_add(Value::integer(f_gr_digits(pa)), ea);
    const Value kb = r_add(Value::integer(f_gr_digits(pb)), eb);
    int c;
    if (r_lt(ka, kb).asBool()) {
        c = -1;
    } else if (r_lt(kb, ka).asBool()) {
        c = 1;
    } else {
        // Equal magnitudes: the exponent difference is below the digit-count difference.
        if (!r_lt(ea, eb).asBool()) {
            pa = r_mul(pa, f_gr_pow10(r_sub(ea, eb)));
        } else {
            pb = r_mul(pb, f_gr_pow10(r_sub(eb, ea)));
        }
        c = r_lt(pa, pb).asBool() ? -1 : (r_lt(pb, pa).asBool() ? 1 : 0);
    }
    // The magnitudes were compared, so for two negative numbers the order is turned round.
    return c * sa;
}

bool f_gr_hex_digit(const Value& point) {
    r_int(point);
    if (!point.isSmall()) return false;
    const std::int64_t p = point.asSmall();
    return (p >= 48 && p <= 57) || (p >= 65 && p <= 70) || (p >= 97 && p <= 102);
}

}  // namespace programs::graphics
