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
/// The initial chaining value and the round constants.
inline constexpr std::array<std::uint32_t, 8> kSha256Initial{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                                             0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
alignas(16) inline constexpr std::array<std::uint32_t, 64> kSha256Round{
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

/// Which block function runs: the processor's SHA extensions when present, else the portable code,
/// compiled for BMI2 where the processor has it.
enum class Sha256Engine { Portable, PortableBmi2, ShaExtensions };
Sha256Engine sha256Engine() noexcept;
/// Compresses whole 64-byte blocks with the chosen engine.
void sha256Blocks(std::uint32_t state[8], const std::uint8_t* data, std::size_t blocks) noexcept;
/// Compresses whole 64-byte blocks with the portable code, whatever the processor offers.
void sha256BlocksPortable(std::uint32_t state[8], const std::uint8_t* data, std::size_t blocks) noexcept;
/// Compresses whole 64-byte blocks with the portable code compiled for BMI2; false, and nothing done,
/// when the processor lacks it.
bool sha256BlocksBmi2(std::uint32_t state[8], const std::uint8_t* data, std::size_t blocks) noexcept;
/// Compresses whole 64-byte blocks with the SHA extensions; false, and nothing done, when the processor
/// lacks them.
bool sha256BlocksShaExtensions(std::uint32_t state[8], const std::uint8_t* data, std::size_t blocks) noexcept;
} // namespace detail

} // namespace hollet
