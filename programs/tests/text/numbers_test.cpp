#include "text/numbers.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "show.hpp"
#include "text/lexer.hpp"

namespace programs::text {
namespace {

using testing::outcome;
using testing::show;

std::string readLiteral(const char32_t* literal) {
  Points p = literal;
  std::string result;
  std::string o = outcome([&] {
    NumberDetails d = f_tx_number(p, 0);
    result = show(numberNode(d)) + " end " + std::to_string(d.end);
  });
  return o == "ok" ? result : o;
}

TEST(NumberLiteral, Nodes) {
  struct Case {
    const char32_t* text;
    const char* expected;
  };
  const Case cases[] = {
      {U"007", "[\"int\", \"7\"] end 3"},
      {U"-0", "[\"int\", \"0\"] end 2"},
      {U"-0.0", "[\"tagged\", \"4\", [\"seq\", [[\"int\", \"-1\"], [\"int\", \"0\"]]]] end 4"},
      {U"1.50", "[\"tagged\", \"4\", [\"seq\", [[\"int\", \"-2\"], [\"int\", \"150\"]]]] end 4"},
      {U"1E+3", "[\"tagged\", \"4\", [\"seq\", [[\"int\", \"3\"], [\"int\", \"1\"]]]] end 4"},
      {U"2.5e-3", "[\"tagged\", \"4\", [\"seq\", [[\"int\", \"-4\"], [\"int\", \"25\"]]]] end 6"},
      {U"-12", "[\"int\", \"-12\"] end 3"},
      {U"123456789012345678901234567890", "[\"int\", \"123456789012345678901234567890\"] end 30"},
      {U"1 ", "[\"int\", \"1\"] end 1"},
      {U"1,", "[\"int\", \"1\"] end 1"},
      {U"1f", "[\"float\", \"f16\", \"3c00\"] end 2"},
      {U"1.5f", "[\"float\", \"f16\", \"3e00\"] end 4"},
      {U"65504f", "[\"float\", \"f16\", \"7bff\"] end 6"},
      {U"65505f", "[\"float\", \"f32\", \"477fe100\"] end 6"},
      {U"65520f", "[\"float\", \"f32\", \"477ff000\"] end 6"},
      {U"0.1f", "[\"float\", \"f64\", \"3fb999999999999a\"] end 4"},
      {U"-0f", "[\"float\", \"f16\", \"8000\"] end 3"},
      {U"0f", "[\"float\", \"f16\", \"0000\"] end 2"},
      {U"1e400f", "[\"float\", \"f16\", \"7c00\"] end 6"},
      {U"-1e400f", "[\"float\", \"f16\", \"fc00\"] end 7"},
      {U"1e-400f", "[\"float\", \"f16\", \"0000\"] end 7"},
      {U"5e-324f", "[\"float\", \"f64\", \"0000000000000001\"] end 7"},
      {U"1e999999999999999999999f", "[\"float\", \"f16\", \"7c00\"] end 24"},
      {U"1e-999999999999999999999f", "[\"float\", \"f16\", \"0000\"] end 25"},
      {U"1e", "malformed number at offset 0"},
      {U"1.", "malformed number at offset 0"},
      {U"1.5.2", "malformed number at offset 0"},
      {U"1_000", "malformed number at offset 0"},
      {U"0x10", "malformed number at offset 0"},
      {U"1F", "malformed number at offset 0"},
      {U"1fx", "malformed number at offset 0"},
      {U"1:2", "malformed number at offset 0"},
      {U"1e+", "malformed number at offset 0"},
      {U"-x", "expected digit at offset 0"},
  };
  for (const auto& c : cases) EXPECT_EQ(readLiteral(c.text), c.expected);
}

TEST(NumberLiteral, DetailsKeepSignMagnitudeExponent) {
  Points p = U"-12.340e5";
  NumberDetails d = f_tx_number(p, 0);
  EXPECT_EQ(d.kind, NumberKind::Decimal);
  EXPECT_EQ(d.sign, 1);
  EXPECT_EQ(d.magnitude, 12340);
  EXPECT_EQ(d.exponent, 2);
  EXPECT_EQ(d.end, 9);
}

// The literal's integers as its digits spell them, read as text: the reference for the reader.
struct Spelt {
  int sign;
  mpz_class magnitude;
  mpz_class exponent;
};

Spelt spelt(const std::string& literal) {
  size_t i = 0;
  Spelt s{0, 0, 0};
  if (literal[i] == '-') {
    s.sign = 1;
    ++i;
  }
  std::string digits;
  long fraction = 0;
  bool inFraction = false;
  for (; i < literal.size() && literal[i] != 'e' && literal[i] != 'f'; ++i) {
    if (literal[i] == '.') {
      inFraction = true;
      continue;
    }
    digits += literal[i];
    fraction += inFraction;
  }
  s.magnitude = mpz_class(digits, 10);
  s.exponent = -fraction;
  if (i < literal.size() && literal[i] == 'e') {
    std::string e = literal.substr(i + 1);
    if (!e.empty() && e.back() == 'f') e.pop_back();
    bool negative = e[0] == '-';
    if (e[0] == '-' || e[0] == '+') e = e.substr(1);
    mpz_class written(e, 10);
    s.exponent += negative ? mpz_class(-written) : written;
  }
  return s;
}

void expectSpelt(const std::string& literal, const NumberDetails& d) {
  Spelt want = spelt(literal);
  EXPECT_EQ(d.sign, want.sign) << literal;
  EXPECT_EQ(d.magnitude, want.magnitude) << literal;
  EXPECT_EQ(d.exponent, want.exponent) << literal;
  EXPECT_EQ(d.end, int64_t(literal.size())) << literal;
}

TEST(NumberLiteral, DigitsReadAsTheirIntegers) {
  // Around the 19 digits that are read without text, in the integer part, the fraction, both and
  // the exponent; leading zeros count as digits.
  const char* cases[] = {
      "9999999999999999999", "18446744073709551615", "18446744073709551616", "-9223372036854775808",
      "1234567890.123456789", "1234567890.1234567890", "0.0000000000000000001", "0000000000000000000001",
      "1e9223372036854775807", "1e-9223372036854775808", "1e99999999999999999999", "2.5e-0000000000000000007",
      "12345678901234567890123.4567890123456789e+1234567890123456789012f", "0", "-0.0", "7e0",
  };
  for (const char* c : cases) {
    std::string literal = c;
    Points p(literal.begin(), literal.end());
    expectSpelt(literal, f_tx_number(p, 0));
  }
}

TEST(NumberLiteral, RandomLiteralsReadIntoReusedDetails) {
  // One set of details read into again and again, as the lexer does, against fresh reading and
  // the digits' own integers.
  std::mt19937_64 random(20251216);
  auto digits = [&](int n) {
    std::string out;
    for (int k = 0; k < n; ++k) out += char('0' + random() % 10);
    return out;
  };
  NumberDetails reused;
  for (int round = 0; round < 2000; ++round) {
    std::string literal = random() % 2 ? "-" : "";
    literal += digits(1 + int(random() % 24));
    if (random() % 2) {
      literal += '.';
      literal += digits(1 + int(random() % 24));
    }
    if (random() % 3 == 0) {
      literal += random() % 2 ? "e-" : "e";
      literal += digits(1 + int(random() % 22));
    }
    if (random() % 4 == 0) literal += "f";
    Points p(literal.begin(), literal.end());
    f_tx_number(p, 0, reused);
    NumberDetails fresh = f_tx_number(p, 0);
    expectSpelt(literal, reused);
    EXPECT_EQ(reused.kind, fresh.kind) << literal;
    EXPECT_EQ(reused.floatNode, fresh.floatNode) << literal;
  }
}

FloatBits rawAt(const char* magnitude, long exponent, int width) {
  return f_tx_float_raw(0, mpz_class(magnitude), exponent, width);
}

TEST(FloatReading, RoundsTwiceThroughBinary64) {
  // Just above the midpoint between 1 and the next binary32 value: the binary64 rounding lands on
  // the midpoint, which then goes to the even neighbour 1.
  EXPECT_EQ(floatHex(rawAt("10000000596046447753906251", -25, 4)), "3f800000");
  // A direct rounding to binary32 would give 3f800001; the midpoint itself plus a clear excess does.
  EXPECT_EQ(floatHex(rawAt("10000000596046447753906251", -25, 8)), "3ff0000010000000");
  EXPECT_EQ(floatHex(rawAt("100000006", -8, 4)), "3f800001");
  EXPECT_EQ(floatHex(rawAt("1", -1, 4)), "3dcccccd");
  EXPECT_EQ(floatHex(rawAt("65520", 0, 2)), "7c00");  // overflows binary16 at its own width
  EXPECT_EQ(floatHex(rawAt("6", -8, 2)), "0001");
  EXPECT_EQ(floatHex(rawAt("2", -8, 2)), "0000");  // below half the smallest subnormal
}

std::string write(int width, uint64_t bits) { return f_fx_float(FloatBits{width, bits}); }

TEST(FloatWriting, DigitRule) {
  struct Case {
    int width;
    uint64_t bits;
    const char* text;
  };
  const Case cases[] = {
      {4, 0x3dcccccd, "0.1"},
      {2, 0x7bff, "65500"},
      {2, 0x0001, "6e-8"},
      {2, 0x3c00, "1"},
      {2, 0x8000, "-0"},
      {2, 0x7e00, "nan"},
      {2, 0xfe01, "nan"},
      {2, 0xfc00, "-inf"},
      {4, 0x7f800000, "inf"},
      {8, 0x3fb999999999999a, "0.1"},
      {8, 0x7fefffffffffffff, "1.7976931348623157e+308"},
      {8, 0x0000000000000001, "5e-324"},
      {8, 0x4415af1d78b58c40, "100000000000000000000"},
      {8, 0x444b1ae4d6e2ef50, "1e+21"},
      {8, 0x3eb0c6f7a0b5ed8d, "0.000001"},
      {8, 0x3e7ad7f29abcaf48, "1e-7"},
      {8, 0x3ff8000000000000, "1.5"},
      {8, 0x4058c00000000000, "99"},
      {8, 0x3fc5555555555555, "0.16666666666666666"},
      // A power of two whose lower neighbour is nearer: the nearest 16-digit candidate misses,
      // so the text takes 17 digits though a farther 16-digit one would read back.
      {8, 0x0060000000000000, "7.1202363472230444e-307"},
  };
  for (const auto& c : cases) EXPECT_EQ(write(c.width, c.bits), c.text) << std::hex << c.bits;
  // Every text reads back to its pattern at its width.
  for (const auto& c : cases) {
    FloatParts p = f_tx_float_parts(FloatBits{c.width, c.bits});
    if (p.denominator == 0) continue;
    std::string t = write(c.width, c.bits);
    Points pts(t.begin(), t.end());
    NumberDetails d = f_tx_number(pts, 0);
    EXPECT_EQ(f_tx_float_raw(d.sign, d.magnitude, d.exponent, c.width), (FloatBits{c.width, c.bits})) << t;
  }
}

TEST(FloatWriting, ShortestRoundTripAgreesWithLibraryAwayFromPowersOfTwo) {
  // Away from the powers of two the digit rule gives the shortest round trip: compare with to_chars.
  uint64_t x = 0x9E3779B97F4A7C15ull;
  for (int i = 0; i < 3000; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    uint64_t bits = x & 0x7fffffffffffffffull;
    if ((bits & 0x000fffffffffffffull) == 0) continue;
    if ((bits >> 52) == 0x7ff) continue;
    double d;
    std::memcpy(&d, &bits, 8);
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    std::string lib(buf, r.ptr);
    std::string ours = write(8, bits);
    // Compare digits and value; the layouts differ.
    Points pts(ours.begin(), ours.end());
    NumberDetails mine = f_tx_number(pts, 0);
    Points lp(lib.begin(), lib.end());
    NumberDetails theirs = f_tx_number(lp, 0);
    mpz_class a = mine.magnitude, b = theirs.magnitude;
    while (a != 0 && a % 10 == 0) a /= 10;
    while (b != 0 && b % 10 == 0) b /= 10;
    EXPECT_EQ(a, b) << ours << " vs " << lib;
  }
}

TEST(DecimalWriting, Spellings) {
  struct Case {
    long e;
    long m;
    const char* text;
  };
  const Case cases[] = {
      {0, 5, "5e0"},           {0, 0, "0e0"},          {3, 0, "0e3"},      {2, 15, "1.5e3"},
      {1, -12, "-1.2e2"},      {-6, 1, "0.000001"},    {-7, 1, "1e-7"},    {-5, 12345, "0.12345"},
      {-11, 12345, "1.2345e-7"}, {-3, 5, "0.005"},     {-2, 0, "0.00"},    {-2, 150, "1.50"},
      {-1, 0, "0.0"},          {-2, -150, "-1.50"},
  };
  for (const auto& c : cases) {
    std::string t = f_fx_decimal(c.e, c.m);
    EXPECT_EQ(t, c.text);
    Points pts(t.begin(), t.end());
    NumberDetails d = f_tx_number(pts, 0);
    EXPECT_EQ(d.kind, NumberKind::Decimal) << t;
    EXPECT_EQ(d.exponent, c.e) << t;
    EXPECT_EQ(d.sign ? mpz_class(-d.magnitude) : d.magnitude, c.m) << t;
  }
}

TEST(Rounding, TiesToEven) {
  EXPECT_EQ(f_tx_round(5, 2), 2);
  EXPECT_EQ(f_tx_round(7, 2), 4);
  EXPECT_EQ(f_tx_round(7, 3), 2);
  EXPECT_EQ(f_tx_round(8, 3), 3);
  EXPECT_EQ(f_tx_pow(0), 1);
  EXPECT_EQ(f_tx_pow(-3), 1);
  EXPECT_EQ(f_tx_pow(3), 1000);
}

// The conversions take the library's exact decimal routines where they answer and exact
// fractions otherwise; both must give the same patterns and texts. Compared here over every
// binary16 pattern and over binary32 and binary64 patterns and decimals chosen where rounding is
// hardest: subnormals, powers of two and ten, their neighbours and the exact midpoints.
class FloatPaths : public ::testing::Test {
 protected:
  uint64_t next() {
    _x ^= _x << 13;
    _x ^= _x >> 7;
    _x ^= _x << 17;
    return _x;
  }

  static FloatBits widen(FloatBits bits) {
    FloatParts p = f_tx_float_parts(bits);
    return f_tx_ieee(p.sign, p.numerator, p.denominator, 8);
  }

  static bool finite(FloatBits bits) { return f_tx_float_parts(bits).denominator != 0; }

  // Text and narrowest node of a pattern both ways.
  static void checkPattern(FloatBits bits) {
    ASSERT_EQ(f_fx_float(bits), floatTextExact(bits)) << bits.width << " " << std::hex << bits.bits;
    if (!finite(bits)) return;
    FloatBits wide = widen(bits);
    ASSERT_EQ(f_tx_float_node(wide), floatNodeExact(wide)) << std::hex << wide.bits;
  }

  // Reading magnitude * 10^exponent at every width both ways, for both signs.
  static void checkDecimal(const mpz_class& magnitude, const mpz_class& exponent) {
    for (int width : {2, 4, 8}) {
      for (int sign : {0, 1}) {
        ASSERT_EQ(f_tx_float_raw(sign, magnitude, exponent, width), floatRawExact(sign, magnitude, exponent, width))
            << magnitude.get_str() << "e" << exponent.get_str() << " width " << width;
      }
    }
  }

  // The exact midpoint between a finite positive binary64 pattern and the next, as a decimal,
  // and the decimals one unit of its last digit either side.
  static void checkMidpoint(uint64_t bits) {
    FloatParts p = f_tx_float_parts(FloatBits{8, bits});
    FloatParts q = f_tx_float_parts(FloatBits{8, bits + 1});
    if (p.denominator == 0 || q.denominator == 0) return;
    // (a/b + c/d) / 2 with b, d powers of two: scale to the larger denominator.
    mpz_class den = (p.denominator > q.denominator ? p.denominator : q.denominator) * 2;
    mpz_class num = p.numerator * (den / p.denominator) + q.numerator * (den / q.denominator);
    // num / 2^k = num * 5^k / 10^k
    long k = long(mpz_sizeinbase(den.get_mpz_t(), 2)) - 1;
    mpz_class five;
    mpz_ui_pow_ui(five.get_mpz_t(), 5, (unsigned long)k);
    mpz_class m = num * five;
    for (int delta : {-1, 0, 1}) checkDecimal(m + delta, -k);
  }

  uint64_t _x = 0x9E3779B97F4A7C15ull;
};

TEST_F(FloatPaths, EveryBinary16Pattern) {
  for (uint64_t b = 0; b < 0x10000; ++b) checkPattern(FloatBits{2, b});
}

TEST_F(FloatPaths, WideningAgreesWithExactFractions) {
  std::vector<FloatBits> patterns;
  for (uint64_t b = 0; b < 0x10000; ++b) patterns.push_back({2, b});
  for (uint64_t e = 0; e < 256; ++e) {  // every binary32 exponent, its ends and neighbours
    for (uint64_t low : {uint64_t(0), uint64_t(1), uint64_t(0x7fffff), uint64_t(0x400000)}) {
      patterns.push_back({4, (e << 23) | low});
      patterns.push_back({4, (e << 23) | low | 0x80000000});
    }
  }
  for (int i = 0; i < 20000; ++i) patterns.push_back({4, next() & 0xffffffff});
  for (int i = 0; i < 20000; ++i) patterns.push_back({8, next()});
  for (FloatBits bits : patterns) {
    ASSERT_EQ(floatFinite(bits), finite(bits)) << bits.width << " " << std::hex << bits.bits;
    if (finite(bits)) {
      ASSERT_EQ(f_tx_widen(bits), widen(bits)) << bits.width << " " << std::hex << bits.bits;
    }
  }
}

TEST_F(FloatPaths, Binary32Patterns) {
  std::vector<uint64_t> patterns = {0, 1, 2, 0x7fffff, 0x800000, 0x800001, 0x7f7fffff, 0x7f800000, 0x7fc00000,
                                    0x3f800000, 0x3dcccccd, 0x3effffff, 0x4b800000, 0x4b7fffff};
  for (uint64_t e = 0; e < 255; ++e) {  // every power of two and its neighbours
    patterns.push_back(e << 23);
    patterns.push_back((e << 23) + 1);
    if (e > 0) patterns.push_back((e << 23) - 1);
  }
  for (int i = 0; i < 20000; ++i) patterns.push_back(next() & 0xffffffff);
  for (uint64_t b : patterns) {
    checkPattern(FloatBits{4, b});
    checkPattern(FloatBits{4, b | 0x80000000});
  }
}

TEST_F(FloatPaths, Binary64Patterns) {
  std::vector<uint64_t> patterns = {0, 1, 2, 3, 0x000fffffffffffffull, 0x0010000000000000ull, 0x7fefffffffffffffull,
                                    0x7ff0000000000000ull, 0x7ff8000000000000ull, 0x3fb999999999999aull,
                                    0x0060000000000000ull, 0x4415af1d78b58c40ull, 0x444b1ae4d6e2ef50ull};
  for (uint64_t e = 0; e < 2047; ++e) {  // every power of two and its neighbours
    patterns.push_back(e << 52);
    patterns.push_back((e << 52) + 1);
    if (e > 0) patterns.push_back((e << 52) - 1);
  }
  for (int k = -325; k <= 309; ++k) {  // the patterns nearest the powers of ten and their neighbours
    FloatBits t = floatRawExact(0, 1, k, 8);
    patterns.push_back(t.bits);
    patterns.push_back(t.bits + 1);
    if (t.bits > 0) patterns.push_back(t.bits - 1);
  }
  for (int i = 0; i < 4000; ++i) patterns.push_back(next());
  for (int i = 0; i < 1000; ++i) patterns.push_back(next() & 0x000fffffffffffffull);  // subnormals
  for (int i = 0; i < 1000; ++i) patterns.push_back(next() & 0x800fffffffffffffull);  // and f16/f32 ranges below
  for (int i = 0; i < 2000; ++i) {  // short binary64s: values the narrower widths can hold
    patterns.push_back((next() & 0x0000ffe000000000ull) | (uint64_t(1008 + next() % 48) << 52));
    patterns.push_back((next() & 0x000ffffffe000000ull) | (uint64_t(896 + next() % 255) << 52));
  }
  for (uint64_t b : patterns) {
    if (((b >> 52) & 2047) == 2047 && (b & 0x000fffffffffffffull) && b != 0x7ff8000000000000ull) continue;
    checkPattern(FloatBits{8, b});
  }
}

TEST_F(FloatPaths, ReadingDecimals) {
  // Powers of ten past both ends, and digit strings of every length up to 40.
  for (int k = -400; k <= 400; k += 7) checkDecimal(1, k);
  checkDecimal(1, mpz_class("100000000000000000000000"));
  checkDecimal(1, mpz_class("-100000000000000000000000"));
  checkDecimal(mpz_class("10000000596046447753906251"), -25);
  checkDecimal(mpz_class("65520"), 0);
  checkDecimal(mpz_class("65519"), 0);
  for (int i = 0; i < 3000; ++i) {
    std::string digits = std::to_string(1 + next() % 9);
    int length = int(next() % 40);
    for (int j = 0; j < length; ++j) digits += char('0' + next() % 10);
    long exponent = long(next() % 680) - 360 - length;
    checkDecimal(mpz_class(digits), exponent);
  }
  // Exact midpoints between neighbours: where a reading rounds to even, and one digit off it.
  for (int i = 0; i < 1500; ++i) checkMidpoint(next() & 0x7fefffffffffffffull);
  for (uint64_t e = 1; e < 2046; e += 5) checkMidpoint((e << 52) - 1);
  // Midpoints of the narrower widths, which a reading meets after its binary64 rounding.
  for (int i = 0; i < 1500; ++i) {
    FloatBits f32{4, next() & 0x7f7fffff};
    FloatBits wide = widen(f32), wideNext = widen(FloatBits{4, f32.bits + 1});
    if (!finite(FloatBits{4, f32.bits + 1})) continue;
    // The binary64s around the midpoint of the two binary32s.
    uint64_t mid = (wide.bits + wideNext.bits) / 2;
    for (uint64_t b : {mid - 1, mid, mid + 1}) checkMidpoint(b);
  }
  for (uint64_t b = 0; b < 0x7c00; b += 3) {
    FloatBits wide = widen(FloatBits{2, b}), wideNext = widen(FloatBits{2, b + 1});
    uint64_t mid = (wide.bits + wideNext.bits) / 2;
    for (uint64_t m : {mid - 1, mid}) checkMidpoint(m);
  }
}

}  // namespace
}  // namespace programs::text
