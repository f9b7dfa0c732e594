#pragma once
// The program's own 64-bit block hash over 32-bit words, on plain bytes.

#include <array>
#include <cstdint>
#include <span>

namespace programs::hashes::detail {

using Lookup3State = std::array<std::uint32_t, 3>;

/// A seed as the hash sees it: whether it is non-zero, and its bits 0 to 63.
struct Lookup3Seed {
    bool present = false;
    std::uint64_t low = 0;
};

Lookup3State mix3(Lookup3State state);
Lookup3State final3(Lookup3State state);
Lookup3State lookup3Seed(Lookup3State state, Lookup3Seed seed);

/// (b << 32) | c of the final state.
std::uint64_t lookup3Bytes(std::span<const std::uint8_t> message, Lookup3Seed seed);
std::uint64_t lookup3Uint32(std::uint32_t value, Lookup3Seed seed);

}  // namespace programs::hashes::detail
