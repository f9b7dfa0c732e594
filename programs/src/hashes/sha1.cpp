// SHA-1 compression over 64-byte blocks.

#include "hashes/byte_order.hpp"
#include "hashes/digest.hpp"

#include <bit>

namespace programs::hashes::detail {

// Folds whole 64-byte blocks into a five-word SHA-1 state, with no padding or length handling. The
// step macros rename the working words instead of moving them, and they rely on the names a to e,
// t and w in the function that expands them. The message schedule lives in 16 words that are
// overwritten as the 80 steps advance, so steps must run in order.
#define OSKEL_SHA1_CHOOSE(b, c, d) ((b & c) | (~b & d))
#define OSKEL_SHA1_PARITY(b, c, d) (b ^ c ^ d)
#define OSKEL_SHA1_MAJORITY(b, c, d) ((b & c) | (b & d) | (c & d))
#define OSKEL_SHA1_STEP(a, b, c, d, e, F, k, t)        \
    do {                                               \
        e += std::rotl(a, 5) + F(b, c, d) + k + word(w, t); \
        b = std::rotl(b, 30);                          \
    } while (0)
// After five steps each name is back in its own role, so a loop can repeat this text with t raised
// by 5.
#define OSKEL_SHA1_FIVE(F, k)                          \
    do {                                               \
        OSKEL_SHA1_STEP(a, b, c, d, e, F, k, t);       \
        OSKEL_SHA1_STEP(e, a, b, c, d, F, k, t + 1);   \
        OSKEL_SHA1_STEP(d, e, a, b, c, F, k, t + 2);   \
        OSKEL_SHA1_STEP(c, d, e, a, b, F, k, t + 3);   \
        OSKEL_SHA1_STEP(b, c, d, e, a, F, k, t + 4);   \
    } while (0)

namespace {

// Schedule word t, kept in a ring of 16 and extended as the steps reach it.
inline std::uint32_t word(std::uint32_t* w, int t) {
    if (t < 16) return w[t];
    // Slot t & 15 still holds word t - 16. For t = 16 this mixes slots 13, 8, 2 and 0 and
    // overwrites slot 0, so each t may be evaluated just once.
    w[t & 15] = std::rotl(w[(t - 3) & 15] ^ w[(t - 8) & 15] ^ w[(t - 14) & 15] ^ w[t & 15], 1);
    return w[t & 15];
}

}  // namespace

void sha1Blocks(std::array<std::uint32_t, 5>& state, const std::uint8_t* data, std::size_t blocks) {
    std::uint32_t w[16];
    for (std::size_t i = 0; i < blocks; ++i, data += 64) {
        for (int t = 0; t < 16; ++t) w[t] = loadBig32(data + 4 * t);
        std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
        // Five steps per pass with the working words renamed; one loop per function.
        for (int t = 0; t < 20; t += 5) {
            OSKEL_SHA1_FIVE(OSKEL_SHA1_CHOOSE, 0x5a827999);
        }
        for (int t = 20; t < 40; t += 5) {
            OSKEL_SHA1_FIVE(OSKEL_SHA1_PARITY, 0x6ed9eba1);
        }
        for (int t = 40; t < 60; t += 5) {
            OSKEL_SHA1_FIVE(OSKEL_SHA1_MAJORITY, 0x8f1bbcdc);
        }
        for (int t = 60; t < 80; t += 5) {
            OSKEL_SHA1_FIVE(OSKEL_SHA1_PARITY, 0xca62c1d6);
        }
        addWorking(state, a, b, c, d, e);
    }
}

#undef OSKEL_SHA1_FIVE
#undef OSKEL_SHA1_STEP
#undef OSKEL_SHA1_MAJORITY
#undef OSKEL_SHA1_PARITY
#undef OSKEL_SHA1_CHOOSE

}  // namespace programs::hashes::detail
