#include "ticks.hpp"

#include "programs/graphics/numbers.hpp"

namespace programs::graphics::ticks {

namespace {

long digits(const mpz_class& m) { return static_cast<long>(f_gr_digits(Value::integer(abs(m)))); }

mpz_class pow10(unsigned long n) {
    mpz_class p;
    mpz_ui_pow_ui(p.get_mpz_t(), 10, n);
    return p;
}

// floor(p x 10^c) for p >= 0, or huge.
TickCount floorOf(const mpz_class& p, const mpz_class& c) {
    TickCount t;
    t.grid = true;
    if (p == 0) return t;
    if (c >= 0) {
        if (c + digits(p) > kHugeDigits) {
            t.huge = true;
            return t;
        }
        t.count = p * pow10(c.get_ui());
        return t;
    }
    const mpz_class s = -c;
    if (s >= digits(p)) return t;  // p < 10^s
    t.count = p / pow10(s.get_ui());
    return t;
}

}  // namespace

TickCount countTicks(const Value& start, const Value& end, const Value& rate) {
    // (end - start) x rate = E' - S' with E' = [me mr, ee + er] and S' = [ms mr, es + er].
    const mpz_class mr = rate.items()[0].toMpz(), er = rate.items()[1].toMpz();
    struct Term {
        mpz_class m, e;
    };
    Term terms[2];
    int count = 0;
    const mpz_class me = end.items()[0].toMpz() * mr, ms = -(start.items()[0].toMpz() * mr);
    if (me != 0) terms[count++] = {me, end.items()[1].toMpz() + er};
    if (ms != 0) terms[count++] = {ms, start.items()[1].toMpz() + er};

    TickCount t;
    if (count == 0) {
        t = floorOf(0, 0);
    } else if (count == 1) {
        t = floorOf(terms[0].m, terms[0].e);  // the one term is non-negative, as end >= start
    } else {
        const bool firstHigh = terms[0].e >= terms[1].e;
        const Term& hi = firstHigh ? terms[0] : terms[1];
        const Term& lo = firstHigh ? terms[1] : terms[0];
        const mpz_class gap = hi.e - lo.e;
        if (gap <= digits(lo.m) + kAlignGuard) {
            t = floorOf(hi.m * pow10(gap.get_ui()) + lo.m, lo.e);
        } else {
            // |lo| < 10^(hi.e - kAlignGuard): it only says whether the sum lies just above or
            // just below hi, so hi.m > 0 here and lo's sign is a sticky tail.
            const bool below = lo.m < 0;
            if (hi.e >= 0) {
                t = floorOf(hi.m, hi.e);
                if (!t.huge && below) t.count -= 1;
            } else {
                t = floorOf(below ? mpz_class(hi.m - 1) : hi.m, hi.e);
            }
        }
    }
    if (!t.huge) t.count += 1;
    return t;
}

}  // namespace programs::graphics::ticks
