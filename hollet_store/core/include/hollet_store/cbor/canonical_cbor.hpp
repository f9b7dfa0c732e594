#pragma once

#include "hollet_store/value/value.hpp"

#include <cstdint>
#include <string_view>

namespace hollet {

/// Deepest nesting level the canonical form accepts (levels 0 to 512).
inline constexpr int kMaxNesting = 512;

/// The one canonical CBOR byte string of a value.
/// Throws UnsupportedValueException when nesting exceeds kMaxNesting.
Bytes encodeCanonicalCbor(const VValue& value);

/// Appends the canonical encoding of a value to `out`.
void encodeCanonicalCborTo(const VValue& value, Bytes& out);

/// Unsigned bytewise comparison; a prefix sorts first. Negative, zero or positive.
int compareBytes(ByteView a, ByteView b) noexcept;

/// Reads one value, accepting only the exact canonical bytes of what it read.
/// Throws UnsupportedValueException (or InvalidArgumentError for an empty annotation list).
VValue decodeCanonicalCbor(ByteView bytes);

/// Refuses, with the decoder's own message, a value whose canonical bytes the decoder would refuse:
/// nesting counted in data items above kMaxNesting, or text that is not well-formed UTF-8.
void ensureDecodable(const VValue& value);

/// Well-formed UTF-8 in the sense of RFC 3629 (no overlong forms, surrogates or stray bytes).
bool isWellFormedUtf8(std::string_view text) noexcept;

namespace detail {
/// Appends the shortest head of a major type with argument n.
void writeHead(Bytes& out, unsigned major, std::uint64_t n);
/// Big-endian magnitude bytes of a non-negative integer, empty for zero.
Bytes bigIntBytes(const mpz_class& n);
/// The non-negative integer of big-endian bytes.
mpz_class bytesBigInt(ByteView bytes);
double halfToDouble(std::uint16_t half) noexcept;
std::uint16_t doubleToHalf(double x) noexcept;
} // namespace detail

} // namespace hollet
