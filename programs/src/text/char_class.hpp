#pragma once
// Code-point classes and small text utilities shared by the text reader and writer.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace programs::text {

/// A text as its Unicode scalar values.
using Points = std::u32string;
/// A code point, or -1 for none.
using CodePoint = int64_t;

/// The code point at `i`, or -1 outside the text.
inline CodePoint f_tx_char(const Points& points, int64_t i) {
  return i >= 0 && i < int64_t(points.size()) ? CodePoint(points[size_t(i)]) : -1;
}

/// ASCII digits only.
inline bool f_tx_digit(CodePoint c) { return c >= '0' && c <= '9'; }

/// Whether `c` may stand in a bare word or a sigil's payload.
bool f_tx_word(CodePoint c);

/// Decimal digit value 0 to 9 of any script, or -1.
int f_tx_digit_value(CodePoint c);

/// The 29 white-space code points.
bool f_tx_space(CodePoint c);

/// The six reserved bare words.
bool f_tx_reserved(std::string_view text);

/// UTF-8 of scalar values (never a surrogate: the points come from checked text).
std::string pointsUtf8(const Points& points, size_t from, size_t to);
inline std::string pointsUtf8(const Points& points) { return pointsUtf8(points, 0, points.size()); }
void appendUtf8Wide(std::string& out, char32_t c);
inline void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) out.push_back(char(c));
  else appendUtf8Wide(out, c);
}

/// The scalar values of UTF-8 text; a lone surrogate (WTF-8) fails with "invalid Unicode scalar".
Points utf8Points(std::string_view text);

/// Number of code points of UTF-8 text.
size_t f_tx_len(std::string_view text);

/// The text without white space at both ends.
std::string f_tx_trim(std::string_view text);

/// The texts joined with nothing between them.
std::string f_tx_cat(std::initializer_list<std::string_view> texts);

/// The text repeated `count` times; empty for a count of 0 or less.
std::string f_tx_repeat(std::string_view text, int64_t count);

}  // namespace programs::text
