/*
 * Drives the text program through its single entry point, f_text_api, with requests made of an
 * operation name and an argument. Results are printed to strings, and errors become their
 * messages, so one table can mix both. Further tests look at key order when formatting, the depth
 * limit of the formatter, and the integers that run hands to its caller.
 */
#include "programs/text/text_program.hpp"

#include <gtest/gtest.h>

#include "programs/codec/codec.hpp"
#include "programs/runtime/node.hpp"
#include "programs/runtime/primitives.hpp"
#include "show.hpp"
#include "text/node_read.hpp"

namespace programs::text {
namespace {

using testing::outcome;
using testing::show;

Value request(const char* op, Value arg) { return Value::list({Value::text(op), std::move(arg)}); }

std::string call(const Value& req) {
  std::string out;
  std::string o = outcome([&] { out = show(f_text_api(req)); });
  return o == "ok" ? out : o;
}

// Builds the UTF-8 text one code point at a time, so the offsets in the table count code points
// and not bytes.
std::string location(const char32_t* text, int64_t offset) {
  std::u32string s = text;
  std::string utf8;
  for (char32_t c : s) {
    Value one = r_points_text(Value::list({Value::integer(int64_t(c))}));
    utf8 += one.asText();
  }
  return call(request("location", Value::list({Value::text(utf8), Value::integer(offset)})));
}

TEST(TextProgram, Location) {
  struct Case {
    const char32_t* text;
    int64_t offset;
    const char* result;
  };
  const Case cases[] = {
      {U"", 0, "[1, 1]"},
      {U"abc", 0, "[1, 1]"},
      {U"\uFEFFab", 1, "[1, 1]"},
      {U"\uFEFFab", 2, "[1, 2]"},
      {U"a\r\nb", 3, "[2, 1]"},
      {U"a\r\nb", 2, "[2, 1]"},
      {U"a\r\nb", 4, "[2, 2]"},
      {U"a\rb", 2, "[2, 1]"},
      {U"a\nb", 2, "[2, 1]"},
      {U"a\n\nb", 3, "[3, 1]"},
      {U"ab", 2, "[1, 3]"},
      {U"ab", 3, "arg: location out of range"},
      {U"ab", -1, "arg: location out of range"},
  };
  for (const auto& c : cases) EXPECT_EQ(location(c.text, c.offset), c.result) << c.offset;
}

TEST(TextProgram, Operations) {
  struct Case {
    Value request;
    const char* result;
  };
  // The encoded map sorts its keys, so roundtrip shows the text in written order first and in
  // sorted order after decoding; 1.50 keeps its zero because it is stored as 150 with exponent -2.
  // Bytes with b ahead of a are refused at offset 2, where the sorted encoding has 61 in place of
  // 62. An unknown operation is noticed only after its text has parsed, so "bogus" with "a ;"
  // gives the parse error.
  const Case cases[] = {
      {request("inspect", Value::text("%velto 0 lbl\na 1")), "[\"a1616101\", \"%velto 0 lbl\n\na 1\n\", \"0\", \"lbl\"]"},
      {request("inspect", Value::text("a 1")), "[\"a1616101\", \"a 1\n\", null, null]"},
      {request("roundtrip", Value::text("b [1, 2]\na {c 1.50}")),
       "[\"a26161a16163c4822118966162820102\", \"b [ 1, 2 ]\na { c 1.50 }\n\", \"a { c 1.50 }\nb [ 1, 2 ]\n\"]"},
      {request("decode_format", Value::text("820102")), "\"[ 1, 2 ]\n\""},
      {request("decode_format", Value::text("A2616101616201")), "\"a 1\nb 1\n\""},
      {request("decode_format", Value::text("A2616201616101")), "re-encoding differs at offset 2"},
      {request("decode_format", Value::text("a10100")), "arg: map key has no text spelling"},
      {request("decode_format", Value::text("zz")), "arg: invalid hexadecimal bytes"},
      {request("parse", Value::text("a ;")), "unexpected character at offset 2"},
      {request("bogus", Value::text("a ;")), "unexpected character at offset 2"},
      {request("bogus", Value::text("a 1")), "arg: unknown text operation"},
      {Value::list({Value::list(), Value::text("")}), "arg: equality requires scalar operands"},
      {Value::list({Value::text("parse")}), "arg: index out of bounds"},
      {request("format", Value::list({Value::null(), Value::null()})), "arg: index out of bounds"},
      {request("parse", Value::integer(1)), "arg: expected text"},
  };
  for (const auto& c : cases) EXPECT_EQ(call(c.request), c.result) << show(c.request);
}

TEST(TextProgram, FormatKeepsWrittenOrderDecodeFormatDoesNot) {
  Value parsed = f_text_api(request("parse", Value::text("%velto 0\n\nb 1\na 2\n")));
  EXPECT_EQ(show(f_text_api(request("format", parsed))), "\"%velto 0\n\nb 1\na 2\n\"");
  // Slot 2, then 0, is the bare root node; encoding it leaves the layout behind and sorts the
  // keys.
  Value bytes = encoder::f_encode(itemAt(itemAt(parsed, 2), 0));
  EXPECT_EQ(show(f_text_api(request("decode_format", r_hex(bytes)))), "\"a 2\nb 1\n\"");
  // An empty label writes only the version; a version that is not a text fails with the runtime's message.
  Value emptyLabel = Value::list({Value::text("0"), Value::text(""), itemAt(parsed, 2), Value::list({Value::text(" c ")})});
  // The spaces around the comment text are trimmed, and the layout still keeps b before a.
  EXPECT_EQ(show(f_tx_format(emptyLabel)), "\"%velto 0\n\n-- c\nb 1\na 2\n\"");
  Value bad = Value::list({Value::integer(0), Value::null(), itemAt(parsed, 2), Value::list()});
  EXPECT_EQ(call(request("format", bad)), "arg: expected text");
}

TEST(TextProgram, DecodeFormatDepth) {
  // 1025 nested arrays decode (the codec allows more) but exceed the formatter's depth.
  std::string hex;
  // The byte 81 opens an array of one element, so each round adds a level around the final 00, the
  // integer 0.
  for (int i = 0; i < 1025; ++i) hex += "81";
  hex += "00";
  EXPECT_EQ(call(request("decode_format", Value::text(hex))), "arg: format depth limit");
  std::string ok;
  for (int i = 0; i < 1024; ++i) ok += "81";
  ok += "00";
  // Searching backwards from position 0 can match only there, which makes this a test for the
  // prefix.
  EXPECT_EQ(call(request("decode_format", Value::text(ok))).rfind("\"[", 0), 0u);
}

TEST(TextProgram, RunExportsHostIntegers) {
  Value result = run(request("location", Value::list({Value::text("a\nb"), Value::integer(2)})));
  ASSERT_TRUE(result.isList());
  // show prints integers through toMpz whatever their storage, so the big form has to be checked
  // directly.
  EXPECT_TRUE(result.items()[0].isBig());
  EXPECT_EQ(show(result), "[2, 1]");
}

}  // namespace
}  // namespace programs::text
