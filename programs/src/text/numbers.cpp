#include "text/numbers.hpp"

#include <array>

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

size_t bitLength(const mpz_class& v) { return v == 0 ? 0 : mpz_sizeinbase(v.get_mpz_t(), 2); }

// Exact number of decimal digits of a positive integer.
long decimalDigits(const mpz_class& v) {
  if (v == 0) return 1;
  long n = long(mpz_sizeinbase(v.get_mpz_t(), 10));
  if (n > 1 && v < f_tx_pow(n - 1)) --n;
  return n;
}

mpz_class shifted(const mpz_class& v, long k) {
  mpz_class r;
  mpz_mul_2exp(r.get_mpz_t(), v.get_mpz_t(), mp_bitcnt_t(k));
  return r;
}

// a * 10^max(0,-n) compared with b * 10^max(0,n).
int compareScaled(const mpz_class& a, const mpz_class& b, long n) {
  if (n >= 0) return cmp(a, b * f_tx_pow(n));
  return cmp(a * f_tx_pow(-n), b);
}

bool isFinite(FloatBits bits) {
  Format f = formatOf(bits.width);
  return ((bits.bits >> f.m) & f.allOnes) != f.allOnes;
}

}  // namespace

mpz_class f_tx_pow(int64_t n) {
  mpz_class r = 1;
  if (n >= 1) mpz_ui_pow_ui(r.get_mpz_t(), 10, (unsigned long)n);
  return r;
}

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

FloatBits floatInfinity(int sign, int width) { return f_tx_ieee(sign, shifted(1, 1100), 1, width); }

FloatBits floatNaN(int width) {
  Format f = formatOf(width);
  return {width, (f.allOnes << f.m) | (uint64_t(1) << (f.m - 1))};
}

FloatBits f_tx_ieee(int sign, const mpz_class& a0, const mpz_class& b0, int width) {
  Format f = formatOf(width);
  uint64_t result = sign ? uint64_t(1) << (8 * width - 1) : 0;
  if (a0 == 0) return {width, result};
  // 2^e <= a/b < 2^(e+1)
  long e = long(bitLength(a0)) - long(bitLength(b0));
  if (e >= 0 ? a0 < shifted(b0, e) : shifted(a0, -e) < b0) --e;
  const uint64_t infinity = f.allOnes << f.m;
  if (e > f.bias) return {width, result | infinity};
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

FloatBits f_tx_float_raw(int sign, const mpz_class& magnitude, const mpz_class& exponent, int width) {
  if (magnitude == 0) return f_tx_ieee(sign, 0, 1, width);
  mpz_class s = decimalDigits(magnitude) + exponent;
  if (s > 310) return floatInfinity(sign, width);
  if (s < -330) return f_tx_ieee(sign, 0, 1, width);
  long e = exponent.get_si();
  FloatBits b64 = e >= 0 ? f_tx_ieee(sign, magnitude * f_tx_pow(e), 1, 8) : f_tx_ieee(sign, magnitude, f_tx_pow(-e), 8);
  if (width == 8) return b64;
  if (!isFinite(b64)) return floatInfinity(sign, width);
  FloatParts p = f_tx_float_parts(b64);
  return f_tx_ieee(sign, p.numerator, p.denominator, width);
}

FloatBits f_tx_float_node(FloatBits bits64) {
  FloatParts p = f_tx_float_parts(bits64);
  if (p.denominator == 0) {
    if (p.numerator != 0) return floatNaN(2);
    return floatInfinity(p.sign, 2);
  }
  for (int width : {2, 4}) {
    FloatBits narrow = f_tx_ieee(p.sign, p.numerator, p.denominator, width);
    if (!isFinite(narrow)) continue;
    FloatParts q = f_tx_float_parts(narrow);
    if (p.numerator * q.denominator == q.numerator * p.denominator) return narrow;
  }
  return bits64;
}

std::string f_fx_float(FloatBits bits) {
  FloatParts p = f_tx_float_parts(bits);
  std::string prefix = p.sign ? "-" : "";
  if (p.denominator == 0) return p.numerator != 0 ? "nan" : prefix + "inf";
  if (p.numerator == 0) return prefix + "0";
  const mpz_class& a = p.numerator;
  const mpz_class& b = p.denominator;
  // 10^n <= a/b < 10^(n+1)
  long n = decimalDigits(a) - decimalDigits(b);
  while (compareScaled(a, b, n) < 0) --n;
  while (compareScaled(a, b, n + 1) >= 0) ++n;
  mpz_class c;
  long d = 0;
  bool found = false;
  for (long digits = 1; digits <= 17; ++digits) {
    d = n - digits + 1;
    c = d >= 0 ? f_tx_round(a, b * f_tx_pow(d)) : f_tx_round(a * f_tx_pow(-d), b);
    if (f_tx_float_raw(p.sign, c, d, bits.width) == bits) {
      found = true;
      break;
    }
  }
  if (!found) fail("float rendering did not round trip");
  std::string D = c.get_str();
  while (D.size() > 1 && D.back() == '0') {
    D.pop_back();
    ++d;
  }
  long k = long(D.size());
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

std::string f_fx_decimal(const mpz_class& e, const mpz_class& m) {
  std::string out;
  if (m < 0) out += '-';
  mpz_class am = abs(m);
  std::string D = am.get_str();
  long k = long(D.size());
  if (e == 0) return out + D + "e0";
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

NumberDetails f_tx_number(const Points& points, int64_t start) {
  NumberDetails r;
  int64_t i = start;
  if (f_tx_char(points, i) == '-') {
    r.sign = 1;
    ++i;
  }
  int64_t from = i;
  while (f_tx_digit(f_tx_char(points, i))) ++i;
  if (i == from) failAt("expected digit", start);
  std::string digits = pointsUtf8(points, size_t(from), size_t(i));
  bool decimal = false;
  long fractionDigits = 0;
  if (f_tx_char(points, i) == '.' && f_tx_digit(f_tx_char(points, i + 1))) {
    decimal = true;
    int64_t f0 = ++i;
    while (f_tx_digit(f_tx_char(points, i))) ++i;
    digits += pointsUtf8(points, size_t(f0), size_t(i));
    fractionDigits = long(i - f0);
  }
  r.magnitude.set_str(digits, 10);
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
    if (j > e0) {
      mpz_class written(pointsUtf8(points, size_t(e0), size_t(j)), 10);
      r.exponent += negative ? mpz_class(-written) : written;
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
  if (isFloat) {
    r.kind = NumberKind::Float;
    r.floatNode = f_tx_float_node(f_tx_float_raw(r.sign, r.magnitude, r.exponent, 8));
  } else {
    r.kind = decimal ? NumberKind::Decimal : NumberKind::Int;
  }
  return r;
}

}  // namespace programs::text
