#pragma once

// Head and integer writers shared by the encoder and the decoder's re-encoding.

#include <cstdint>
#include <vector>

#include <gmpxx.h>

#include "programs/runtime/value.hpp"

namespace programs::codec {

using Out = std::vector<std::uint8_t>;

inline void f_head(Out& out, unsigned major, std::uint64_t n) {
    std::uint8_t m = static_cast<std::uint8_t>(major << 5);
    if (n < 24) {
        out.push_back(static_cast<std::uint8_t>(m | n));
    } else if (n < 256) {
        out.push_back(m | 24);
        out.push_back(static_cast<std::uint8_t>(n));
    } else if (n < 65536) {
        out.push_back(m | 25);
        out.push_back(static_cast<std::uint8_t>(n >> 8));
        out.push_back(static_cast<std::uint8_t>(n));
    } else if (n < 4294967296ULL) {
        out.push_back(m | 26);
        for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(n >> s));
    } else {
        out.push_back(m | 27);
        for (int s = 56; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(n >> s));
    }
}

// The bytes of a non-negative big integer, most significant first, without leading zeros.
std::vector<std::uint8_t> magnitudeBytes(const mpz_class& m);

}  // namespace programs::codec

namespace programs::encoder {

// f_encode into a caller's buffer (the decoder reserves the input's size for its re-encoding).
void encodeInto(const Value& root, codec::Out& out);

}  // namespace programs::encoder
