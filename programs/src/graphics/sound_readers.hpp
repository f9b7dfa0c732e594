#pragma once

// The sound program's readers: normalised numbers, whole numbers, text-like values, segments
// and the finite test over the hexadecimal text of float samples.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "programs/runtime/value.hpp"

namespace programs::graphics::sound {

/// Decimal exponents whose text has more than this many digits are clamped to +-10^9.
inline constexpr std::size_t kExponentDigits = 9;
inline constexpr std::int64_t kClampedExponent = 1000000000;
/// Frames and channels of a well-made segment lie in 1 .. this.
inline constexpr std::int64_t kSegmentDimensionLimit = 1000000000;

/// [negative, digits, exponent]: digits without leading or trailing zeros, "0" for zero.
struct Number {
    bool negative = false;
    std::string digits;
    std::int64_t exponent = 0;
};
/// An int node or a tag-4 decimal, annotation layers stripped; false for anything else.
bool f_sd_number(const Value& node, Number& out);
/// The exponent a decimal text spells, clamped to +-10^9 beyond nine digits.
std::int64_t f_sd_exponent(std::string_view decimal);

/// [whole, value]: a whole number in the signed 64-bit range, read at its exact value.
struct Whole {
    bool whole = false;
    std::int64_t value = 0;
};
Whole f_sd_whole(const Value& node);

/// The text of a text-like value (layers stripped): a text, or a naming tag over a text.
bool f_sd_str(const Value& node, std::string& out);

/// [ok, frames, channels, element tag, byte count, hex].
struct Segment {
    bool ok = false;
    std::int64_t frames = 0;
    std::int64_t channels = 0;
    std::string tag;
    std::uint64_t byteCount = 0;
    Value hex;  ///< the elements' hexadecimal text
};
/// The tag form of an extension-form node (tag 70105 over ["unknown/N", content]), else the node.
Value f_sd_known(const Value& node);
Segment f_sd_segment(const Value& node);
std::vector<Segment> f_sd_segments(const Value& block);
bool f_sd_well(const Segment& segment);
/// False when some complete 4-byte group of the hex has all eight float exponent bits set.
/// Raises the runtime's "invalid hexadecimal bytes" for text that is not hexadecimal bytes.
bool f_sd_finite_hex(std::string_view hex);
bool f_sd_finite(const Segment& segment);

}  // namespace programs::graphics::sound
