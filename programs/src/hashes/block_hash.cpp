/*
 * Hashes a byte message or one 32-bit word to 64 bits through three 32-bit state words. Both entry
 * points fill the state with a start value derived from the input's byte length, stir in the seed
 * if present, add the input and finish with final3. The arithmetic relies on unsigned wrap-around
 * modulo 2^32.
 */
#include "hashes/block_hash.hpp"

#include "hashes/byte_order.hpp"

#include <bit>

namespace programs::hashes::detail {

namespace {

// The sum is cut to 32 bits, so lengths 2^32 apart start alike.
constexpr std::uint32_t startValue(std::uint64_t length) {
    return static_cast<std::uint32_t>(0x9E3779B9u + length + 0x3BDC97u);
}

std::uint64_t result(const Lookup3State& state) { return std::uint64_t(state[1]) << 32 | state[2]; }

}  // namespace

// The bindings alias the by-value copy, leaving the caller's state alone. Statement order matters,
// since each step reads words the previous ones changed.
Lookup3State mix3(Lookup3State s) {
    auto& [a, b, c] = s;
    a -= c; a ^= std::rotl(c, 4);  c += b;
    b -= a; b ^= std::rotl(a, 6);  a += c;
    c -= b; c ^= std::rotl(b, 8);  b += a;
    a -= c; a ^= std::rotl(c, 16); c += b;
    b -= a; b ^= std::rotl(a, 19); a += c;
    c -= b; c ^= std::rotl(b, 4);  b += a;
    return s;
}

Lookup3State final3(Lookup3State s) {
    auto& [a, b, c] = s;
    c ^= b; c -= std::rotl(b, 14);
    a ^= c; a -= std::rotl(c, 11);
    b ^= a; b -= std::rotl(a, 25);
    c ^= b; c -= std::rotl(b, 16);
    a ^= c; a -= std::rotl(c, 4);
    b ^= a; b -= std::rotl(a, 14);
    c ^= b; c -= std::rotl(b, 24);
    return s;
}

// An absent seed skips the mixing too. Otherwise the high half goes to a and the low half to b:
// 0x0000000100000002 adds 1 and 2.
Lookup3State lookup3Seed(Lookup3State s, Lookup3Seed seed) {
    if (!seed.present) return s;
    s[0] += static_cast<std::uint32_t>(seed.low >> 32);
    s[1] += static_cast<std::uint32_t>(seed.low);
    return mix3(s);
}

std::uint64_t lookup3Bytes(std::span<const std::uint8_t> message, Lookup3Seed seed) {
    const std::size_t n = message.size();
    const std::uint32_t start = startValue(n);
    Lookup3State s = lookup3Seed({start, start, start}, seed);
    const std::uint8_t* x = message.data();
    std::size_t r = 0;
    // A 12-byte message is mixed here and leaves an empty tail; final3 still runs.
    for (; n - r >= 12; r += 12) {
        s[0] += loadLittle32(x + r);
        s[1] += loadLittle32(x + r + 4);
        s[2] += loadLittle32(x + r + 8);
        s = mix3(s);
    }
    // Tail bytes 8 to 10 go into c at shifts 8, 16 and 24; the low byte of c gets none.
    const std::size_t k = n - r;
    const std::uint8_t* t = x + r;
    auto& [a, b, c] = s;
    // The tests cumulate: with k = 5, t[4] goes into b and t[3] down to t[0] into a.
    if (k >= 11) c += std::uint32_t(t[10]) << 24;
    if (k >= 10) c += std::uint32_t(t[9]) << 16;
    if (k >= 9) c += std::uint32_t(t[8]) << 8;
    if (k >= 8) b += std::uint32_t(t[7]) << 24;
    if (k >= 7) b += std::uint32_t(t[6]) << 16;
    if (k >= 6) b += std::uint32_t(t[5]) << 8;
    if (k >= 5) b += t[4];
    if (k >= 4) a += std::uint32_t(t[3]) << 24;
    if (k >= 3) a += std::uint32_t(t[2]) << 16;
    if (k >= 2) a += std::uint32_t(t[1]) << 8;
    if (k >= 1) a += t[0];
    return result(final3(s));
}

// Matches lookup3Bytes over the value's four little-endian bytes, hence the length 4.
std::uint64_t lookup3Uint32(std::uint32_t value, Lookup3Seed seed) {
    const std::uint32_t start = startValue(4);
    Lookup3State s = lookup3Seed({start, start, start}, seed);
    s[0] += value;
    return result(final3(s));
}

}  // namespace programs::hashes::detail
