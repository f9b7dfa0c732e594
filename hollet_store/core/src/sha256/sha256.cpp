/*
 * Computes SHA-256 with one of three interchangeable block functions: SHA extensions, the portable
 * rounds compiled for BMI2, or the plain portable rounds. The processor is asked once, on first
 * use, and the chosen pointer then serves the hasher and sha256Blocks. Sha256 gathers input into
 * 64-byte blocks: update passes full blocks straight from the caller's memory and keeps the
 * remainder in _buffer, and finish pads that remainder and writes out the state. A digest
 * therefore needs construction, any number of updates, then one finish. The detail functions also
 * let callers run a particular implementation directly, and return false when it does not run.
 */
#include "hollet_store/sha256/sha256.hpp"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define HOLLET_SHA_X86 1
#endif

namespace hollet {

namespace {

using detail::kSha256Initial;
using detail::kSha256Round;

// n must be from 1 to 31: with 0 the left shift would be by 32, which is undefined for a 32-bit
// value.
inline std::uint32_t rotr(std::uint32_t x, int n) noexcept { return (x >> n) | (x << (32 - n)); }

inline std::uint32_t loadBig(const std::uint8_t* p) noexcept {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

// The portable rounds, inlined into each block function below so that each is compiled for its own
// instruction set.
__attribute__((always_inline)) inline void portableRounds(std::uint32_t state[8], const std::uint8_t* data,
                                                          std::size_t count) noexcept {
    // Before step t, slot t & 15 still holds the word of step t - 16, so the schedule's += needs
    // only the other three terms. For t = 16, w[0] gains terms from w[14], w[9] and w[1].
    std::uint32_t w[16];
    for (; count > 0; --count, data += 64) {
        std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
        std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
        // Eight rounds per step with the variables renamed instead of moved; the schedule lives in
        // a 16-word ring.
#define HOLLET_SCHEDULE(t)                                                                                    \
    (w[(t) & 15] += (rotr(w[((t) - 2) & 15], 17) ^ rotr(w[((t) - 2) & 15], 19) ^ (w[((t) - 2) & 15] >> 10)) + \
                    w[((t) - 7) & 15] +                                                                       \
                    (rotr(w[((t) - 15) & 15], 7) ^ rotr(w[((t) - 15) & 15], 18) ^ (w[((t) - 15) & 15] >> 3)))
// The word argument is expanded exactly once, which matters because both word macros assign into
// w; a second expansion would advance the schedule twice.
#define HOLLET_ROUND(a, b, c, d, e, f, g, h, t, word)                                                       \
    do {                                                                                                    \
        const std::uint32_t t1 = h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + (g ^ (e & (f ^ g))) + kSha256Round[t] + (word); \
        const std::uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) | (c & (a | b)));      \
        d += t1;                                                                                            \
        h = t1 + t2;                                                                                        \
    } while (0)
// After each round the variable passed as h holds the new a, and the one passed as d the new e, so
// the next call shifts its arguments by one place. After eight rounds the names line up again,
// which lets these groups follow one another without moves.
#define HOLLET_EIGHT(t, W)                              \
    HOLLET_ROUND(a, b, c, d, e, f, g, h, (t) + 0, W((t) + 0)); \
    HOLLET_ROUND(h, a, b, c, d, e, f, g, (t) + 1, W((t) + 1)); \
    HOLLET_ROUND(g, h, a, b, c, d, e, f, (t) + 2, W((t) + 2)); \
    HOLLET_ROUND(f, g, h, a, b, c, d, e, (t) + 3, W((t) + 3)); \
    HOLLET_ROUND(e, f, g, h, a, b, c, d, (t) + 4, W((t) + 4)); \
    HOLLET_ROUND(d, e, f, g, h, a, b, c, (t) + 5, W((t) + 5)); \
    HOLLET_ROUND(c, d, e, f, g, h, a, b, (t) + 6, W((t) + 6)); \
    HOLLET_ROUND(b, c, d, e, f, g, h, a, (t) + 7, W((t) + 7))
#define HOLLET_LOAD(t) (w[t] = loadBig(data + 4 * (t)))
        HOLLET_EIGHT(0, HOLLET_LOAD);
        HOLLET_EIGHT(8, HOLLET_LOAD);
        // Each pass replaces all 16 ring words, in ascending order, because later words in a pass
        // use ones just computed: step 18 reads the new w[0].
        for (int t = 16; t < 64; t += 16) {
            HOLLET_EIGHT(t, HOLLET_SCHEDULE);
            HOLLET_EIGHT(t + 8, HOLLET_SCHEDULE);
        }
#undef HOLLET_LOAD
#undef HOLLET_EIGHT
#undef HOLLET_ROUND
#undef HOLLET_SCHEDULE
        state[0] += a, state[1] += b, state[2] += c, state[3] += d;
        state[4] += e, state[5] += f, state[6] += g, state[7] += h;
    }
}

#ifdef HOLLET_SHA_X86
// Call this only after the processor check, since the instructions fault on a processor without
// them. State is rearranged once on entry and once on exit, so the cost is shared by all blocks of
// a call.
__attribute__((target("sha,sse4.1,ssse3"))) void blocksShaExtensions(std::uint32_t state[8], const std::uint8_t* data,
                                                                     std::size_t blocks) noexcept {
    const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
    __m128i tmp = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[0]));
    __m128i state1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[4]));
    // The letters in these layout comments run from the highest lane to the lowest. The round
    // instruction wants A, B, E, F in one register and C, D, G, H in the other, not the array's
    // order.
    tmp = _mm_shuffle_epi32(tmp, 0xB1);          // CDAB
    state1 = _mm_shuffle_epi32(state1, 0x1B);    // EFGH
    __m128i state0 = _mm_alignr_epi8(tmp, state1, 8); // ABEF
    state1 = _mm_blend_epi16(state1, tmp, 0xF0);  // CDGH
    for (; blocks > 0; --blocks, data += 64) {
        const __m128i savedAbef = state0;
        const __m128i savedCdgh = state1;
        __m128i w[4];
        for (int i = 0; i < 16; ++i) {
            __m128i current;
            if (i < 4) {
                current = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * i)), byteSwap);
            } else {
                // Each vector holds four schedule words. msg1 joins the words 16 and 15 back, and
                // the alignr picks those 7 back: for i = 4, that is words 9 to 12, taken from w[2]
                // and w[3].
                const __m128i sum = _mm_add_epi32(_mm_sha256msg1_epu32(w[(i - 4) & 3], w[(i - 3) & 3]),
                                                  _mm_alignr_epi8(w[(i - 1) & 3], w[(i - 2) & 3], 4));
                // msg2 adds the terms from two words back, including those that depend on words
                // made within this same vector.
                current = _mm_sha256msg2_epu32(sum, w[(i - 1) & 3]);
            }
            w[i & 3] = current;
            // This aligned load requires kSha256Round to start on a 16-byte boundary.
            const __m128i msg = _mm_add_epi32(current, _mm_load_si128(reinterpret_cast<const __m128i*>(&kSha256Round[4 * i])));
            // Each instruction does two rounds using the low two words of msg. The old ABEF
            // becomes the new CDGH, so the registers swap roles here and swap back on the next
            // line, where 0x0E brings the upper two words down.
            state1 = _mm_sha256rnds2_epu32(state1, state0, msg);
            state0 = _mm_sha256rnds2_epu32(state0, state1, _mm_shuffle_epi32(msg, 0x0E));
        }
        state0 = _mm_add_epi32(state0, savedAbef);
        state1 = _mm_add_epi32(state1, savedCdgh);
    }
    tmp = _mm_shuffle_epi32(state0, 0x1B);       // FEBA
    state1 = _mm_shuffle_epi32(state1, 0xB1);    // DCHG
    state0 = _mm_blend_epi16(tmp, state1, 0xF0); // DCBA
    state1 = _mm_alignr_epi8(state1, tmp, 8);    // HGFE
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[0]), state0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[4]), state1);
}

// BMI2: leaf 7 EBX bit 8.
bool hasBmi2() noexcept {
    unsigned a = 0, b = 0, c = 0, d = 0;
    return __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & (1u << 8));
}

// The portable rounds with BMI2's rotates and and-not, which need fewer instructions per round.
__attribute__((target("bmi2"))) void blocksBmi2(std::uint32_t state[8], const std::uint8_t* data,
                                                std::size_t count) noexcept {
    portableRounds(state, data, count);
}
#endif

using BlockFunction = void (*)(std::uint32_t*, const std::uint8_t*, std::size_t) noexcept;

BlockFunction chooseBlocks() noexcept {
#ifdef HOLLET_SHA_X86
    // SHA extensions: leaf 7 EBX bit 29; SSSE3 and SSE4.1: leaf 1 ECX bits 9 and 19.
    unsigned a = 0, b = 0, c = 0, d = 0;
    // The ECX bits of leaf 1 must be tested before the second query, which overwrites the same
    // four variables.
    if (__get_cpuid(1, &a, &b, &c, &d) && (c & (1u << 9)) && (c & (1u << 19)) &&
        __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & (1u << 29))) {
        return blocksShaExtensions;
    }
    if (hasBmi2()) return blocksBmi2;
#endif
    return detail::sha256BlocksPortable;
}

// Chosen on first use, so hashing during static initialisation elsewhere is safe.
BlockFunction blockFunction() noexcept {
    static const BlockFunction chosen = chooseBlocks();
    return chosen;
}

} // namespace

namespace detail {

void sha256BlocksPortable(std::uint32_t state[8], const std::uint8_t* data, std::size_t count) noexcept {
    portableRounds(state, data, count);
}

void sha256Blocks(std::uint32_t state[8], const std::uint8_t* data, std::size_t count) noexcept {
    blockFunction()(state, data, count);
}

bool sha256BlocksShaExtensions(std::uint32_t state[8], const std::uint8_t* data, std::size_t count) noexcept {
#ifdef HOLLET_SHA_X86
    // The SHA extensions come first in chooseBlocks, so comparing with the chosen pointer is the
    // same as asking whether the processor supports them.
    if (blockFunction() == blocksShaExtensions) {
        blocksShaExtensions(state, data, count);
        return true;
    }
#endif
    (void)state, (void)data, (void)count;
    return false;
}

bool sha256BlocksBmi2(std::uint32_t state[8], const std::uint8_t* data, std::size_t count) noexcept {
#ifdef HOLLET_SHA_X86
    // This asks the processor rather than the chosen pointer, so the BMI2 version also runs where
    // the SHA extensions were preferred.
    if (hasBmi2()) {
        blocksBmi2(state, data, count);
        return true;
    }
#endif
    (void)state, (void)data, (void)count;
    return false;
}

Sha256Engine sha256Engine() noexcept {
    const BlockFunction chosen = blockFunction();
#ifdef HOLLET_SHA_X86
    if (chosen == blocksShaExtensions) return Sha256Engine::ShaExtensions;
    if (chosen == blocksBmi2) return Sha256Engine::PortableBmi2;
#endif
    (void)chosen;
    return Sha256Engine::Portable;
}

} // namespace detail

Sha256::Sha256() noexcept : _state(kSha256Initial) {}

void Sha256::update(ByteView data) noexcept {
    const std::uint8_t* p = data.data();
    std::size_t n = data.size();
    _length += n;
    // Between calls _buffered stays below 64. With 60 bytes held and 100 arriving, 4 complete the
    // block, 64 are hashed in place and 32 are kept.
    if (_buffered > 0) {
        const std::size_t take = std::min(n, 64 - _buffered);
        std::memcpy(_buffer.data() + _buffered, p, take);
        _buffered += take, p += take, n -= take;
        if (_buffered < 64) return;
        blockFunction()(_state.data(), _buffer.data(), 1);
        _buffered = 0;
    }
    if (n >= 64) {
        blockFunction()(_state.data(), p, n / 64);
        p += n / 64 * 64;
        n %= 64;
    }
    if (n > 0) {
        std::memcpy(_buffer.data(), p, n);
        _buffered = n;
    }
}

// Padding alters both _state and _buffer, so the object is spent afterwards: call this once, with
// no update after it.
Sha256Digest Sha256::finish() noexcept {
    const std::uint64_t bits = _length * 8;
    _buffer[_buffered++] = 0x80;
    // The length needs the last 8 bytes of a block. A remainder of 55 bytes becomes 56 with the
    // marker and still fits; 56 becomes 57, so that block is zero-filled and hashed, and the
    // length goes into another.
    if (_buffered > 56) {
        std::memset(_buffer.data() + _buffered, 0, 64 - _buffered);
        blockFunction()(_state.data(), _buffer.data(), 1);
        _buffered = 0;
    }
    std::memset(_buffer.data() + _buffered, 0, 56 - _buffered);
    for (int i = 0; i < 8; ++i) _buffer[56 + i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
    blockFunction()(_state.data(), _buffer.data(), 1);
    Sha256Digest out;
    for (int i = 0; i < 8; ++i) {
        for (int j = 0; j < 4; ++j) out[4 * i + j] = static_cast<std::uint8_t>(_state[i] >> (24 - 8 * j));
    }
    return out;
}

Sha256Digest sha256(ByteView data) noexcept {
    Sha256 hasher;
    hasher.update(data);
    return hasher.finish();
}

} // namespace hollet
