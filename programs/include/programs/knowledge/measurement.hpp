#pragma once

// The measurement program: checks one block of "vocab/measurement/v0" against the units
// tables its context lends.

#include <cstdint>
#include <vector>

#include "programs/runtime/value.hpp"

namespace programs::measurement {

/// Most characters of an exponent in a unit word.
inline constexpr std::size_t kExponentDigitLimit = 15;

/// The findings [code, path, message] of one block (a map node) under a context (a map node).
Value f_pg_measurement(const Value& block, const Value& context);
/// The 18 codes this program decides, the same for every block and context.
Value f_pg_measurement_decided();

/// Sign codes of a number.
enum class Sign : std::uint8_t { ZeroOrNaN = 0, Positive = 1, Negative = 2 };

/// Whether a node (annotation layers stripped) is an int, a decimal or a float, and its sign.
struct SignReading {
    bool number = false;
    Sign sign = Sign::ZeroOrNaN;
};
SignReading f_me_sign(const Value& node);
/// The sign of a float node, from its bit pattern alone: zero and NaN give ZeroOrNaN.
Sign f_me_float_sign(const Value& floatNode);

/// A typed array as the reader accepts it: element tag under an optional shape and mask.
struct ArrayReading {
    bool typedArray = false;
    bool shaped = false;
    std::vector<std::int64_t> extents;
    std::int64_t count = 0;
    bool masked = false;
    Bytes mask;
};
ArrayReading f_me_array(const Value& node);
/// Element width in bytes of an element tag (as decimal text), or 0.
std::size_t f_me_width(std::string_view tag);

}  // namespace programs::measurement
