/*
 * Tests typed array literals in both directions. Reading goes through the whole parser, with the
 * literal as the value of key a, and compares the printed node or the error message. Writing
 * parses such literals and hands their nodes to f_fx_array, whose head, row length and element
 * spellings are then checked.
 */
#include "text/typed_array.hpp"

#include <gtest/gtest.h>

#include "show.hpp"
#include "text/node_read.hpp"
#include "text/parser.hpp"

namespace programs::text {
namespace {

using testing::outcome;
using testing::show;

// The node of the value of key a.
std::string read(const std::string& literal) {
  std::string out;
  std::string o = outcome([&] {
    // The prefix "a " shifts the literal by two, so offset 2 in an error means the caret.
    Value root = itemAt(itemAt(f_tx_parse("a " + literal), 2), 0);
    // The root's content is its list of pairs; the first pair holds the key at 0 and the value at
    // 1.
    out = show(itemAt(itemAt(contentList(root), 0), 1));
  });
  return o == "ok" ? out : o;
}

TEST(TypedArray, Reading) {
  struct Case {
    const char* literal;
    const char* node;
  };
  // Elements are stored with the high byte first, so 258 becomes 0102, and negative integers use
  // two's complement. Nulls add a mask around the array, one bit per element from the lowest bit
  // up, set where a value is present: [1, null, 3] gives 05, bits 0 and 2, and the null leaves a
  // zero element in the data. A ninth element starts a second mask byte. The mask wraps the shape,
  // which in turn wraps the plain array. Repeated and trailing commas are accepted, and U+0662
  // reads as the digit 2.
  const Case cases[] = {
      {"^u8 []", "[\"tagged\", \"64\", [\"bytes\", \"\"]]"},
      {"^u8 [1, 2, 255]", "[\"tagged\", \"64\", [\"bytes\", \"0102ff\"]]"},
      {"^u8 [1,, 2,]", "[\"tagged\", \"64\", [\"bytes\", \"0102\"]]"},
      {"^u8 [\n 1 -- c\n 2\n]", "[\"tagged\", \"64\", [\"bytes\", \"0102\"]]"},
      {"^i8 [-128, 127]", "[\"tagged\", \"72\", [\"bytes\", \"807f\"]]"},
      {"^u16 [258]", "[\"tagged\", \"65\", [\"bytes\", \"0102\"]]"},
      {"^i32 [-2]", "[\"tagged\", \"74\", [\"bytes\", \"fffffffe\"]]"},
      {"^u64 [18446744073709551615]", "[\"tagged\", \"67\", [\"bytes\", \"ffffffffffffffff\"]]"},
      {"^i64 [-9223372036854775808]", "[\"tagged\", \"75\", [\"bytes\", \"8000000000000000\"]]"},
      {"^f16 [1, 1.5, nan, -inf]", "[\"tagged\", \"80\", [\"bytes\", \"3c003e007e00fc00\"]]"},
      {"^f32 [0.1, inf, nan]", "[\"tagged\", \"81\", [\"bytes\", \"3dcccccd7f8000007fc00000\"]]"},
      {"^f64 [-0, -0.0]", "[\"tagged\", \"82\", [\"bytes\", \"80000000000000000000000000000000\"]]"},
      {"^f64 [nan]", "[\"tagged\", \"82\", [\"bytes\", \"7ff8000000000000\"]]"},
      {"^u8 [1, null, 3]",
       "[\"tagged\", \"70107\", [\"seq\", [[\"bytes\", \"05\"], [\"tagged\", \"64\", [\"bytes\", \"010003\"]]]]]"},
      {"^u8 [1, 1, 1, 1, 1, 1, 1, 1, null]",
       "[\"tagged\", \"70107\", [\"seq\", [[\"bytes\", \"ff00\"], [\"tagged\", \"64\", [\"bytes\", \"010101010101010100\"]]]]]"},
      {"^u8:2x3 [1, 2, 3, 4, 5, 6]",
       "[\"tagged\", \"40\", [\"seq\", [[\"seq\", [[\"int\", \"2\"], [\"int\", \"3\"]]], [\"tagged\", \"64\", [\"bytes\", "
       "\"010203040506\"]]]]]"},
      {"^u8:0x5 []",
       "[\"tagged\", \"40\", [\"seq\", [[\"seq\", [[\"int\", \"0\"], [\"int\", \"5\"]]], [\"tagged\", \"64\", [\"bytes\", "
       "\"\"]]]]]"},
      {"^u8:1x\u0662 [null, 7]",
       "[\"tagged\", \"70107\", [\"seq\", [[\"bytes\", \"02\"], [\"tagged\", \"40\", [\"seq\", [[\"seq\", [[\"int\", \"1\"], "
       "[\"int\", \"2\"]]], [\"tagged\", \"64\", [\"bytes\", \"0007\"]]]]]]]]"},
  };
  for (const auto& c : cases) EXPECT_EQ(read(c.literal), c.node) << c.literal;
}

TEST(TypedArray, ReadingErrors) {
  struct Case {
    const char* literal;
    const char* error;
  };
  // Element errors point at the element, 7 for "^u8 [256]" because "a ^u8 [" takes seven
  // characters. Shape and type errors point at the array's own token, at 2. A literal that breaks
  // off reports the end of the text.
  const Case cases[] = {
      {"^u8 [256]", "unsigned array element out of range at offset 7"},
      {"^u8 [-1]", "unsigned array element out of range at offset 7"},
      {"^i8 [128]", "signed array element out of range at offset 7"},
      {"^i8 [-129]", "signed array element out of range at offset 7"},
      {"^u16 [1.0]", "integer array needs integers at offset 8"},
      {"^u16 [x]", "integer array needs integers at offset 8"},
      {"^f16 [1f]", "array type supplies float marker at offset 8"},
      {"^f16 [\"1\"]", "array type supplies float marker at offset 8"},
      {"^f16 [x]", "expected float array element at offset 8"},
      {"^u8:2x3 [1]", "shape count mismatch at offset 2"},
      {"^u8:6 [1]", "shape needs two extents at offset 2"},
      {"^u8:02x3 []", "leading zero extent at offset 2"},
      {"^u8:2y3 []", "invalid shape separator at offset 2"},
      {"^u8:2x []", "empty extent at offset 2"},
      {"^u8: []", "empty extent at offset 2"},
      {"^u9 [1]", "unknown typed array at offset 2"},
      {"^ [1]", "unknown typed array at offset 2"},
      {"^u8 1", "typed array needs brackets at offset 6"},
      {"^u8 [1 2]", "array elements need separators at offset 9"},
      {"^u8 [1", "array elements need separators at offset 8"},
      {"^u8 [", "integer array needs integers at offset 7"},
      {"^f32 [", "array type supplies float marker at offset 8"},
  };
  for (const auto& c : cases) EXPECT_EQ(read(c.literal), c.error) << c.literal;
}

// Arrays far longer than the tokens read ahead at once: the elements and the array's own token,
// which its shape error names after the walk, stay as read.
TEST(TypedArray, LongArrays) {
  // Lengths just around 16 and far above it are tried; none equals 21, so the 3x7 shape below must
  // fail for every one of them.
  for (int n : {15, 16, 17, 100, 1000}) {
    std::string elements, hex;
    for (int i = 0; i < n; ++i) {
      // Values wrap at 256 to stay within u8, which matters only for the run of 1000.
      elements.append(i ? ", " : "").append(std::to_string(i % 256));
      const char* digits = "0123456789abcdef";
      // 256 is a multiple of 16, so i % 16 is the low hex digit even after the value wraps.
      hex.append(1, digits[(i % 256) / 16]).append(1, digits[i % 16]);
    }
    EXPECT_EQ(read("^u8 [" + elements + "]"), "[\"tagged\", \"64\", [\"bytes\", \"" + hex + "\"]]") << n;
    EXPECT_EQ(read("^u8:3x7 [" + elements + "]"), "shape count mismatch at offset 2") << n;
  }
}

TEST(TypedArray, Writing) {
  Value root = itemAt(itemAt(f_tx_parse(std::string_view("a ^u8:2x3 [1, 2, 3, 4, 5, 6]\nb ^u8:2x0 []\nc ^f64 [-0, -0.0]")), 2), 0);
  const List& pairs = contentList(root).items();
  ArraySpelling a = f_fx_array(itemAt(pairs[0], 1));
  EXPECT_EQ(a.head, "^u8:2x3");
  // With a shape, a row is as long as the second extent.
  EXPECT_EQ(a.perRow, 3u);
  EXPECT_EQ(a.elements.size(), 6u);
  ArraySpelling b = f_fx_array(itemAt(pairs[1], 1));
  EXPECT_EQ(b.head, "^u8:2x0");
  // A second extent of 0 still gives a row length of 1, not 0.
  EXPECT_EQ(b.perRow, 1u);
  ArraySpelling c = f_fx_array(itemAt(pairs[2], 1));
  // Without a shape the row length is 10, even though this array has only two elements.
  EXPECT_EQ(c.perRow, 10u);
  // The integer spelling -0 keeps its sign, while -0.0 was read as plain zero, matching the bytes
  // expected in the reading table.
  EXPECT_EQ(c.elements, (std::vector<std::string>{"-0", "0"}));
}

}  // namespace
}  // namespace programs::text
