#pragma once

// WTF-8: UTF-8 that may also hold lone surrogates as their three-byte forms (never a high one
// directly followed by a low one, which is written as the four-byte form of the pair).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace programs::wtf8 {

// Well-formed WTF-8; counts code points.
bool valid(std::string_view s, std::size_t& points) noexcept;

// Strict UTF-8 (no surrogates); counts code points.
bool validUtf8(const std::uint8_t* data, std::size_t size, std::size_t& points) noexcept;

// The code points of well-formed UTF-8 or WTF-8, unchecked.
std::size_t pointsOf(const std::uint8_t* data, std::size_t size) noexcept;

// Whether a well-formed WTF-8 text holds a lone surrogate.
bool hasSurrogate(std::string_view s) noexcept;

// Decodes the code point at s[i] of well-formed WTF-8 and advances i.
char32_t next(std::string_view s, std::size_t& i) noexcept;

// Appends one code point (surrogates as three bytes).
void append(std::string& out, char32_t cp);

// Appends UTF-16 units, pairing surrogates where they pair.
void fromUtf16(std::u16string_view units, std::string& out, std::size_t& points);

// Appends b to a, merging a trailing high surrogate of a with a leading low one of b.
// Returns how many code points the merge removed (0 or 1).
std::size_t join(std::string& a, std::string_view b);

}  // namespace programs::wtf8
