#pragma once

#include <cstdint>
#include <optional>

// IEEE 754 half precision and the narrowest exact width of a double.
namespace velto::detail {

/// The half-precision bits that hold this double exactly (subnormals included), if any.
std::optional<std::uint16_t> exactHalf(double value);
/// The single-precision bits that hold this double exactly, if any.
std::optional<std::uint32_t> exactSingle(double value);
double halfToDouble(std::uint16_t bits);

}  // namespace velto::detail
