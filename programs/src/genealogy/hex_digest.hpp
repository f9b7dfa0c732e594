#pragma once

// SHA-256 of the bytes a hexadecimal text spells, decoded in chunks straight into the digest.

#include <cstdint>
#include <string_view>

#include "programs/hashes/sha256.hpp"

namespace programs::genealogy::detail {

/// Decodes `hex` (an even number of digits, either case) into `out` (hex.size() / 2 bytes);
/// false when a character is not a hexadecimal digit or the length is odd.
bool unhexInto(std::string_view hex, std::uint8_t* out) noexcept;
/// The SHA-256 of the spelled bytes; "invalid hexadecimal bytes" as the runtime's reading gives it.
hashes::Sha256Digest sha256OfHex(std::string_view hex);

}  // namespace programs::genealogy::detail
