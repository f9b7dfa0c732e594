#pragma once

#include <cstdint>

#include "velto/value.hpp"

// Tag numbers of the deterministic CBOR profile.
namespace velto::cbor {

inline constexpr std::uint64_t kPositiveBignum = 2;
inline constexpr std::uint64_t kNegativeBignum = 3;
inline constexpr std::uint64_t kDecimal = 4;
inline constexpr std::uint64_t kSymbol = 70100;
inline constexpr std::uint64_t kAnnotated = 70101;
inline constexpr std::uint64_t kIdentifier = 70102;
inline constexpr std::uint64_t kReference = 70103;
inline constexpr std::uint64_t kHash = 70104;
inline constexpr std::uint64_t kExtension = 70105;
inline constexpr std::uint64_t kTimestamp = 70106;

}  // namespace velto::cbor

namespace velto::detail {

/// Appends the encoding of value to out (which may hold bytes already).
void encodeInto(const VValue& value, Bytes& out);

}  // namespace velto::detail
