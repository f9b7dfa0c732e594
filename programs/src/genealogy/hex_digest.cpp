// Inline media carry up to megabytes of hexadecimal text; decoding 64 digits per step with AVX2
// (32 with SSE2) keeps the digest stage near the speed of the SHA-256 core.

#include "genealogy/hex_digest.hpp"

#include <array>

#include "hashes/digest.hpp"
#include "programs/runtime/errors.hpp"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace programs::genealogy::detail {

namespace {

// Filled at compile time. Digits of either case map to 0 to 15, whose upper four bits are clear,
// and other characters map to 0xFF, so one test of the upper bits tells them apart.
constexpr std::array<std::uint8_t, 256> kHexValue = [] {
    std::array<std::uint8_t, 256> t{};
    t.fill(0xFF);
    for (int c = 0; c < 10; ++c) t['0' + c] = static_cast<std::uint8_t>(c);
    for (int c = 0; c < 6; ++c) {
        t['a' + c] = static_cast<std::uint8_t>(10 + c);
        t['A' + c] = static_cast<std::uint8_t>(10 + c);
    }
    return t;
}();

// Gathers errors in one variable and tests it after the loop, which keeps the loop free of
// branches. The output is therefore written even when the answer is false.
bool unhexScalar(const char* in, std::size_t bytes, std::uint8_t* out) noexcept {
    std::uint8_t bad = 0;
    for (std::size_t i = 0; i < bytes; ++i) {
        const std::uint8_t hi = kHexValue[static_cast<unsigned char>(in[2 * i])];
        const std::uint8_t lo = kHexValue[static_cast<unsigned char>(in[2 * i + 1])];
        bad |= hi | lo;
        out[i] = static_cast<std::uint8_t>(hi << 4 | lo);
    }
    return (bad & 0xF0) == 0;
}

#if defined(__x86_64__)
// Sixteen digits to their values; `valid` collects a mask of the characters that were digits.
inline __m128i digitValues(__m128i c, __m128i& valid) {
    // Setting this bit folds A to F onto a to f. The digit test uses the original character. Bytes
    // from 0x80 up are negative in these signed comparisons and fail both tests.
    const __m128i lower = _mm_or_si128(c, _mm_set1_epi8(0x20));
    const __m128i isDigit = _mm_and_si128(_mm_cmpgt_epi8(c, _mm_set1_epi8('0' - 1)), _mm_cmplt_epi8(c, _mm_set1_epi8('9' + 1)));
    const __m128i isLetter =
        _mm_and_si128(_mm_cmpgt_epi8(lower, _mm_set1_epi8('a' - 1)), _mm_cmplt_epi8(lower, _mm_set1_epi8('f' + 1)));
    // Only ever narrows the mask, so one stray character in any step stays visible until the
    // caller's single test at the end.
    valid = _mm_and_si128(valid, _mm_or_si128(isDigit, isLetter));
    // The two masks cannot both be set, so the or picks one value. A stray character becomes 0
    // here, and only the mask gives it away.
    return _mm_or_si128(_mm_and_si128(isDigit, _mm_sub_epi8(c, _mm_set1_epi8('0'))),
                        _mm_and_si128(isLetter, _mm_sub_epi8(lower, _mm_set1_epi8('a' - 10))));
}
// Eight byte pairs (high digit first) to eight bytes, each in the low half of a 16-bit lane.
inline __m128i joinPairs(__m128i v) {
    // On this little-endian platform the first character sits in the low byte of its lane. For
    // "4A" the lane is 0x0A04: shifted left and masked it gives 0x40, shifted right by 8 it gives
    // 0x0A, and together they are 0x4A.
    const __m128i high = _mm_and_si128(_mm_slli_epi16(v, 4), _mm_set1_epi16(0x00F0));
    return _mm_or_si128(high, _mm_srli_epi16(v, 8));
}

// The same over 32 digits at a time, for processors with AVX2.
__attribute__((target("avx2"))) inline __m256i digitValues256(__m256i c, __m256i& valid) {
    const __m256i lower = _mm256_or_si256(c, _mm256_set1_epi8(0x20));
    // AVX2 has only a greater-than comparison for bytes, so the upper bound is tested with the
    // operands swapped.
    const __m256i isDigit =
        _mm256_and_si256(_mm256_cmpgt_epi8(c, _mm256_set1_epi8('0' - 1)), _mm256_cmpgt_epi8(_mm256_set1_epi8('9' + 1), c));
    const __m256i isLetter = _mm256_and_si256(_mm256_cmpgt_epi8(lower, _mm256_set1_epi8('a' - 1)),
                                              _mm256_cmpgt_epi8(_mm256_set1_epi8('f' + 1), lower));
    valid = _mm256_and_si256(valid, _mm256_or_si256(isDigit, isLetter));
    return _mm256_or_si256(_mm256_and_si256(isDigit, _mm256_sub_epi8(c, _mm256_set1_epi8('0'))),
                           _mm256_and_si256(isLetter, _mm256_sub_epi8(lower, _mm256_set1_epi8('a' - 10))));
}
__attribute__((target("avx2"))) inline __m256i joinPairs256(__m256i v) {
    const __m256i high = _mm256_and_si256(_mm256_slli_epi16(v, 4), _mm256_set1_epi16(0x00F0));
    return _mm256_or_si256(high, _mm256_srli_epi16(v, 8));
}
// Decodes whole 32-byte steps; answers the bytes decoded, or none (-1) on a stray character.
__attribute__((target("avx2"))) std::ptrdiff_t unhexAvx2(const char* in, std::size_t bytes, std::uint8_t* out) noexcept {
    __m256i valid = _mm256_set1_epi8(-1);
    std::size_t done = 0;
    for (; bytes - done >= 32; done += 32) {
        const __m256i a = digitValues256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 2 * done)), valid);
        const __m256i b = digitValues256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 2 * done + 32)), valid);
        // packus works per 128-bit lane; the permutation puts the four quarters back in order.
        const __m256i packed = _mm256_packus_epi16(joinPairs256(a), joinPairs256(b));
        // Packing leaves the quarters as a0, b0, a1, b1; the selector 0xD8 takes them in the order
        // 0, 2, 1, 3 and so restores a0, a1, b0, b1. No lane exceeds 255, so the saturating pack
        // changes no value.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + done), _mm256_permute4x64_epi64(packed, 0xD8));
    }
    if (_mm256_movemask_epi8(valid) != -1) return -1;
    return static_cast<std::ptrdiff_t>(done);
}

// Asks the processor once and keeps the answer, because sha256OfHex comes through here for each
// chunk.
bool hasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

}  // namespace

// Needs room for hex.size() / 2 bytes at out, whose content must not be used after false. Each
// stage takes what the wider one left: with AVX2, 55 bytes are decoded as 32, then 16, then 7 by
// the scalar loop. Empty text succeeds and writes nothing.
bool unhexInto(std::string_view hex, std::uint8_t* out) noexcept {
    if (hex.size() % 2 != 0) return false;
    const char* in = hex.data();
    std::size_t bytes = hex.size() / 2;
#if defined(__x86_64__)
    if (bytes >= 32 && hasAvx2()) {
        const std::ptrdiff_t done = unhexAvx2(in, bytes, out);
        if (done < 0) return false;
        in += 2 * done;
        out += done;
        bytes -= static_cast<std::size_t>(done);
    }
    // Starts with all bits set, so the test after the loop passes when fewer than 16 bytes remain
    // and the loop does not run.
    __m128i valid = _mm_set1_epi8(-1);
    for (; bytes >= 16; bytes -= 16, in += 32, out += 16) {
        const __m128i a = digitValues(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)), valid);
        const __m128i b = digitValues(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16)), valid);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(joinPairs(a), joinPairs(b)));
    }
    if (_mm_movemask_epi8(valid) != 0xFFFF) return false;
#endif
    return unhexScalar(in, bytes, out);
}

// Decodes and hashes piece by piece, so memory use stays fixed whatever the length of the text.
// Odd length or a stray character throws ArgumentError, and no digest is returned for part of the
// input.
hashes::Sha256Digest sha256OfHex(std::string_view hex) {
    if (hex.size() % 2 != 0) throw ArgumentError("invalid hexadecimal bytes");
    hashes::detail::Hasher hasher(hashes::detail::Algorithm::sha256);
    std::array<std::uint8_t, 8192> chunk;
    // Each step takes 16384 digits for 8192 bytes, an even number, so no pair is split between
    // chunks. Text of 20000 digits goes as 16384 and then 3616, because substr stops at the end.
    for (std::size_t at = 0; at < hex.size(); at += 2 * chunk.size()) {
        const std::string_view part = hex.substr(at, 2 * chunk.size());
        if (!unhexInto(part, chunk.data())) throw ArgumentError("invalid hexadecimal bytes");
        hasher.update(std::span<const std::uint8_t>(chunk.data(), part.size() / 2));
    }
    const std::vector<std::uint8_t> d = hasher.finish();
    hashes::Sha256Digest out;
    // Relies on finish() giving no more bytes than the digest type holds, since std::copy does not
    // check the target's size.
    std::copy(d.begin(), d.end(), out.begin());
    return out;
}

}  // namespace programs::genealogy::detail
