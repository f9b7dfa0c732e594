#pragma once

#include "hollet_store/value/value.hpp"

#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>

namespace hollet {

/// Deepest nesting level the canonical form accepts (levels 0 to 512).
inline constexpr int kMaxNesting = 512;

/// The one canonical CBOR byte string of a value.
/// Throws UnsupportedValueException when nesting exceeds kMaxNesting.
Bytes encodeCanonicalCbor(const VValue& value);

/// Canonical bytes made before for values that sit inside a larger one, found by the value itself
/// (its identity, not its content) and its place there: `level`, the containers around it as the
/// encoder counts them (a map, sequence, extension or annotation each one), and `depth`, the data
/// items around it as the decoder's nesting limit counts them (ensureDecodable()).
class EncodedParts {
public:
    /// The bytes of `value` at that place: checked as ensureDecodable() checks it there and encoded
    /// with the nesting limit of that place, so that it throws what encoding or checking the whole
    /// would throw for it.
    static std::shared_ptr<const Bytes> encodePart(const VValue& value, int level, int depth);
    /// What encodePart(value, level, depth) gives, from `encoded`: the value's canonical bytes
    /// made before at another place. Only the checks of this place are made again, and they throw
    /// what encodePart would throw.
    static std::shared_ptr<const Bytes> reusePart(const VValue& value, int level, int depth, Bytes encoded);
    /// `bytes`: what encodePart(value, level, depth) gave.
    void add(const VValue& value, int level, int depth, std::shared_ptr<const Bytes> bytes);
    /// The bytes of this very value at this level, or nullptr.
    const Bytes* find(const VValue& value, int level) const noexcept;
    /// Whether this very value was checked at this depth.
    bool checked(const VValue& value, int depth) const noexcept;
    std::size_t size() const noexcept { return _parts.size(); }
    /// The bytes of all the parts together.
    std::size_t byteCount() const noexcept;

private:
    struct Part {
        VValue value;
        int level;
        int depth;
        std::shared_ptr<const Bytes> bytes;
    };
    std::unordered_map<const void*, Part> _parts;
};

/// encodeCanonicalCbor(value), with the bytes of the parts copied where the encoding meets them.
Bytes encodeCanonicalCbor(const VValue& value, const EncodedParts& parts);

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
/// ensureDecodable(value), taking the parts as checked where it meets them.
void ensureDecodable(const VValue& value, const EncodedParts& parts);

/// Well-formed UTF-8 in the sense of RFC 3629 (no overlong forms, surrogates or stray bytes).
bool isWellFormedUtf8(std::string_view text) noexcept;

namespace detail {
/// ensureDecodable() of a value that sits `level` items deep; parts may be null.
void ensureDecodableAt(const VValue& value, int level, const EncodedParts* parts);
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
