/*
 * Reads number literals, converts them to binary floating point of width 2, 4 or 8 bytes, and
 * writes floats and decimals back as text. A literal becomes a sign, an integer magnitude and a
 * power of ten; a float literal then goes through a binary64 pattern to the narrowest width that
 * holds it exactly. Conversions have a quick path over the library's from_chars and to_chars and
 * an exact path over big-integer fractions, which takes over where the quick one gives up. Both
 * paths must round the same way, ties to even, or a value would depend on the route taken.
 */
#include "text/numbers.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

#include "text/errors.hpp"

namespace programs::text {
namespace {

struct Format {
  int m;      // fraction bits
  long bias;  // exponent bias
  uint64_t allOnes;
};

Format formatOf(int width) {
  if (width == 8) return {52, 1023, 2047};
  if (width == 4) return {23, 127, 255};
  return {10, 15, 31};
}

// Zero needs its own case because mpz_sizeinbase reports 1 for it.
size_t bitLength(const mpz_class& v) { return v == 0 ? 0 : mpz_sizeinbase(v.get_mpz_t(), 2); }

// Exact number of decimal digits of a positive integer.
long decimalDigits(const mpz_class& v) {
  if (v == 0) return 1;
  // In base 10 mpz_sizeinbase may report one digit too many. If 999 came back as 4, the test 999 <
  // 10^3 would bring it down to 3.
  long n = long(mpz_sizeinbase(v.get_mpz_t(), 10));
  if (n > 1 && v < f_tx_pow(n - 1)) --n;
  return n;
}

// Multiplies by 2^k; k must not be negative, since it is cast to an unsigned count.
mpz_class shifted(const mpz_class& v, long k) {
  mpz_class r;
  mpz_mul_2exp(r.get_mpz_t(), v.get_mpz_t(), mp_bitcnt_t(k));
  return r;
}

// a * 10^max(0,-n) compared with b * 10^max(0,n).
int compareScaled(const mpz_class& a, const mpz_class& b, long n) {
  // Compares a/b with 10^n without dividing: for 3/200 and n = -2 it sets 300 against 200, so the
  // fraction is the larger.
  if (n >= 0) return cmp(a, b * f_tx_pow(n));
  return cmp(a * f_tx_pow(-n), b);
}

bool isFinite(FloatBits bits) {
  Format f = formatOf(bits.width);
  return ((bits.bits >> f.m) & f.allOnes) != f.allOnes;
}

constexpr uint64_t kSign64 = uint64_t(1) << 63;

bool plainWidth(int width) { return width == 2 || width == 4 || width == 8; }

double asDouble(uint64_t bits) {
  double x;
  std::memcpy(&x, &bits, 8);
  return x;
}

uint64_t asBits(double x) {
  uint64_t bits;
  std::memcpy(&bits, &x, 8);
  return bits;
}

// The binary64 pattern of a finite pattern of width 2, 4 or 8; exact, as every such value is a binary64 one.
uint64_t widenBits(FloatBits bits) {
  if (bits.width == 8) return bits.bits;
  Format f = formatOf(bits.width);
  uint64_t fraction = bits.bits & ((uint64_t(1) << f.m) - 1);
  uint64_t field = (bits.bits >> f.m) & f.allOnes;
  // A zero exponent field marks a subnormal: no implied leading bit, and the same scale as field
  // 1. For width 2, the pattern 0x3C00 gives 1024 * 2^-10 = 1.
  uint64_t significand = field == 0 ? fraction : fraction | (uint64_t(1) << f.m);
  long e = long(field == 0 ? 1 : field) - f.bias - f.m;
  uint64_t out = asBits(std::ldexp(double(significand), int(e)));
  return (bits.bits >> (8 * bits.width - 1)) & 1 ? out | kSign64 : out;
}

// The pattern of width 2 or 4 nearest to a finite binary64 pattern, ties to even, too large
// giving the infinity.
uint64_t narrowBits(uint64_t b64, int width) {
  Format f = formatOf(width);
  uint64_t result = (b64 & kSign64) ? uint64_t(1) << (8 * width - 1) : 0;
  uint64_t fraction = b64 & ((uint64_t(1) << 52) - 1);
  uint64_t field = (b64 >> 52) & 2047;
  // Zero leaves early, as it has no leading bit from which to derive x.
  if (field == 0 && fraction == 0) return result;
  uint64_t sig = field == 0 ? fraction : fraction | (uint64_t(1) << 52);
  long e = long(field == 0 ? 1 : field) - 1075;  // value = sig * 2^e
  long x = long(std::bit_width(sig)) - 1 + e;    // 2^x <= value < 2^(x+1)
  // The lower bound on x fixes the last place for subnormals, so they lose digits instead of
  // exponent range. For 1.0 at width 2, x is 0 and q is -10, which makes l 1024 and the biased
  // exponent 15.
  long q = std::max(x, 1 - f.bias) - f.m;         // the exponent of the target's last place
  uint64_t l;
  if (e >= q) {
    l = sig << (e - q);
  } else {
    long s = q - e;
    // sig is below 2^53, so here it is under half of the last place and rounds to zero; shifting a
    // 64-bit value by 64 or more would also be undefined.
    if (s >= 64) {
      l = 0;
    } else {
      l = sig >> s;
      uint64_t rest = sig & ((uint64_t(1) << s) - 1), half = uint64_t(1) << (s - 1);
      if (rest > half || (rest == half && (l & 1))) ++l;
    }
  }
  // Rounding up may carry into one more bit. At width 2, 65520 is 2047.5 units of 32, a tie that
  // goes to 2048; halved to 1024 with q raised to 6, its biased exponent is 31, hence infinity.
  if (l >= (uint64_t(2) << f.m)) {
    l >>= 1;
    ++q;
  }
  // Without the leading bit the result is subnormal and its field stays 0. A subnormal rounded up
  // to exactly 2^m falls through and gets field 1.
  if (l < (uint64_t(1) << f.m)) return result | l;
  uint64_t biased = uint64_t(q + f.m + f.bias);
  if (biased >= f.allOnes) return result | (f.allOnes << f.m);
  return result | (biased << f.m) | (l - (uint64_t(1) << f.m));
}

// The binary64 nearest to magnitude * 10^exponent (magnitude > 0) through the library's exact
// reading; false where it reports the value out of range or the exponent is too large to write.
bool readBinary64(const mpz_class& magnitude, const mpz_class& exponent, uint64_t& out) {
  if (magnitude == 0 || !exponent.fits_slong_p()) return false;
  // A magnitude of up to 20 digits, the 'e' and an exponent of up to 20 characters fit in 48.
  char small[48];
  std::string large;
  const char* begin = small;
  char* end;
  if (magnitude.fits_ulong_p()) {
    end = std::to_chars(small, small + 24, magnitude.get_ui()).ptr;
  } else {
    large = magnitude.get_str();
    // The extra 24 characters make room for the 'e' and the exponent, written in place behind the
    // digits.
    large.resize(large.size() + 24);
    begin = large.data();
    end = large.data() + large.size() - 24;
  }
  *end++ = 'e';
  end = std::to_chars(end, end + 22, exponent.get_si()).ptr;
  double x = 0;
  auto r = std::from_chars(begin, end, x, std::chars_format::scientific);
  if (r.ec != std::errc() || r.ptr != end) return false;
  out = asBits(x);
  return true;
}

}  // namespace

// Powers below 1 all give 1, so callers negate a negative exponent and scale the other side of the
// fraction instead.
mpz_class f_tx_pow(int64_t n) {
  mpz_class r = 1;
  if (n >= 1) mpz_ui_pow_ui(r.get_mpz_t(), 10, (unsigned long)n);
  return r;
}

// Rounds a/b to the nearest integer, ties to even, for positive b. 7/2 leaves q = 3 and a tie, and
// the odd 3 becomes 4; 5/2 stays at 2.
mpz_class f_tx_round(const mpz_class& a, const mpz_class& b) {
  mpz_class q, r;
  mpz_fdiv_qr(q.get_mpz_t(), r.get_mpz_t(), a.get_mpz_t(), b.get_mpz_t());
  int c = cmp(mpz_class(r * 2), b);
  if (c > 0 || (c == 0 && mpz_odd_p(q.get_mpz_t()))) q += 1;
  return q;
}

const char* floatWidthName(int width) { return width == 8 ? "f64" : width == 4 ? "f32" : "f16"; }

std::string floatHex(FloatBits bits) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(size_t(bits.width) * 2, '0');
  for (int i = int(out.size()) - 1, shift = 0; i >= 0; --i, shift += 4) out[size_t(i)] = kDigits[(bits.bits >> shift) & 15];
  return out;
}

// 2^1100 exceeds the range of all three widths, so f_tx_ieee takes its overflow branch.
FloatBits floatInfinity(int sign, int width) { return f_tx_ieee(sign, shifted(1, 1100), 1, width); }

FloatBits floatNaN(int width) {
  Format f = formatOf(width);
  return {width, (f.allOnes << f.m) | (uint64_t(1) << (f.m - 1))};
}

// Rounds the fraction a0/b0 to the nearest pattern of the width, ties to even. The sign travels
// apart, a0 must not be negative and b0 must be positive. For 1/3 at width 2, e is -2, so 4096/3
// rounds to 1365, and field 13 with fraction 341 gives 0x3555.
FloatBits f_tx_ieee(int sign, const mpz_class& a0, const mpz_class& b0, int width) {
  Format f = formatOf(width);
  uint64_t result = sign ? uint64_t(1) << (8 * width - 1) : 0;
  if (a0 == 0) return {width, result};
  // 2^e <= a/b < 2^(e+1)
  long e = long(bitLength(a0)) - long(bitLength(b0));
  // The difference of bit lengths is either right or one too high: 5/3 starts at 1, and 5 < 6
  // lowers it to 0.
  if (e >= 0 ? a0 < shifted(b0, e) : shifted(a0, -e) < b0) --e;
  const uint64_t infinity = f.allOnes << f.m;
  if (e > f.bias) return {width, result | infinity};
  // Below the normal range the exponent is held, so the rounded significand may lack its leading
  // bit and become subnormal.
  if (e < 1 - f.bias) e = 1 - f.bias;
  mpz_class a = a0, b = b0;
  if (f.m - e >= 0) a = shifted(a, f.m - e);
  else b = shifted(b, e - f.m);
  mpz_class l = f_tx_round(a, b);
  const mpz_class top = shifted(1, f.m + 1);
  if (l >= top) {
    l >>= 1;
    ++e;
    if (e > f.bias) return {width, result | infinity};
  }
  uint64_t lv = mpz_get_ui(l.get_mpz_t());
  if (lv >= (uint64_t(1) << f.m)) result += (uint64_t(e + f.bias) << f.m) + lv - (uint64_t(1) << f.m);
  else result += lv;
  return {width, result};
}

FloatParts f_tx_float_parts(FloatBits bits) {
  Format f = formatOf(bits.width);
  FloatParts p;
  p.sign = int((bits.bits >> (8 * bits.width - 1)) & 1);
  uint64_t fraction = bits.bits & ((uint64_t(1) << f.m) - 1);
  uint64_t field = (bits.bits >> f.m) & f.allOnes;
  // A zero denominator marks the values that are not finite: numerator 0 for infinity, nonzero for
  // NaN. Callers must test it before using the fraction.
  if (field == f.allOnes) {
    p.numerator = mpz_class(fraction);
    p.denominator = 0;
    return p;
  }
  mpz_class significand = mpz_class(fraction);
  if (field == 0) field = 1;
  else significand += shifted(1, f.m);
  long k = long(field) - f.bias - f.m;
  if (k < 0) {
    p.numerator = significand;
    p.denominator = shifted(1, -k);
  } else {
    p.numerator = shifted(significand, k);
    p.denominator = 1;
  }
  return p;
}

FloatBits floatRawExact(int sign, const mpz_class& magnitude, const mpz_class& exponent, int width) {
  if (magnitude == 0) return f_tx_ieee(sign, 0, 1, width);
  // The value lies in [10^(s-1), 10^s), so these cutoffs catch certain overflow and certain
  // underflow before a huge power of ten is computed. They also keep the exponent small enough for
  // get_si.
  mpz_class s = decimalDigits(magnitude) + exponent;
  if (s > 310) return floatInfinity(sign, width);
  if (s < -330) return f_tx_ieee(sign, 0, 1, width);
  long e = exponent.get_si();
  FloatBits b64 = e >= 0 ? f_tx_ieee(sign, magnitude * f_tx_pow(e), 1, 8) : f_tx_ieee(sign, magnitude, f_tx_pow(-e), 8);
  if (width == 8) return b64;
  // Narrow widths are rounded from the binary64 result, just as the quick path does with
  // narrowBits. An infinity has no usable fraction and must leave first.
  if (!isFinite(b64)) return floatInfinity(sign, width);
  FloatParts p = f_tx_float_parts(b64);
  return f_tx_ieee(sign, p.numerator, p.denominator, width);
}

FloatBits f_tx_float_raw(int sign, const mpz_class& magnitude, const mpz_class& exponent, int width) {
  uint64_t b64;
  if (!plainWidth(width) || !readBinary64(magnitude, exponent, b64)) return floatRawExact(sign, magnitude, exponent, width);
  // readBinary64 sees only the magnitude, so the sign is put on afterwards.
  if (sign) b64 |= kSign64;
  return width == 8 ? FloatBits{8, b64} : FloatBits{width, narrowBits(b64, width)};
}

bool floatFinite(FloatBits bits) { return isFinite(bits); }

FloatBits f_tx_widen(FloatBits bits) { return {8, widenBits(bits)}; }

// Picks the narrowest width that keeps the value exactly: 1.5 fits width 2, 100000 needs width 4
// and 0.1 stays at width 8. Infinities and NaNs become width 2.
FloatBits f_tx_float_node(FloatBits bits64) {
  if (!isFinite(bits64)) return floatNodeExact(bits64);
  const double x = asDouble(bits64.bits);
  for (int width : {2, 4}) {
    FloatBits narrow{width, narrowBits(bits64.bits, width)};
    if (isFinite(narrow) && asDouble(widenBits(narrow)) == x) return narrow;
  }
  return bits64;
}

FloatBits floatNodeExact(FloatBits bits64) {
  FloatParts p = f_tx_float_parts(bits64);
  if (p.denominator == 0) {
    if (p.numerator != 0) return floatNaN(2);
    return floatInfinity(p.sign, 2);
  }
  for (int width : {2, 4}) {
    FloatBits narrow = f_tx_ieee(p.sign, p.numerator, p.denominator, width);
    if (!isFinite(narrow)) continue;
    FloatParts q = f_tx_float_parts(narrow);
    // The two denominators may differ, so equality is tested by cross-multiplying.
    if (p.numerator * q.denominator == q.numerator * p.denominator) return narrow;
  }
  return bits64;
}

namespace {

// The digits (no trailing zeros) and exponent of the shortest text of a finite nonzero pattern.
void shortestExact(const FloatParts& p, FloatBits bits, std::string& D, long& d) {
  const mpz_class& a = p.numerator;
  const mpz_class& b = p.denominator;
  // 10^n <= a/b < 10^(n+1)
  long n = decimalDigits(a) - decimalDigits(b);
  while (compareScaled(a, b, n) < 0) --n;
  while (compareScaled(a, b, n + 1) >= 0) ++n;
  mpz_class c;
  bool found = false;
  // Tries ever more digits until the text reads back as the same pattern; 17 suffice for binary64.
  // At width 2, 1/1024 fails with 10 and 98 but succeeds with 977 and d = -6.
  for (long digits = 1; digits <= 17; ++digits) {
    d = n - digits + 1;
    c = d >= 0 ? f_tx_round(a, b * f_tx_pow(d)) : f_tx_round(a * f_tx_pow(-d), b);
    if (floatRawExact(p.sign, c, d, bits.width) == bits) {
      found = true;
      break;
    }
  }
  if (!found) fail("float rendering did not round trip");
  D = c.get_str();
  // Rounding can carry, as 9.76 to 10, so trailing zeros move into the exponent.
  while (D.size() > 1 && D.back() == '0') {
    D.pop_back();
    ++d;
  }
}

// The same through the library's exact conversions: the value rounded to n significant digits,
// n rising from the shortest that could read back, until its binary64 reading (narrowed to the
// pattern's width) is the pattern. False when no n up to 17 does.
bool shortestFast(FloatBits bits, std::string& D, long& d) {
  const uint64_t magnitude = widenBits(bits) & ~kSign64;
  const double x = asDouble(magnitude);
  char buf[64];
  int from = 1;
  if (bits.width == 8) {  // no shorter text reads back at all
    auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
    // Counts the digits before the 'e', leaving out the point: "1.5e+00" gives 2.
    from = int(std::find(buf, r.ptr, 'e') - buf) - (r.ptr - buf > 1 && buf[1] == '.' ? 1 : 0);
  }
  for (int n = from; n <= 17; ++n) {
    auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific, n - 1);
    double back = 0;
    if (std::from_chars(buf, r.ptr, back, std::chars_format::scientific).ec != std::errc()) continue;
    uint64_t read = asBits(back);
    // A reading that narrows to infinity widens to a power of two above the width's largest finite
    // value, so it cannot match.
    if (bits.width != 8) read = widenBits(FloatBits{bits.width, narrowBits(read, bits.width)});
    if (read != magnitude) continue;
    const char* e = std::find(buf, r.ptr, 'e');
    D.clear();
    for (const char* c = buf; c < e; ++c) {
      if (*c != '.') D += *c;
    }
    long exponent = 0;
    // from_chars accepts a minus but not a plus, so a plus is stepped over.
    std::from_chars(e + (e[1] == '+' ? 2 : 1), r.ptr, exponent);
    // Treats D as an integer: "15" with exponent 0 gives d = -1.
    d = exponent - long(D.size()) + 1;
    while (D.size() > 1 && D.back() == '0') {
      D.pop_back();
      ++d;
    }
    return true;
  }
  return false;
}

std::string floatText(FloatBits bits, bool exact) {
  std::string D;
  long d = 0;
  std::string prefix;
  if (exact || !plainWidth(bits.width)) {
    FloatParts p = f_tx_float_parts(bits);
    if (p.sign) prefix.push_back('-');
    if (p.denominator == 0) return p.numerator != 0 ? "nan" : prefix + "inf";
    if (p.numerator == 0) return prefix + "0";
    shortestExact(p, bits, D, d);
  } else {
    // The same classes read from the fields, the exact fractions only when the fast digits fail.
    Format f = formatOf(bits.width);
    if ((bits.bits >> (8 * bits.width - 1)) & 1) prefix.push_back('-');
    uint64_t fraction = bits.bits & ((uint64_t(1) << f.m) - 1);
    uint64_t field = (bits.bits >> f.m) & f.allOnes;
    if (field == f.allOnes) return fraction != 0 ? "nan" : prefix + "inf";
    if (field == 0 && fraction == 0) return prefix + "0";
    if (!shortestFast(bits, D, d)) shortestExact(f_tx_float_parts(bits), bits, D, d);
  }
  long k = long(D.size());
  // fe is where the point falls, counted from the first digit. Digits "15" with fe = 1 give "1.5".
  // A lone "1" gives plain digits at fe = 21 but "1e+21" at 22, and "0.000001" at -5 but "1e-7" at
  // -6.
  long fe = d + k;
  std::string out = prefix;
  if (k <= fe && fe <= 21) {
    out += D;
    out.append(size_t(fe - k), '0');
  } else if (0 < fe && fe <= 21) {
    out += D.substr(0, size_t(fe));
    out += '.';
    out += D.substr(size_t(fe));
  } else if (-6 < fe && fe <= 0) {
    out += "0.";
    out.append(size_t(-fe), '0');
    out += D;
  } else {
    out += D[0];
    if (k > 1) {
      out += '.';
      out += D.substr(1);
    }
    out += 'e';
    if (fe - 1 >= 0) out += '+';
    out += std::to_string(fe - 1);
  }
  return out;
}

}  // namespace

std::string f_fx_float(FloatBits bits) { return floatText(bits, false); }
std::string floatTextExact(FloatBits bits) { return floatText(bits, true); }

// Writes m * 10^e so that reading it back gives the same magnitude and exponent; trailing zeros
// stay, so 150 with e = -2 is "1.50".
std::string f_fx_decimal(const mpz_class& e, const mpz_class& m) {
  std::string out;
  if (m < 0) out += '-';
  mpz_class am = abs(m);
  std::string D = am.get_str();
  long k = long(D.size());
  // The "e0" keeps a whole number a decimal, since f_tx_number would read bare digits as an int.
  if (e == 0) return out + D + "e0";
  // Six or more zeros after the point switch to exponent form: 5 with e = -6 is "0.000005", with e
  // = -7 "5e-7".
  if (e > 0 || -e - k >= 6) {
    out += D[0];
    if (k > 1) {
      out += '.';
      out += D.substr(1);
    }
    mpz_class x = e + k - 1;
    return out + "e" + x.get_str();
  }
  long ne = -e.get_si();  // 0 < ne < k + 6
  if (ne >= k) {
    out += "0.";
    out.append(size_t(ne - k), '0');
    return out + D;
  }
  return out + D.substr(0, size_t(k - ne)) + "." + D.substr(size_t(k - ne));
}

namespace {

// The integer spelt by the ASCII digits in [from, to); up to 19 digits fit in 64 bits and take no text.
mpz_class digitsValue(const Points& points, int64_t from, int64_t to) {
  // The base is given because GMP's default would take a leading zero as octal.
  if (to - from > 19) return mpz_class(pointsUtf8(points, size_t(from), size_t(to)), 10);
  uint64_t v = 0;
  for (int64_t k = from; k < to; ++k) v = v * 10 + uint64_t(points[size_t(k)] - '0');
  return mpz_class(static_cast<unsigned long>(v));
}

}  // namespace

// Fills a record that may hold an earlier number, so every field is set anew on success. "12.50"
// gives magnitude 1250 and exponent -2; "1.5e3" gives 15 and 2.
void f_tx_number(const Points& points, int64_t start, NumberDetails& r) {
  int64_t i = start;
  r.sign = 0;
  if (f_tx_char(points, i) == '-') {
    r.sign = 1;
    ++i;
  }
  int64_t from = i;
  while (f_tx_digit(f_tx_char(points, i))) ++i;
  if (i == from) failAt("expected digit", start);
  int64_t intEnd = i;
  bool decimal = false;
  long fractionDigits = 0;
  int64_t f0 = i;
  // A point belongs to the number only when a digit follows it.
  if (f_tx_char(points, i) == '.' && f_tx_digit(f_tx_char(points, i + 1))) {
    decimal = true;
    f0 = ++i;
    while (f_tx_digit(f_tx_char(points, i))) ++i;
    fractionDigits = long(i - f0);
  }
  // Nineteen decimal digits always fit in 64 bits; longer runs go through text.
  if (intEnd - from + fractionDigits <= 19) {
    uint64_t v = 0;
    for (int64_t k = from; k < intEnd; ++k) v = v * 10 + uint64_t(points[size_t(k)] - '0');
    for (int64_t k = f0; k < f0 + fractionDigits; ++k) v = v * 10 + uint64_t(points[size_t(k)] - '0');
    mpz_set_ui(r.magnitude.get_mpz_t(), v);
  } else {
    std::string digits = pointsUtf8(points, size_t(from), size_t(intEnd));
    digits += pointsUtf8(points, size_t(f0), size_t(f0 + fractionDigits));
    r.magnitude.set_str(digits, 10);
  }
  r.exponent = -fractionDigits;
  CodePoint c = f_tx_char(points, i);
  if (c == 'e' || c == 'E') {
    int64_t j = i + 1;
    bool negative = false;
    CodePoint s = f_tx_char(points, j);
    if (s == '+' || s == '-') {
      negative = s == '-';
      ++j;
    }
    int64_t e0 = j;
    while (f_tx_digit(f_tx_char(points, j))) ++j;
    // Without digits the 'e' stays unread and meets the check on the next character. With them,
    // even "1e3" is a decimal.
    if (j > e0) {
      mpz_class written = digitsValue(points, e0, j);
      if (negative) r.exponent -= written;
      else r.exponent += written;
      decimal = true;
      i = j;
    }
  }
  bool isFloat = false;
  if (f_tx_char(points, i) == 'f') {
    isFloat = true;
    ++i;
  }
  CodePoint next = f_tx_char(points, i);
  if (f_tx_word(next) || next == ':') failAt("malformed number", start);
  r.end = i;
  r.floatNode = FloatBits{};
  if (isFloat) {
    r.kind = NumberKind::Float;
    // Read at full width first, then narrowed only if exact: "1.5f" ends as 0x3E00 at width 2.
    r.floatNode = f_tx_float_node(f_tx_float_raw(r.sign, r.magnitude, r.exponent, 8));
  } else {
    r.kind = decimal ? NumberKind::Decimal : NumberKind::Int;
  }
}

NumberDetails f_tx_number(const Points& points, int64_t start) {
  NumberDetails r;
  f_tx_number(points, start, r);
  return r;
}

}  // namespace programs::text
