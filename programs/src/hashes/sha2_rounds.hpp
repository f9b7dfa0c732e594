#pragma once
// The SHA-512 compression: working words renamed per round rather than moved, and the schedule kept
// in a ring of 16 words, extended as the rounds reach it (a separately computed, vectorised schedule
// stalls the rounds on store forwarding). SHA-256 runs on the object store's engine.

#include <array>
#include <bit>
#include <cstdint>

#include "hashes/byte_order.hpp"

namespace programs::hashes::detail {

struct Sha512Traits {
    using Word = std::uint64_t;
    static constexpr int rounds = 80;
    static Word bigSigma0(Word x) { return std::rotr(x, 28) ^ std::rotr(x, 34) ^ std::rotr(x, 39); }
    static Word bigSigma1(Word x) { return std::rotr(x, 14) ^ std::rotr(x, 18) ^ std::rotr(x, 41); }
    static Word sigma0(Word x) { return std::rotr(x, 1) ^ std::rotr(x, 8) ^ (x >> 7); }
    static Word sigma1(Word x) { return std::rotr(x, 19) ^ std::rotr(x, 61) ^ (x >> 6); }
};

/// One compression: `w` holds the block's 16 message words and is used up as the schedule.
template <typename Traits>
inline void sha2Compress(std::array<typename Traits::Word, 8>& state, typename Traits::Word* w,
                         const typename Traits::Word* k) {
    using Word = typename Traits::Word;
    auto extend = [w](int t) {
        const Word x = w[(t - 15) & 15], y = w[(t - 2) & 15];
        w[t & 15] += Traits::sigma0(x) + w[(t - 7) & 15] + Traits::sigma1(y);
        return w[t & 15];
    };
    Word a = state[0], b = state[1], c = state[2], d = state[3];
    Word e = state[4], f = state[5], g = state[6], h = state[7];
#define OSKEL_SHA2_ROUND(a, b, c, d, e, f, g, h, t, x)                                          \
    do {                                                                                        \
        const Word t1 = h + Traits::bigSigma1(e) + (g ^ (e & (f ^ g))) + k[t] + (x);            \
        const Word t2 = Traits::bigSigma0(a) + ((a & b) | (c & (a | b)));                       \
        d += t1;                                                                                \
        h = t1 + t2;                                                                            \
    } while (0)
#define OSKEL_SHA2_EIGHT(W)                                              \
    do {                                                                 \
        OSKEL_SHA2_ROUND(a, b, c, d, e, f, g, h, t + 0, W(t + 0));       \
        OSKEL_SHA2_ROUND(h, a, b, c, d, e, f, g, t + 1, W(t + 1));       \
        OSKEL_SHA2_ROUND(g, h, a, b, c, d, e, f, t + 2, W(t + 2));       \
        OSKEL_SHA2_ROUND(f, g, h, a, b, c, d, e, t + 3, W(t + 3));       \
        OSKEL_SHA2_ROUND(e, f, g, h, a, b, c, d, t + 4, W(t + 4));       \
        OSKEL_SHA2_ROUND(d, e, f, g, h, a, b, c, t + 5, W(t + 5));       \
        OSKEL_SHA2_ROUND(c, d, e, f, g, h, a, b, t + 6, W(t + 6));       \
        OSKEL_SHA2_ROUND(b, c, d, e, f, g, h, a, t + 7, W(t + 7));       \
    } while (0)
#define OSKEL_SHA2_MESSAGE(t) w[t]
    for (int t = 0; t < 16; t += 8) OSKEL_SHA2_EIGHT(OSKEL_SHA2_MESSAGE);
    for (int t = 16; t < Traits::rounds; t += 8) OSKEL_SHA2_EIGHT(extend);
#undef OSKEL_SHA2_MESSAGE
#undef OSKEL_SHA2_EIGHT
#undef OSKEL_SHA2_ROUND
    addWorking(state, a, b, c, d, e, f, g, h);
}

}  // namespace programs::hashes::detail
