#pragma once

#include "hollet_store/value/value.hpp"

#include <array>
#include <cstdint>

namespace hollet {

using Sha256Digest = std::array<std::uint8_t, 32>;

/// Incremental SHA-256 (FIPS 180-4).
class Sha256 {
public:
    Sha256() noexcept;
    void update(ByteView data) noexcept;
    /// The digest of everything given; the hasher must not be used afterwards.
    Sha256Digest finish() noexcept;

private:
    std::array<std::uint32_t, 8> _state;
    std::array<std::uint8_t, 64> _buffer{};
    std::size_t _buffered = 0;
    std::uint64_t _length = 0;
};

/// The SHA-256 digest of a whole byte string.
Sha256Digest sha256(ByteView data) noexcept;

namespace detail {
/// Which block function runs: the processor's SHA extensions when present, else portable code.
enum class Sha256Engine { Portable, ShaExtensions };
Sha256Engine sha256Engine() noexcept;
/// Compresses whole 64-byte blocks with the chosen engine.
void sha256Blocks(std::uint32_t state[8], const std::uint8_t* data, std::size_t blocks) noexcept;
/// Compresses whole 64-byte blocks with the portable code, whatever the processor offers.
void sha256BlocksPortable(std::uint32_t state[8], const std::uint8_t* data, std::size_t blocks) noexcept;
} // namespace detail

} // namespace hollet
