#pragma once
// Digests over program values, shared by the digest, MAC and key-derivation operations.

#include "hashes/digest.hpp"
#include "hashes/message.hpp"

namespace programs::hashes::detail {

/// The algorithm a name selects: one of five exact names, else SHA-512. A list name fails as
/// scalar equality does.
Algorithm algorithmNamed(const Value& name);
/// The key block HMAC pairs with the name: 128 for "sha384" and "sha512", else 64.
std::size_t blockSizeNamed(const Value& name);

/// The order in which the algorithm first reads a list message's items.
ItemOrder itemOrder(Algorithm algorithm);

/// The digest of a message value as a byte-array value.
Value digestValue(Algorithm algorithm, const Value& message);

}  // namespace programs::hashes::detail
