#pragma once
// Test helpers: hex text, deterministic random bytes, and OpenSSL as the reference digest.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hashes/digest.hpp"

namespace hashes_test {

using programs::hashes::detail::Algorithm;
using ByteVector = std::vector<std::uint8_t>;

std::string hex(std::span<const std::uint8_t> bytes);
ByteVector unhex(std::string_view text);
ByteVector ascii(std::string_view text);
/// Reproducible pseudo-random bytes for a given seed.
ByteVector randomBytes(std::size_t length, std::uint32_t seed);

/// The same computations by OpenSSL.
ByteVector opensslDigest(Algorithm algorithm, std::span<const std::uint8_t> message);
ByteVector opensslHmac(Algorithm algorithm, std::span<const std::uint8_t> key, std::span<const std::uint8_t> message);
ByteVector opensslPbkdf2(std::span<const std::uint8_t> password, std::span<const std::uint8_t> salt, int iterations,
                         std::size_t length);

inline constexpr Algorithm kAllAlgorithms[] = {Algorithm::md5,    Algorithm::sha1,   Algorithm::sha224,
                                               Algorithm::sha256, Algorithm::sha384, Algorithm::sha512};

}  // namespace hashes_test
