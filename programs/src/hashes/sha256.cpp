// SHA-256 on the object store's engine, in the shapes the hash program needs.

#include "hashes/digest.hpp"
#include "programs/hashes/sha256.hpp"

namespace programs::hashes::detail {

// Adapts the object store's SHA-256 engine to the state type used by the hash program. Block
// functions pass the state's storage straight through and update it in place. A block given as
// words is first spelled out as big-endian bytes, so byte 5 is word 1 shifted right by 16.
void sha256CompressWords(Sha256State& state, const std::array<std::uint32_t, 16>& words) {
    std::array<std::uint8_t, 64> block;
    for (std::size_t i = 0; i < 64; ++i) block[i] = static_cast<std::uint8_t>(words[i / 4] >> (24 - 8 * (i % 4)));
    hollet::detail::sha256BlocksPortable(state.data(), block.data(), 1);
}

void sha256Blocks(Sha256State& state, const std::uint8_t* data, std::size_t blocks) {
    hollet::detail::sha256Blocks(state.data(), data, blocks);
}

void sha256BlocksPortable(Sha256State& state, const std::uint8_t* data, std::size_t blocks) {
    hollet::detail::sha256BlocksPortable(state.data(), data, blocks);
}

bool sha256Accelerated() { return hollet::detail::sha256Engine() == hollet::detail::Sha256Engine::ShaExtensions; }

// Passes on the engine's own answer, so the caller must look at the result before relying on the
// state.
bool sha256BlocksAccelerated(Sha256State& state, const std::uint8_t* data, std::size_t blocks) {
    return hollet::detail::sha256BlocksShaExtensions(state.data(), data, blocks);
}

}  // namespace programs::hashes::detail

namespace programs::hashes {

Sha256Digest sha256(std::span<const std::uint8_t> bytes) { return hollet::sha256(bytes); }

}  // namespace programs::hashes
