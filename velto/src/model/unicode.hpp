#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Character classes and UTF helpers shared by the text reader and writer.
namespace velto::detail {

/// Decodes UTF-8; each ill-formed sequence becomes U+FFFD.
std::u32string decodeUtf8(std::string_view text);
void appendUtf8(std::string& out, char32_t c);
/// The code point at data[0..size) (size > 0) and its length in bytes; an ill-formed sequence is
/// U+FFFD of length 1, as decodeUtf8 reads it.
std::size_t decodeOneUtf8(const std::uint8_t* data, std::size_t size, char32_t& out);
std::string toUtf8(std::u32string_view text);

/// Letters, numbers and marks of Unicode, and "_", "-", ".", "/", "+".
bool isWordChar(char32_t c);
/// The white space that ends numbers and bounds timestamps and "-inf".
bool isWhiteSpace(char32_t c);
/// Unicode White_Space, or U+FEFF: what comment text loses at its end.
bool isTrimmedSpace(char32_t c);

/// The six words that are literals, not names: true, false, null, nan, inf, -inf.
bool isReservedWord(std::u32string_view word);

/// Width of UTF-8 text in code points.
std::size_t codePointCount(std::string_view text);
/// Orders UTF-8 texts by their UTF-16 code units (a prefix first).
int compareUtf16(std::string_view a, std::string_view b);
/// Whether bytes are well-formed UTF-8 (no surrogates, nothing past U+10FFFF, shortest forms).
bool isWellFormedUtf8(const std::uint8_t* data, std::size_t size);

}  // namespace velto::detail
