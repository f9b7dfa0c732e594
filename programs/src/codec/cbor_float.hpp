#pragma once

// The codec's canonical-float test.

#include <cstddef>
#include <cstdint>

namespace programs::codec {

// Whether s * 2^e is exactly representable with p significant bits and top exponent t.
bool f_float_fits(std::uint64_t s, std::int64_t e, int p, int t) noexcept;

// Whether a 2, 4 or 8 byte big-endian float pattern is canonical: with shortest, no narrower width
// holds the value, infinities only in 2 bytes, NaN only 7e00; without, only non-canonical NaNs fail.
bool f_float_valid(const std::uint8_t* pattern, std::size_t width, bool shortest) noexcept;

}  // namespace programs::codec
