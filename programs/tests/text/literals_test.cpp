/*
 * Calls the byte decoders and the temporal recogniser directly on code points, without the lexer.
 * Payload cases compare the decoded bytes as hex, or the error text, while temporal cases compare
 * the index where the match ends.
 */
#include "text/literals.hpp"

#include <gtest/gtest.h>

#include "show.hpp"

namespace programs::text {
namespace {

using testing::outcome;

// The bytes must be read as unsigned: a negative char would index before the digits. 0xfb gives 15
// and 11, so "fb".
std::string hexOf(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// The payload starts at index 0, so the 7 in an expected error can only come from the last
// argument, which shows that errors report the offset passed in.
std::string decode(bool base64, const char32_t* payload) {
  Points p = payload;
  std::string result;
  std::string o = outcome([&] {
    result = base64 ? f_tx_base64(p, 0, int64_t(p.size()), 7) : f_tx_unhex(p, 0, int64_t(p.size()), 7);
  });
  return o == "ok" ? hexOf(result) : o;
}

// Unused low bits are dropped, so "AR==" decodes to 01 just as "AQ==" does, and extra padding
// after a full group of four is accepted.
TEST(BytePayloads, HexAndBase64) {
  struct Case {
    bool base64;
    const char32_t* payload;
    const char* expected;
  };
  const Case cases[] = {
      {false, U"", ""},
      {false, U"ABcd", "abcd"},
      {false, U"abc", "odd hexadecimal length at offset 7"},
      {false, U"zz", "invalid hexadecimal digit at offset 7"},
      {true, U"", ""},
      {true, U"AQID", "010203"},
      {true, U"AQ==", "01"},
      {true, U"AR==", "01"},
      {true, U"AQI=", "0102"},
      {true, U"AQ", "invalid base64 padding at offset 7"},
      {true, U"AQ=", "invalid base64 padding at offset 7"},
      {true, U"A===", "invalid base64 length at offset 7"},
      {true, U"==", "leading base64 padding at offset 7"},
      {true, U"AQ==AA", "data after base64 padding at offset 7"},
      {true, U"AQID=", "010203"},
      {true, U"AQID====", "010203"},
      {true, U"A-B=", "invalid base64 at offset 7"},
      {true, U"+/+/", "fbffbf"},
  };
  for (const auto& c : cases) EXPECT_EQ(decode(c.base64, c.payload), c.expected) << c.base64;
}

// Recognition goes by shape, not calendar: "2024-13-45" matches to 10. A dangling "T" rejects the
// whole text, whereas " x" after a date leaves the date matched.
TEST(Temporal, Recognition) {
  struct Case {
    const char32_t* text;
    int64_t end;  // 0: no temporal
  };
  const Case cases[] = {
      {U"2024-01", 7},
      {U"2024-01-15", 10},
      {U"2024-01-15T10:30", 16},
      {U"2024-01-15 10:30:05.25Z", 23},
      {U"2024-01-15T10:30+05:30", 22},
      {U"10:30:00.5", 10},
      {U"10:30", 5},
      {U"2024-01-15 x", 10},
      {U"2024-01-15T10:30+0530", 0},
      {U"2024-01-15T", 0},
      {U"2024-13-45", 10},
      {U"2024", 0},
      {U"1:30", 0},
      {U"10:30.5", 0},              // a fraction needs seconds
      {U"10:30Z", 0},               // no zone after a time alone
      {U"2024-01-15T10", 0},
      {U"\U00000661\U00000662:30", 5},  // the callers see to an ASCII first digit
      {U"1\U00000662:3\U00000663", 5},   // later digits may be of any script
  };
  for (const auto& c : cases) {
    Points p = c.text;
    EXPECT_EQ(f_tx_temporal(p, 0), c.end) << std::string(p.begin(), p.end());
  }
  // At most 64 code points: a fraction that runs past them makes no temporal.
  Points longest = U"2024-01-15 10:30:00." + Points(44, U'5');
  // The prefix is 20 code points, so 44 digits reach exactly 64.
  EXPECT_EQ(f_tx_temporal(longest, 0), 64);
  Points tooLong = longest + U"5";
  // One digit more gives 0 rather than a match cut off at 64.
  EXPECT_EQ(f_tx_temporal(tooLong, 0), 0);
  Points offset = U"x 10:30";
  // The end is an index into the whole text, not a length: start 2 plus 5 gives 7.
  EXPECT_EQ(f_tx_temporal(offset, 2), 7);
}

}  // namespace
}  // namespace programs::text
