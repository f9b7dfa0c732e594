// SHA-256 compression over 64-byte blocks and over message words.

#include "hashes/digest.hpp"
#include "hashes/sha2_rounds.hpp"
#include "programs/hashes/sha256.hpp"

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


void sha256CompressWords(Sha256State& state, const std::array<std::uint32_t, 16>& words) {
    std::uint32_t w[16];
    std::copy(words.begin(), words.end(), w);
    sha2Compress<Sha256Traits>(state, w, kSha256Round.data());
}

void sha256Blocks(Sha256State& state, const std::uint8_t* data, std::size_t blocks) {
    if (!sha256BlocksAccelerated(state, data, blocks)) sha256BlocksPortable(state, data, blocks);
}

void sha256BlocksPortable(Sha256State& state, const std::uint8_t* data, std::size_t blocks) {
    std::uint32_t w[16];
    for (std::size_t i = 0; i < blocks; ++i, data += 64) {
        for (int k = 0; k < 16; ++k) w[k] = loadBig32(data + 4 * k);
        sha2Compress<Sha256Traits>(state, w, kSha256Round.data());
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
