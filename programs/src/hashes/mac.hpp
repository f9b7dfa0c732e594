#pragma once
// HMAC over any digest, and PBKDF2 with HMAC-SHA-256, over plain bytes.

#include "hashes/digest.hpp"

namespace programs::hashes::detail {

/// HMAC with the given digest and key block size; keys longer than the block are digested first.
/// The message is the concatenation of `parts`.
std::vector<std::uint8_t> hmac(Algorithm algorithm, std::size_t block, std::span<const std::uint8_t> key,
                               std::span<const std::span<const std::uint8_t>> parts);

/// PBKDF2 with HMAC-SHA-256; an iteration count below 1 counts as 1.
std::vector<std::uint8_t> pbkdf2Sha256(std::span<const std::uint8_t> password, std::span<const std::uint8_t> salt,
                                       std::uint64_t iterations, std::size_t length);

}  // namespace programs::hashes::detail
