/*
 * Classifies single code points and converts between UTF-8 text and code point sequences, with a
 * few string helpers on top. For words and digits, ASCII is decided by direct comparison and the
 * rest by the Unicode 16 tables. f_tx_trim shows the usual path: decode, test points at both ends,
 * encode what remains. The functions keep no state between calls.
 */
#include "text/char_class.hpp"

#include <array>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "programs/runtime/text_order.hpp"
#include "programs/runtime/wtf8.hpp"
#include "text/errors.hpp"
#include "text/unicode16_tables.hpp"

namespace programs::text {

bool f_tx_word(CodePoint c) {
  if (c < 128) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' ||
           c == '_' || c == '.' || c == '/' || c == '+';
  }
  return unicode16::inRanges(unicode16::wordRanges(), c);
}

int f_tx_digit_value(CodePoint c) {
  if (c >= '0' && c <= '9') return int(c - '0');
  if (c < 128) return -1;
  // Each range has to start at a zero digit, since the value is the offset modulo 10. U+0663 in a
  // range starting at U+0660 gives 3.
  for (const auto& r : unicode16::decimalDigitRanges()) {
    if (CodePoint(r.first) <= c && c <= CodePoint(r.last)) return int((c - CodePoint(r.first)) % 10);
  }
  return -1;
}

bool f_tx_space(CodePoint c) {
  if (c >= 0x09 && c <= 0x0D) return true;
  if (c >= 0x1C && c <= 0x20) return true;
  if (c >= 0x2000 && c <= 0x200A) return true;
  switch (c) {
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return false;
  }
}

// The match is exact and case-sensitive: "-inf" is reserved, "NaN" and "+inf" are not.
bool f_tx_reserved(std::string_view text) {
  static constexpr std::array<std::string_view, 6> kReserved = {"true", "false", "null", "nan", "inf", "-inf"};
  for (auto w : kReserved) {
    if (w == text) return true;
  }
  return false;
}

void appendUtf8Wide(std::string& out, char32_t c) { wtf8::append(out, c); }

// Needs from <= to, as the size is an unsigned difference. The leading ASCII stretch is written
// straight into the buffer.
std::string pointsUtf8(const Points& points, size_t from, size_t to) {
  std::string out(to - from, '\0');
  size_t n = 0;
  for (size_t i = from; i < to && points[i] < 0x80; ++i) out[n++] = char(points[i]);
  // Cuts off the unused zero bytes, so that appending continues right after the ASCII part.
  out.resize(n);
  for (size_t i = from + n; i < to; ++i) appendUtf8(out, points[i]);
  return out;
}


Points utf8Points(std::string_view text) {
  Points out;
  out.reserve(text.size());  // never more points than bytes
  char32_t run[64];          // points gathered here and appended a run at a time
  size_t n = 0;
  for (size_t i = 0; i < text.size();) {
    // Flushes while fewer than 8 slots are free, so the block copy below cannot overrun run.
    if (n + 8 > std::size(run)) {
      out.append(run, n);
      n = 0;
    }
    uint64_t eight;
    // Tests eight bytes at once: no high bit set means all are ASCII. memcpy avoids an unaligned
    // read.
    if (i + 8 <= text.size() && (std::memcpy(&eight, text.data() + i, 8), (eight & 0x8080808080808080u) == 0)) {
      for (size_t k = 0; k < 8; ++k) run[n + k] = char32_t(uint8_t(text[i + k]));
      i += 8;
      n += 8;
      continue;
    }
    if (uint8_t(text[i]) < 0x80) {
      run[n++] = char32_t(uint8_t(text[i++]));
      continue;
    }
    char32_t c = wtf8::next(text, i);
    // The WTF-8 decoder can yield surrogates, which are not Unicode scalars, so they are refused
    // here.
    if (c >= 0xD800 && c <= 0xDFFF) fail("invalid Unicode scalar");
    run[n++] = c;
  }
  out.append(run, n);
  return out;
}

size_t f_tx_len(std::string_view text) { return text_order::codePointCount(text); }

std::string f_tx_trim(std::string_view text) {
  Points p = utf8Points(text);
  size_t from = 0, to = p.size();
  while (from < to && f_tx_space(p[from])) ++from;
  while (to > from && f_tx_space(p[to - 1])) --to;
  return pointsUtf8(p, from, to);
}

std::string f_tx_cat(std::initializer_list<std::string_view> texts) {
  size_t n = 0;
  for (auto t : texts) n += t.size();
  std::string out;
  out.reserve(n);
  for (auto t : texts) out.append(t);
  return out;
}

std::string f_tx_repeat(std::string_view text, int64_t count) {
  std::string out;
  // Also keeps a negative count from becoming a huge size in the cast below.
  if (count <= 0) return out;
  out.reserve(text.size() * size_t(count));
  for (int64_t i = 0; i < count; ++i) out.append(text);
  return out;
}

}  // namespace programs::text
