// SHA-256 blocks with the x86 SHA extensions, chosen at run time when the processor has them.
// Other processors, and other architectures, take the portable rounds.

#include "hashes/digest.hpp"

#if defined(__x86_64__) || defined(__i386__)

#include <cpuid.h>
#include <immintrin.h>

namespace programs::hashes::detail {

namespace {

// Runs SHA-256 compression with processor instructions, after asking the processor once whether it
// has them. The caller's state is rearranged into the layout the instructions use, carried through
// the blocks, and put back in order at the end. A false result means nothing was processed and the
// state is unchanged, so the caller has to compress the blocks another way.
bool detectShaExtensions() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
    // These bits are read before the next query, which overwrites c.
    const bool ssse3 = c & (1u << 9), sse41 = c & (1u << 19);
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
    return ssse3 && sse41 && (b & (1u << 29));
}

}  // namespace

bool sha256Accelerated() {
    static const bool available = detectShaExtensions();
    return available;
}

__attribute__((target("sha,sse4.1,ssse3"))) bool sha256BlocksAccelerated(Sha256State& state, const std::uint8_t* data,
                                                                         std::size_t blocks) {
    // Has to come before the first vector instruction, since the target attribute lets this
    // function use instructions the processor may lack.
    if (!sha256Accelerated()) return false;
    // Reverses the bytes inside each 32-bit lane, because message words are big-endian.
    const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
    // The instructions keep the state as ABEF and CDGH.
    __m128i tmp = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[0])), 0xB1);
    __m128i state1 = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[4])), 0x1B);
    __m128i state0 = _mm_alignr_epi8(tmp, state1, 8);
    state1 = _mm_blend_epi16(state1, tmp, 0xF0);

    for (; blocks > 0; --blocks, data += 64) {
        const __m128i savedAbef = state0, savedCdgh = state1;
        __m128i m[4];
        for (int i = 0; i < 4; ++i)
            m[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * i)), byteSwap);
        // Sixteen groups of four rounds; the schedule runs three groups ahead in m.
#pragma GCC unroll 16
        for (int g = 0; g < 16; ++g) {
            __m128i msg = _mm_add_epi32(m[g & 3], _mm_loadu_si128(reinterpret_cast<const __m128i*>(&kSha256Round[4 * g])));
            state1 = _mm_sha256rnds2_epu32(state1, state0, msg);
            // Finishes the words of group g + 1: g = 3 completes words 16 to 19 in m[0], and g =
            // 14 completes the last group.
            if (g >= 3 && g <= 14) {
                const __m128i carried = _mm_alignr_epi8(m[g & 3], m[(g - 1) & 3], 4);
                m[(g + 1) & 3] = _mm_sha256msg2_epu32(_mm_add_epi32(m[(g + 1) & 3], carried), m[g & 3]);
            }
            // The round instruction reads the two low lanes, so the upper two words move down for
            // rounds three and four.
            msg = _mm_shuffle_epi32(msg, 0x0E);
            state0 = _mm_sha256rnds2_epu32(state0, state1, msg);
            // Begins the group that will reuse this slot, three groups ahead; g = 1 starts group 4
            // in m[0].
            if (g >= 1 && g <= 12) m[(g - 1) & 3] = _mm_sha256msg1_epu32(m[(g - 1) & 3], m[g & 3]);
        }
        state0 = _mm_add_epi32(state0, savedAbef);
        state1 = _mm_add_epi32(state1, savedCdgh);
    }

    tmp = _mm_shuffle_epi32(state0, 0x1B);
    state1 = _mm_shuffle_epi32(state1, 0xB1);
    state0 = _mm_blend_epi16(tmp, state1, 0xF0);
    state1 = _mm_alignr_epi8(state1, tmp, 8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[0]), state0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[4]), state1);
    return true;
}

}  // namespace programs::hashes::detail

#else

namespace programs::hashes::detail {

bool sha256Accelerated() { return false; }
bool sha256BlocksAccelerated(Sha256State&, const std::uint8_t*, std::size_t) { return false; }

}  // namespace programs::hashes::detail

#endif
