/*
 * Converts a double to half or single precision bits only when no information is lost, and expands
 * half bits back to a double. The two narrowing functions return nullopt for a NaN and for a value
 * that would be rounded. Infinities and signed zeros are kept.
 */
#include "cbor/float_width.hpp"

#include <bit>
#include <cfloat>
#include <cmath>
#include <limits>

namespace velto::detail {

std::optional<std::uint16_t> exactHalf(double value) {
    const std::uint16_t sign = std::signbit(value) ? 0x8000 : 0;
    if (std::isnan(value)) return std::nullopt;
    if (std::isinf(value)) return static_cast<std::uint16_t>(sign | 0x7C00);
    const double magnitude = std::fabs(value);
    if (magnitude == 0) return sign;
    // 65504 is the largest finite half, 2047 × 2^5.
    if (magnitude > 65504.0) return std::nullopt;
    const int exponent = std::ilogb(magnitude);  // magnitude = m × 2^exponent, 1 ≤ m < 2
    if (exponent >= -14) {
        const double scaled = std::ldexp(magnitude, 10 - exponent);  // 1024 ≤ scaled < 2048
        // A fraction left over means bits below the ten that a half stores. 1.5 scales to 1536,
        // which leaves mantissa 512 and gives 0x3E00.
        if (scaled != std::floor(scaled)) return std::nullopt;
        const auto mantissa = static_cast<std::uint16_t>(static_cast<int>(scaled) - 1024);
        return static_cast<std::uint16_t>(sign | ((exponent + 15) << 10) | mantissa);
    }
    const double scaled = std::ldexp(magnitude, 24);  // subnormal: units of 2^-24
    if (scaled != std::floor(scaled)) return std::nullopt;
    return static_cast<std::uint16_t>(sign | static_cast<std::uint16_t>(scaled));
}

std::optional<std::uint32_t> exactSingle(double value) {
    if (std::isnan(value)) return std::nullopt;
    // Has to precede the cast, which is undefined for a finite value outside the range of float.
    if (std::isfinite(value) && std::fabs(value) > FLT_MAX) return std::nullopt;
    const float narrow = static_cast<float>(value);
    if (std::bit_cast<std::uint64_t>(static_cast<double>(narrow)) != std::bit_cast<std::uint64_t>(value)) {
        return std::nullopt;
    }
    return std::bit_cast<std::uint32_t>(narrow);
}

double halfToDouble(std::uint16_t bits) {
    const int exponent = (bits >> 10) & 0x1F;
    const int mantissa = bits & 0x3FF;
    double magnitude;
    if (exponent == 0) {
        magnitude = std::ldexp(mantissa, -24);
    } else if (exponent == 31) {
        magnitude = mantissa == 0 ? std::numeric_limits<double>::infinity() : std::numeric_limits<double>::quiet_NaN();
    } else {
        // Adding 1024 restores the implicit leading bit: 0x3C00 gives 1024 × 2^-10 = 1.
        magnitude = std::ldexp(mantissa + 1024, exponent - 25);
    }
    return (bits & 0x8000) ? -magnitude : magnitude;
}

}  // namespace velto::detail
