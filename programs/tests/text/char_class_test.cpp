/*
 * Pins the Unicode range tables and the character functions built on them. The table tests check
 * size, order and chosen ranges, and the class tests then walk the whole code point space and
 * compare totals, so one code point gained or lost is noticed. The remaining tests cover small
 * text helpers and the conversion between UTF-8 and code points, with run lengths chosen to cross
 * its block sizes.
 */
#include "text/char_class.hpp"

#include <gtest/gtest.h>

#include "show.hpp"
#include "text/unicode16_tables.hpp"

namespace programs::text {
namespace {

uint64_t count(std::span<const unicode16::CodeRange> ranges) {
  uint64_t n = 0;
  // Both ends of a range belong to it, hence the + 1: {0x30, 0x39} counts as 10.
  for (const auto& r : ranges) n += r.last - r.first + 1;
  return n;
}

// Requires ascending ranges with at least one code point missing between neighbours. Two ranges
// that merely touch, such as 10 to 19 and 20 to 29, fail, because they should be one.
void expectMaximalRuns(std::span<const unicode16::CodeRange> ranges) {
  for (size_t i = 0; i < ranges.size(); ++i) {
    EXPECT_LE(ranges[i].first, ranges[i].last) << i;
    if (i > 0) {
      EXPECT_GT(ranges[i].first, ranges[i - 1].last + 1) << "not maximal or not ascending at " << i;
    }
  }
}

TEST(WordTable, CountsAndShape) {
  auto word = unicode16::wordRanges();
  // ASSERT, not EXPECT, because the fixed indexes below reach up to 783 and would read past a
  // shorter table.
  ASSERT_EQ(word.size(), 784u);
  EXPECT_EQ(count(word), 144289u);
  expectMaximalRuns(word);
  const std::vector<std::pair<char32_t, char32_t>> first = {
      {0x30, 0x39}, {0x41, 0x5A}, {0x61, 0x7A}, {0xAA, 0xAA}, {0xB5, 0xB5},
      {0xBA, 0xBA}, {0xC0, 0xD6}, {0xD8, 0xF6}, {0xF8, 0x2C1}};
  for (size_t i = 0; i < first.size(); ++i) {
    EXPECT_EQ(word[i].first, first[i].first) << i;
    EXPECT_EQ(word[i].last, first[i].second) << i;
  }
  const std::vector<std::pair<char32_t, char32_t>> last = {
      {0x2F800, 0x2FA1D}, {0x30000, 0x3134A}, {0x31350, 0x323AF}, {0xE0100, 0xE01EF}};
  for (size_t i = 0; i < last.size(); ++i) {
    // 780 is the table's 784 ranges less the four expected last ones.
    EXPECT_EQ(word[780 + i].first, last[i].first) << i;
    EXPECT_EQ(word[780 + i].last, last[i].second) << i;
  }
  // The sixteenth piece of fifty ranges begins here.
  EXPECT_EQ(word[750].first, 0x1EE47u);
  EXPECT_EQ(word[750].last, 0x1EE47u);
}

TEST(WordTable, DigitRuns) {
  auto digits = unicode16::decimalDigitRanges();
  ASSERT_EQ(digits.size(), 70u);
  expectMaximalRuns(digits);
  EXPECT_EQ(digits.front().first, 0x660u);
  EXPECT_EQ(digits.back().first, 0x1FBF0u);
  EXPECT_EQ(digits.back().last, 0x1FBF9u);
  // The 70 runs are 68 of ten digits, one of 20 and one of 50. The longer two are whole digit sets
  // lying side by side, which the maximal-run rule joins.
  int tens = 0;
  for (const auto& r : digits) {
    uint32_t n = r.last - r.first + 1;
    if (n == 10) ++tens;
    else if (n == 20) EXPECT_EQ(r.first, 0x116D0u);
    else if (n == 50) EXPECT_EQ(r.first, 0x1D7CEu);
    else ADD_FAILURE() << "run of " << n << " at " << uint32_t(r.first);
  }
  EXPECT_EQ(tens, 68);
}

TEST(WordTable, Marks) {
  auto marks = unicode16::markRanges();
  expectMaximalRuns(marks);
  EXPECT_TRUE(unicode16::inRanges(marks, 0x300));   // Mn
  EXPECT_TRUE(unicode16::inRanges(marks, 0x903));   // Mc
  EXPECT_TRUE(unicode16::inRanges(marks, 0x20DD));  // Me
  EXPECT_FALSE(unicode16::inRanges(marks, 'a'));
  EXPECT_FALSE(unicode16::inRanges(marks, 0x660));
  // Every mark is a word code point.
  for (const auto& r : marks) {
    EXPECT_TRUE(f_tx_word(r.first) && f_tx_word(r.last)) << uint32_t(r.first);
  }
}

// The cases sit on edges: 0x323AF and 0xE01EF each end a table range, and the code point after
// each is no member. Negative and too large values must answer false.
TEST(WordClass, Members) {
  struct Case {
    CodePoint c;
    bool word;
  };
  const Case cases[] = {
      {'_', true},     {'-', true},     {'.', true},     {'/', true},     {'+', true},     {'a', true},
      {'Z', true},     {'0', true},     {' ', false},    {':', false},    {'=', false},    {'$', false},
      {'*', false},    {0xAA, true},    {0x300, true},   {0x20DD, true},  {0x660, true},   {0xB2, false},
      {0x2160, false}, {0x203F, false}, {0xD7, false},   {0x323AF, true}, {0xE01EF, true}, {0x323B0, false},
      {0xE01F0, false}, {0x110000, false}, {-1, false},
  };
  for (const auto& c : cases) EXPECT_EQ(f_tx_word(c.c), c.word) << std::hex << c.c;
  // 67 ASCII members, 144,294 in all.
  int64_t ascii = 0, total = 0;
  for (CodePoint c = 0; c <= 0x10FFFF; ++c) {
    if (f_tx_word(c)) {
      ++total;
      if (c < 128) ++ascii;
    }
  }
  // The table supplies 62 ASCII letters and digits; the class adds '_', '-', '.', '/' and '+',
  // giving 67. The same five raise the table's 144289 to 144294.
  EXPECT_EQ(ascii, 67);
  EXPECT_EQ(total, 144294);
}

TEST(WordClass, DigitValues) {
  struct Case {
    CodePoint c;
    int value;
  };
  // Inside a joined run the value restarts every ten: 0x1D7D8 lies 10 past 0x1D7CE and is 0, and
  // 0x1D7FF lies 49 past it and is 9.
  const Case cases[] = {{'0', 0},      {'9', 9},      {'A', -1},     {-1, -1},      {0x663, 3}, {0x1D7D8, 0},
                        {0x1D7FF, 9},  {0x116DA, 0},  {0xFF10, 0},   {0xB2, -1},    {0x1FBF9, 9}};
  for (const auto& c : cases) EXPECT_EQ(f_tx_digit_value(c.c), c.value) << std::hex << c.c;
  // This test is for ASCII digits, although the same code point has the digit value 3 above.
  EXPECT_FALSE(f_tx_digit(0x663));
  EXPECT_TRUE(f_tx_digit('7'));
}

TEST(TextUtilities, SpaceReservedCharTrimRepeat) {
  int spaces = 0;
  for (CodePoint c = 0; c <= 0x10FFFF; ++c) spaces += f_tx_space(c);
  EXPECT_EQ(spaces, 29);
  EXPECT_TRUE(f_tx_space(0x1C));
  EXPECT_TRUE(f_tx_space(0x3000));
  EXPECT_FALSE(f_tx_space(0x200B));
  EXPECT_FALSE(f_tx_space(-1));

  for (const char* w : {"true", "false", "null", "nan", "inf", "-inf"}) EXPECT_TRUE(f_tx_reserved(w)) << w;
  for (const char* w : {"True", "", "infinity", "-nan"}) EXPECT_FALSE(f_tx_reserved(w)) << w;

  const Points p = U"ab";
  // An index before the start or at the length gives -1, so a caller may look one past the end
  // without a bounds check.
  EXPECT_EQ(f_tx_char(p, -1), -1);
  EXPECT_EQ(f_tx_char(p, 2), -1);
  EXPECT_EQ(f_tx_char(p, 1), 'b');
  EXPECT_EQ(f_tx_char(Points(), 0), -1);

  // The leading space is U+3000, three bytes long, so trimming must work on code points; the inner
  // space stays.
  EXPECT_EQ(f_tx_trim("\xe3\x80\x80 a b\t\n"), "a b");
  EXPECT_EQ(f_tx_trim(" \t "), "");
  EXPECT_EQ(f_tx_repeat("ab", 3), "ababab");
  EXPECT_EQ(f_tx_repeat("ab", 0), "");
  EXPECT_EQ(f_tx_repeat("ab", -2), "");
  // Letters of one, two and four bytes: seven bytes, three code points.
  EXPECT_EQ(f_tx_len("a\xc3\xa9\xf0\x9f\x98\x80"), 3u);
}

TEST(TextUtilities, PointsOfTextAroundAsciiRuns) {
  // Wider letters after ASCII runs of every length across the 8-byte steps and 64-point runs
  // the conversion takes, each read back to the same text; a lone surrogate anywhere fails.
  const char32_t wide[] = {U'\u00e9', U'\u4e2d', U'\U0001F600'};
  // Up to 140 the runs pass 64 and 128, with lengths on both sides of each multiple of eight.
  for (size_t run = 0; run <= 140; ++run) {
    for (char32_t w : wide) {
      Points want(run, U'a');
      want.push_back(w);
      // Tails of 0 to 8 letters put the wide letter at the very end as well as before a full
      // 8-byte step.
      want.append(run % 9, U'b');
      std::string utf8 = pointsUtf8(want);
      EXPECT_EQ(utf8Points(utf8), want) << run;
      EXPECT_EQ(f_tx_len(utf8), want.size()) << run;
    }
    // The bytes ED A0 80 would encode U+D800, a surrogate, which valid UTF-8 excludes.
    std::string lone = std::string(run, 'a') + "\xed\xa0\x80" + std::string(run % 9, 'b');
    EXPECT_EQ(testing::outcome([&] { utf8Points(lone); }), "arg: invalid Unicode scalar") << run;
  }
  EXPECT_EQ(utf8Points(""), Points());
}

}  // namespace
}  // namespace programs::text
