/*
 * Splits a float pattern into an integer times a power of two, then asks whether a narrower width
 * could hold that value.
 */
#include "codec/cbor_float.hpp"

namespace programs::codec {

bool f_float_fits(std::uint64_t s, std::int64_t e, int p, int t) noexcept {
    if (s == 0) return true;
    int zeros = __builtin_ctzll(s);
    s >>= zeros;
    e += zeros;
    int k = 64 - __builtin_clzll(s);
    // The lowest set bit may not lie below the least subnormal, 2^-24 for p = 11 and t = 15.
    return k <= p && e >= 2 - t - p && e + k - 1 <= t;
}

bool f_float_valid(const std::uint8_t* pattern, std::size_t width, bool shortest) noexcept {
    int fraction;
    std::uint64_t top;
    int bias;
    switch (width) {
    case 2: fraction = 10, top = 31, bias = 15; break;
    case 4: fraction = 23, top = 255, bias = 127; break;
    case 8: fraction = 52, top = 2047, bias = 1023; break;
    default: return false;
    }
    std::uint64_t a = 0;
    for (std::size_t i = 0; i < width; ++i) a = (a << 8) | pattern[i];
    std::uint64_t f = a & ((std::uint64_t{1} << fraction) - 1);
    std::uint64_t exponent = (a >> fraction) & top;
    if (exponent == top) {
        if (shortest && width != 2) return false;
        if (f == 0) return true;
        // The sign bit is still in a, so a negative NaN fails.
        return a == (top << fraction) + (std::uint64_t{1} << (fraction - 1));
    }
    if (width == 2 || !shortest) return true;
    std::uint64_t s;
    std::int64_t e;
    if (exponent > 0) {
        s = f + (std::uint64_t{1} << fraction);
        e = static_cast<std::int64_t>(exponent) - bias - fraction;
    } else {
        s = f;
        e = 1 - bias - fraction;
    }
    // Each half is also a single, so one test suffices for eight bytes; 1.5 in four bytes reduces
    // to 3 * 2^-1 and is refused.
    return width == 4 ? !f_float_fits(s, e, 11, 15) : !f_float_fits(s, e, 24, 127);
}

}  // namespace programs::codec
