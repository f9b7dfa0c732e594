#pragma once

// Head and integer writers shared by the encoder and the decoder's re-encoding.

#include <cstdint>
#include <vector>

#include <gmpxx.h>

#include "programs/runtime/value.hpp"

namespace programs::codec {

using Out = std::vector<std::uint8_t>;

// Writes the head of major type `major` with argument `n` at `at` (room for 9 bytes): its first
// byte, then the argument big-endian in 0, 1, 2, 4 or 8 bytes. Returns the bytes written.
inline std::size_t f_write_head(std::uint8_t* at, unsigned major, std::uint64_t n) noexcept {
    const std::uint8_t m = static_cast<std::uint8_t>(major << 5);
    if (n < 24) {
        at[0] = static_cast<std::uint8_t>(m | n);
        return 1;
    }
    const unsigned width = n < 256 ? 1 : n < 65536 ? 2 : n < 4294967296ULL ? 4 : 8;
    const std::uint8_t info = width == 1 ? 24 : width == 2 ? 25 : width == 4 ? 26 : 27;
    at[0] = static_cast<std::uint8_t>(m | info);
    for (unsigned i = 0; i < width; ++i) at[1 + i] = static_cast<std::uint8_t>(n >> (8 * (width - 1 - i)));
    return 1 + width;
}

inline void f_head(Out& out, unsigned major, std::uint64_t n) {
    std::uint8_t head[9];
    out.insert(out.end(), head, head + f_write_head(head, major, n));
}

// The bytes of a non-negative big integer, most significant first, without leading zeros.
std::vector<std::uint8_t> magnitudeBytes(const mpz_class& m);

}  // namespace programs::codec

namespace programs::encoder {

// f_encode into a caller's buffer (the decoder reserves the input's size for its re-encoding).
// `sorted`, when given, tells whether some map's entries went out in another order than its pairs.
void encodeInto(const Value& root, codec::Out& out, bool* sorted = nullptr);

// The encoder's back-to-front walk alone, which f_encode takes for trees whose lists were made
// after their children: appends f_encode's bytes to `out` and answers true, or, where f_encode
// refuses, leaves `out` as it was and answers false.
bool encodeBackToFront(const Value& root, codec::Out& out, bool* sorted = nullptr);

// f_encode(root, expected); `sorted` tells whether some map's entries went out in another order
// than its pairs (the tree is then not what decoding the bytes gives).
Value f_encode_noting_order(const Value& root, std::size_t expected, bool& sorted);

}  // namespace programs::encoder
