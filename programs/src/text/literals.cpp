/*
 * Decodes hexadecimal and Base64 payloads into raw bytes, and measures date and time literals
 * without converting them. The decoders walk the half-open range from..to and report bad input
 * through failAt at the caller's offset. The temporal side lays a bounded Window over the text,
 * matches the longest shape it can, then checks that the literal really ends there. A failed match
 * is not an error: f_tx_temporal just returns its start.
 */
#include "text/literals.hpp"

#include <algorithm>

#include "text/errors.hpp"

namespace programs::text {
namespace {

int hexValue(CodePoint c) {
  if (c >= '0' && c <= '9') return int(c - '0');
  if (c >= 'a' && c <= 'f') return int(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return int(c - 'A' + 10);
  return -1;
}

int base64Value(CodePoint c) {
  if (c >= 'A' && c <= 'Z') return int(c - 'A');
  if (c >= 'a' && c <= 'z') return int(c - 'a' + 26);
  if (c >= '0' && c <= '9') return int(c - '0' + 52);
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// A window of the text: code points from `base` up to `limit`, -1 outside.
struct Window {
  const Points& points;
  int64_t base;
  int64_t limit;
  CodePoint at(int64_t i) const { return base + i < limit ? f_tx_char(points, base + i) : -1; }
  bool digits(int64_t at0, int64_t count) const {
    for (int64_t k = 0; k < count; ++k) {
      if (f_tx_digit_value(at(at0 + k)) < 0) return false;
    }
    return true;
  }
};

// Returns the offset past HH:MM, HH:MM:SS or HH:MM:SS.fraction, or `at` itself when no time is
// there. A part that does not fit stays unread, so "12:30:5" ends at 5.
int64_t f_tx_time(const Window& w, int64_t at) {
  if (!(w.digits(at, 2) && w.at(at + 2) == ':' && w.digits(at + 3, 2))) return at;
  int64_t end = at + 5;
  if (w.at(end) == ':' && w.digits(end + 1, 2)) {
    end += 3;
    if (w.at(end) == '.' && w.digits(end + 1, 1)) {
      end += 1;
      while (w.digits(end, 1)) ++end;
    }
  }
  return end;
}

int64_t f_tx_temporal_scan(const Window& w) {
  if (w.digits(0, 4) && w.at(4) == '-' && w.digits(5, 2)) {
    int64_t end = 7;
    if (w.at(7) == '-' && w.digits(8, 2)) {
      end = 10;
      CodePoint sep = w.at(10);
      // The separator is taken only when a time follows it: "2024-05-01 x" stays 10 long.
      if (sep == 'T' || sep == ' ') {
        int64_t t = f_tx_time(w, 11);
        if (t > 11) {
          end = t;
          CodePoint z = w.at(end);
          if (z == 'Z') {
            end += 1;
          } else if ((z == '+' || z == '-') && w.digits(end + 1, 2) && w.at(end + 3) == ':' && w.digits(end + 4, 2)) {
            end += 6;
          }
        }
      }
    }
    return end;
  }
  return f_tx_time(w, 0);
}

bool endsToken(CodePoint c) { return !f_tx_word(c) && c != ':'; }

}  // namespace

std::string f_tx_unhex(const Points& points, int64_t from, int64_t to, int64_t offset) {
  if ((to - from) % 2 != 0) failAt("odd hexadecimal length", offset);
  for (int64_t i = from; i < to; ++i) {
    if (hexValue(points[size_t(i)]) < 0) failAt("invalid hexadecimal digit", offset);
  }
  std::string out;
  out.reserve(size_t(to - from) / 2);
  for (int64_t i = from; i < to; i += 2) {
    out.push_back(char(hexValue(points[size_t(i)]) * 16 + hexValue(points[size_t(i + 1)])));
  }
  return out;
}

std::string f_tx_base64(const Points& points, int64_t from, int64_t to, int64_t offset) {
  std::string out;
  int64_t data = 0, pads = 0;
  uint32_t buffer = 0;
  int bits = 0;
  for (int64_t i = from; i < to; ++i) {
    CodePoint c = points[size_t(i)];
    if (c == '=') {
      ++pads;
      continue;
    }
    if (pads > 0) failAt("data after base64 padding", offset);
    int v = base64Value(c);
    if (v < 0) failAt("invalid base64", offset);
    buffer = (buffer << 6) | uint32_t(v);
    bits += 6;
    ++data;
    // At most 7 bits wait here between rounds. "QUI=" carries 18 bits, giving the bytes "AB" with
    // 2 bits dropped, and its 3 data characters require exactly one pad.
    if (bits >= 8) {
      bits -= 8;
      out.push_back(char((buffer >> bits) & 0xFF));
      buffer &= (1u << bits) - 1;
    }
  }
  if (pads > 0 && data == 0) failAt("leading base64 padding", offset);
  if (data % 4 == 1) failAt("invalid base64 length", offset);
  if (data % 4 != 0 && pads != 4 - data % 4) failAt("invalid base64 padding", offset);
  return out;
}

int64_t f_tx_temporal(const Points& points, int64_t start) {
  int64_t limit = std::min<int64_t>(int64_t(points.size()), start + kTemporalLimit);
  Window w{points, start, limit};
  int64_t length = f_tx_temporal_scan(w);
  if (length == 0 || !endsToken(w.at(length))) return start;
  // The window answers -1 at its limit, which can look like the end of a token; the text itself
  // shows whether a longer literal was merely cut there.
  if (!endsToken(f_tx_char(points, start + length))) return start;
  return start + length;
}

}  // namespace programs::text
