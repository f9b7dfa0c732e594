#pragma once
// Native SHA-256 for the application's large byte arrays (pasted pictures, merge requests).

#include <array>
#include <cstdint>
#include <span>

namespace programs::hashes {

using Sha256Digest = std::array<std::uint8_t, 32>;

/// The SHA-256 digest of `bytes`, the same 32 bytes the hash program's "sha256" digest gives.
Sha256Digest sha256(std::span<const std::uint8_t> bytes);

}  // namespace programs::hashes
