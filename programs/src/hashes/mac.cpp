/*
 * Computes HMAC over any of the digests, and PBKDF2 on top of HMAC-SHA-256. The general path runs
 * two Hashers, inner then outer, over the padded key. PBKDF2 instead absorbs each padded key block
 * once, keeps the two resulting states and continues from them, so every later round costs two
 * compressions.
 */
#include "hashes/mac.hpp"

namespace programs::hashes::detail {

namespace {

constexpr std::uint8_t kInnerPad = 0x36;
constexpr std::uint8_t kOuterPad = 0x5c;

// The result is exactly block bytes. With a 64-byte block, a 64-byte key is used unchanged, while
// a 65-byte key under SHA-256 becomes its 32-byte digest and 32 zeros.
std::vector<std::uint8_t> keyBlock(Algorithm algorithm, std::size_t block, std::span<const std::uint8_t> key) {
    std::vector<std::uint8_t> padded = key.size() > block ? digest(algorithm, key)
                                                          : std::vector<std::uint8_t>(key.begin(), key.end());
    padded.resize(block, 0);
    return padded;
}

std::vector<std::uint8_t> xored(const std::vector<std::uint8_t>& bytes, std::uint8_t pad) {
    std::vector<std::uint8_t> out(bytes);
    for (auto& b : out) b ^= pad;
    return out;
}

// The SHA-256 state after absorbing one 64-byte key block xored with the pad.
Sha256State padState(const std::vector<std::uint8_t>& key, std::uint8_t pad) {
    const std::vector<std::uint8_t> block = xored(key, pad);
    Sha256State state = kSha256Initial;
    sha256Blocks(state, block.data(), 1);
    return state;
}

// Continues a keyed state over 32 bytes given as words, with the padding of a 96-byte message.
Sha256State finishKeyed(const Sha256State& keyed, const Sha256State& words) {
    std::uint8_t block[64] = {};
    for (std::size_t i = 0; i < 32; ++i) block[i] = static_cast<std::uint8_t>(words[i / 4] >> (24 - 8 * (i % 4)));
    block[32] = 0x80;
    // The length field counts the key block too: 64 + 32 = 96 bytes is 768 bits, or 0x0300, so
    // byte 62 holds 3 and byte 63 stays 0.
    block[62] = 768 >> 8;
    Sha256State state = keyed;
    sha256Blocks(state, block, 1);
    return state;
}

}  // namespace

std::vector<std::uint8_t> hmac(Algorithm algorithm, std::size_t block, std::span<const std::uint8_t> key,
                               std::span<const std::span<const std::uint8_t>> parts) {
    const std::vector<std::uint8_t> padded = keyBlock(algorithm, block, key);
    Hasher inner(algorithm);
    inner.update(xored(padded, kInnerPad));
    for (auto part : parts) inner.update(part);
    const std::vector<std::uint8_t> innerDigest = inner.finish();
    Hasher outer(algorithm);
    outer.update(xored(padded, kOuterPad));
    outer.update(innerDigest);
    return outer.finish();
}

std::vector<std::uint8_t> pbkdf2Sha256(std::span<const std::uint8_t> password, std::span<const std::uint8_t> salt,
                                       std::uint64_t iterations, std::size_t length) {
    std::vector<std::uint8_t> out;
    if (length == 0) return out;
    // Whole 32-byte blocks are appended and the excess is cut at the end: a length of 40 produces
    // 64 bytes, then shrinks to 40.
    out.reserve(length + 32);
    const std::vector<std::uint8_t> key = keyBlock(Algorithm::sha256, 64, password);
    const Sha256State innerState = padState(key, kInnerPad);
    const Sha256State outerState = padState(key, kOuterPad);
    // Numbering starts at 1, and only the low 32 bits reach the counter, so the caller must bound
    // the length.
    for (std::uint64_t index = 1; out.size() < length; ++index) {
        const std::uint8_t counter[4] = {std::uint8_t(index >> 24), std::uint8_t(index >> 16),
                                         std::uint8_t(index >> 8), std::uint8_t(index)};
        // The 64 accounts for the pad block already inside innerState; without it the length field
        // would come out 64 bytes short.
        Sha256Engine first(innerState, 64);
        first.update(salt);
        first.update(counter);
        Sha256State u = finishKeyed(outerState, first.finish());
        Sha256State t = u;
        // The first HMAC is already in u and t, so iteration counts of 0 and 1 both skip this
        // loop.
        for (std::uint64_t round = 1; round < iterations; ++round) {
            u = finishKeyed(outerState, finishKeyed(innerState, u));
            for (int k = 0; k < 8; ++k) t[k] ^= u[k];
        }
        for (std::uint32_t word : t)
            for (int shift = 24; shift >= 0; shift -= 8) out.push_back(std::uint8_t(word >> shift));
    }
    out.resize(length);
    return out;
}

}  // namespace programs::hashes::detail
