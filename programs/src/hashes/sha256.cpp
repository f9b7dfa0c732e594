// SHA-256 compression, written for speed: working words renamed per round rather than moved.

#include "hashes/digest.hpp"
#include "programs/hashes/sha256.hpp"

#include <bit>
#include <cstring>

namespace programs::hashes::detail {

const std::array<std::uint32_t, 64> kSha256Round{
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

namespace {

inline std::uint32_t loadBig32(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap32(v);
    return v;
}

inline std::uint32_t ror(std::uint32_t x, int n) { return std::rotr(x, n); }

// One round with the working words renamed instead of moved.
#define OSKEL_SHA256_ROUND(a, b, c, d, e, f, g, h, t, x)                                           \
    do {                                                                                           \
        const std::uint32_t t1 =                                                                   \
            h + (ror(e, 6) ^ ror(e, 11) ^ ror(e, 25)) + (g ^ (e & (f ^ g))) + kSha256Round[t] + (x); \
        const std::uint32_t t2 = (ror(a, 2) ^ ror(a, 13) ^ ror(a, 22)) + ((a & b) | (c & (a | b)));  \
        d += t1;                                                                                   \
        h = t1 + t2;                                                                               \
    } while (0)

// Schedule word t, kept in a ring of 16 and extended as the rounds reach it (a separately
// computed, vectorised schedule stalls the rounds on store forwarding).
inline std::uint32_t extend(std::uint32_t* w, int t) {
    const std::uint32_t x = w[(t - 15) & 15], y = w[(t - 2) & 15];
    const std::uint32_t s0 = ror(x, 7) ^ ror(x, 18) ^ (x >> 3);
    const std::uint32_t s1 = ror(y, 17) ^ ror(y, 19) ^ (y >> 10);
    w[t & 15] += s0 + w[(t - 7) & 15] + s1;
    return w[t & 15];
}

// w holds the 16 message words; the schedule reuses it.
inline void compress(Sha256State& state, std::uint32_t* w) {
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
#define OSKEL_SHA256_EIGHT(W)                                 \
    do {                                                      \
        OSKEL_SHA256_ROUND(a, b, c, d, e, f, g, h, t + 0, W(t + 0)); \
        OSKEL_SHA256_ROUND(h, a, b, c, d, e, f, g, t + 1, W(t + 1)); \
        OSKEL_SHA256_ROUND(g, h, a, b, c, d, e, f, t + 2, W(t + 2)); \
        OSKEL_SHA256_ROUND(f, g, h, a, b, c, d, e, t + 3, W(t + 3)); \
        OSKEL_SHA256_ROUND(e, f, g, h, a, b, c, d, t + 4, W(t + 4)); \
        OSKEL_SHA256_ROUND(d, e, f, g, h, a, b, c, t + 5, W(t + 5)); \
        OSKEL_SHA256_ROUND(c, d, e, f, g, h, a, b, t + 6, W(t + 6)); \
        OSKEL_SHA256_ROUND(b, c, d, e, f, g, h, a, t + 7, W(t + 7)); \
    } while (0)
#define OSKEL_SHA256_MESSAGE(t) w[t]
#define OSKEL_SHA256_EXTENDED(t) extend(w, t)
    for (int t = 0; t < 16; t += 8) OSKEL_SHA256_EIGHT(OSKEL_SHA256_MESSAGE);
    for (int t = 16; t < 64; t += 8) OSKEL_SHA256_EIGHT(OSKEL_SHA256_EXTENDED);
#undef OSKEL_SHA256_EXTENDED
#undef OSKEL_SHA256_MESSAGE
#undef OSKEL_SHA256_EIGHT
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
}

#undef OSKEL_SHA256_ROUND

}  // namespace

void sha256CompressWords(Sha256State& state, const std::array<std::uint32_t, 16>& words) {
    std::uint32_t w[16];
    std::copy(words.begin(), words.end(), w);
    compress(state, w);
}

void sha256Blocks(Sha256State& state, const std::uint8_t* data, std::size_t blocks) {
    if (!sha256BlocksAccelerated(state, data, blocks)) sha256BlocksPortable(state, data, blocks);
}

void sha256BlocksPortable(Sha256State& state, const std::uint8_t* data, std::size_t blocks) {
    std::uint32_t w[16];
    for (std::size_t i = 0; i < blocks; ++i, data += 64) {
        for (int k = 0; k < 16; ++k) w[k] = loadBig32(data + 4 * k);
        compress(state, w);
    }
}

}  // namespace programs::hashes::detail

namespace programs::hashes {

Sha256Digest sha256(std::span<const std::uint8_t> bytes) {
    detail::Sha256Engine engine(detail::kSha256Initial);
    engine.update(bytes);
    const detail::Sha256State& state = engine.finish();
    Sha256Digest out;
    for (std::size_t i = 0; i < 32; ++i) out[i] = static_cast<std::uint8_t>(state[i / 4] >> (24 - 8 * (i % 4)));
    return out;
}

}  // namespace programs::hashes
