#pragma once

// The orders and measures of text used across the programs. Texts are WTF-8, so the
// bytewise order of their bytes is their code-point order.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace programs::text_order {

// Unsigned bytewise order, a proper prefix first; result <0, 0, >0 (the byte difference,
// or the length difference when one is a prefix of the other).
long compareBytes(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) noexcept;
long compareBytes(std::string_view a, std::string_view b) noexcept;

// Code-point order of two WTF-8 texts: -1, 0 or 1.
int compareCodePoints(std::string_view a, std::string_view b) noexcept;

// UTF-16 code-unit order of two WTF-8 texts: -1, 0 or 1.
int compareUtf16(std::string_view a, std::string_view b) noexcept;

// Number of UTF-16 code units of a WTF-8 text.
std::size_t utf16Length(std::string_view wtf8) noexcept;

// Number of code points of a WTF-8 text.
std::size_t codePointCount(std::string_view wtf8) noexcept;

// Over UTF-16 code units, one step being a high surrogate and the unit after it (when it is not
// the last unit) or any other single unit:
// the units that the first n steps take (the text's length when it has fewer),
std::size_t unitsBefore(std::u16string_view utf16, std::size_t n) noexcept;
// and the steps whose first unit lies among the first n units.
std::size_t codePointsBefore(std::u16string_view utf16, std::size_t n) noexcept;

}  // namespace programs::text_order
