/*
 * Checks the text formatter in two ways: on parsed documents, which keep their comments and
 * written order, and on bare nodes, which have no layout and fall back to a canonical order.
 * Helpers return either the formatted text or the error text, so one table can hold successes and
 * refusals alike. Most document tests also format the result again, which shows both that the
 * output can be read back and that it is stable. The rest pin the one-line width, scalar
 * spellings, comment line breaks and the nesting limit.
 */
#include "text/formatter.hpp"

#include <gtest/gtest.h>

#include "programs/runtime/node.hpp"
#include "programs/text/text_program.hpp"
#include "show.hpp"
#include "text/node_read.hpp"
#include "text/parser.hpp"

namespace programs::text {
namespace {

using testing::outcome;

std::string format(const std::string& text) {
  std::string out;
  // The text is copied into a string because the value it is read from is a temporary that ends
  // with this statement.
  std::string o = outcome([&] { out = std::string(f_tx_format(f_tx_parse(text)).asText()); });
  // On failure the error text is returned in place of output, so a refused document shows its
  // reason in the comparison.
  return o == "ok" ? out : o;
}

// Formats a node with no layout, as a decoded value is.
std::string formatNode(const Value& node) {
  std::string out;
  std::string o = outcome([&] {
    // Rebuilds the shape of a parse result by hand: the third item pairs the root node with its
    // layout, and a null there stands for none. parsedRoot below reads the same slot.
    Value result = Value::list({Value::null(), Value::null(), Value::list({node, Value::null()}), Value::list()});
    out = std::string(f_tx_format(result).asText());
  });
  return o == "ok" ? out : o;
}

TEST(Formatter, Documents) {
  struct Case {
    const char* text;
    const char* formatted;
  };
  // The 56 code point limit leaves out the key but counts a prefix within the value: the sixteen
  // numbers in brackets take 56, and the leading "^u8 " makes 60, so that array breaks. A long
  // plain text has no broken form and stays on its line. Rows of maps become a table when the
  // sequence breaks, and stay maps if they fit on one line or if a cell could not be read back
  // from a row. A comment at the end of a line moves above its entry.
  const Case cases[] = {
      {"", ""},
      {"%velto 0", "%velto 0\n"},
      {"%velto 0 app/x\nb 1", "%velto 0 app/x\n\nb 1\n"},
      {"-- lead\n--\n%velto 0\n-- more\na 1", "%velto 0\n\n-- lead\n--\n-- more\na 1\n"},
      {"-- only", "-- only\n"},
      // The root is written one entry per line, aligned, in written order.
      {"bb 1, a 2", "bb 1\na  2\n"},
      {"a {x 1, y [1, 2]}", "a { x 1, y [ 1, 2 ] }\n"},
      // Exactly 56 code points stay on one line, 57 break.
      {"k [\"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\"]",
       "k [ \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\" ]\n"},
      {"k [\"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\"]",
       "k [\n  \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\"\n]\n"},
      {"k \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\"",
       "k \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\"\n"},
      {"m {b \"x\ny\", a 1}", "m {\n  b \"x\ny\"\n  a 1\n}\n"},
      {"a 1, abcd 2", "a    1\nabcd 2\n"},
      {"aaaaaaaaaaaaaaaaa 1, b 2", "aaaaaaaaaaaaaaaaa 1\nb 2\n"},
      {"\"a b\" 1, c 2", "\"a b\" 1\nc     2\n"},
      {"a 1 -- t\n-- l\nb 2\n-- end", "-- t\na 1\n-- l\nb 2\n-- end\n"},
      {"m {\n-- c\na 1}", "m {\n  -- c\n  a 1\n}\n"},
      {"x tag {a 1}", "x tag { a 1 }\n"},
      {"x tag @i {a \"1\n\"}", "x tag @i {\n  a \"1\n\"\n}\n"},
      {"e [] , f {}", "e []\nf {}\n"},
      {"t [\n | a b\n]", "t [\n  | a b\n]\n"},
      {"t [ | a b\n | 1 \"xy\"\n | 22 3\n]", "t [ { a 1, b \"xy\" }, { a 22, b 3 } ]\n"},
      {"t [ | a b\n | 1 \"xy\"\n | 22 3\n | 4 \"long enough to break the line\"\n]",
       "t [\n  | a  b\n  | 1  \"xy\"\n  | 22 3\n  | 4  \"long enough to break the line\"\n]\n"},
      {"s [{b 1, a 2}, {a 3, b 4}, {a 5, b \"ccccccccccccccccccccccccccccccccccccccc\"}]",
       "s [\n  | b                                         a\n  | 1                                         2\n  | 4                                         3\n"
       "  | \"ccccccccccccccccccccccccccccccccccccccc\" 5\n]\n"},
      // A row with a comment is written item by item, in canonical entry order.
      {"t [ | b a\n | 1 2 -- c\n | 3 4\n]", "t [\n  -- c\n  { a 2, b 1 }\n  { a 4, b 3 }\n]\n"},
      {"s [{a 1, b 2}]", "s [ { a 1, b 2 } ]\n"},
      // A read header that fails (an identifier before the last column) yields to the rows' own
      // order, which is how the rows would read back.
      {"t [ | q a\n | @x 1\n | 2 \"llllllllllllllllllllllllllllllllllllllllllllll\"\n]",
       "t [\n  | a                                                q\n  | 1                                                @x\n"
       "  | \"llllllllllllllllllllllllllllllllllllllllllllll\" 2\n]\n"},
      {"s [{a @x, b 1}, {a @y, b 2}, {a @z, b \"llllllllllllllllllllllllllllllll\"}]",
       "s [\n  { a @x, b 1 }\n  { a @y, b 2 }\n  { a @z, b \"llllllllllllllllllllllllllllllll\" }\n]\n"},
      {"s [{a 1, b @x}, {a 2, b @y}, {a 3, b \"llllllllllllllllllllllllllllllllllllllllllllll\"}]",
       "s [\n  | a b\n  | 1 @x\n  | 2 @y\n  | 3 \"llllllllllllllllllllllllllllllllllllllllllllll\"\n]\n"},
      {"s [{a -> @x, b 1}, {a -> @y, b \"llllllllllllllllllllllllllllllllllllllllllllll\"}]",
       "s [\n  | a     b\n  | -> @x 1\n  | -> @y \"llllllllllllllllllllllllllllllllllllllllllllll\"\n]\n"},
      {"s [{a k 1, b 1}, {a k 2, b \"llllllllllllllllllllllllllllllllllllllllllllll\"}]",
       "s [\n  | a   b\n  | k 1 1\n  | k 2 \"llllllllllllllllllllllllllllllllllllllllllllll\"\n]\n"},
      {"s [{a @k 1, b 1}, {a @k 2, b \"llllllllllllllllllllllllllllllllllllllllllllll\"}]",
       "s [\n  { a @k 1, b 1 }\n  {\n    a @k 2\n    b \"llllllllllllllllllllllllllllllllllllllllllllll\"\n  }\n]\n"},
      // A row reads "@" as a value after an extension name too: an identifier annotation under an
      // extension keeps the rows as maps.
      {"s [{a !x @A b -> @y, c 1}, {a !x @A b -> @y, c \"llllllllllllllllllllllllllllllllllllllllll\"}]",
       "s [\n  { a !x @A b -> @y, c 1 }\n  {\n    a !x @A b -> @y\n    c \"llllllllllllllllllllllllllllllllllllllllll\"\n  }\n]\n"},
      {"s [{a k !x @A 1, c 1}, {a k !x @A 2, c \"llllllllllllllllllllllllllllllllllllllllllllll\"}]",
       "s [\n  { a k !x @A 1, c 1 }\n  {\n    a k !x @A 2\n    c \"llllllllllllllllllllllllllllllllllllllllllllll\"\n  }\n]\n"},
      {"s [{a !x k 1, c 1}, {a !x k 2, c \"llllllllllllllllllllllllllllllllllllllllllllll\"}]",
       "s [\n  | a      c\n  | !x k 1 1\n  | !x k 2 \"llllllllllllllllllllllllllllllllllllllllllllll\"\n]\n"},
      {"s [{\"a b\" 1, c 2}, {\"a b\" 3, c \"llllllllllllllllllllllllllllllllllllllllllllllll\"}]",
       "s [\n  | \"a b\" c\n  | 1     2\n  | 3     \"llllllllllllllllllllllllllllllllllllllllllllllll\"\n]\n"},
      {"a ^u8 [1, 2, 255]", "a ^u8 [ 1, 2, 255 ]\n"},
      {"a ^f16 [1, 1.5, nan, -inf]", "a ^f16 [ 1, 1.5, nan, -inf ]\n"},
      {"a ^u8:2x3 [1, 2, 3, 4, 5, 6, ]", "a ^u8:2x3 [ 1, 2, 3, 4, 5, 6 ]\n"},
      {"a ^u32:2x3 [100000, 200000, 300000, 400000, 500000, 600000]",
       "a ^u32:2x3 [\n  100000, 200000, 300000\n  400000, 500000, 600000\n]\n"},
      {"a ^u8 [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15]",
       "a ^u8 [\n  0, 1, 2, 3, 4, 5, 6, 7, 8, 9\n  10, 11, 12, 13, 14, 15\n]\n"},
      {"a ^u8 [1, null, 3]", "a ^u8 [ 1, null, 3 ]\n"},
      {"a 1.0f, b 0.1f, c -0f, d 1e21f, e 1.50, f 5e0, g 1e-7",
       "a 1.0f\nb 0.1f\nc -0.0f\nd 1e+21f\ne 1.50\nf 5e0\ng 1e-7\n"},
      {"a :\"true\", b :\"a b\", c @true, d #sha256:ABCD, e ~b64:AQID, f 2024-01-15T10:30Z",
       "a :\"true\"\nb :\"a b\"\nc @true\nd #sha256:abcd\ne ~hex:010203\nf 2024-01-15T10:30Z\n"},
      {"a \"t\\tr\\r\\\"q\\\\\"", "a \"t\\tr\\r\\\"q\\\\\"\n"},
      {"a !ext {b 1}", "a !ext { b 1 }\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format(c.text), c.formatted) << c.text;
    // Formatting is idempotent.
    EXPECT_EQ(format(format(c.text)), format(c.text)) << c.text;
  }
}

// Counts units, not bytes: fifty two-byte letters make a string of 100 bytes.
std::string repeat(const std::string& unit, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += unit;
  return out;
}

TEST(Formatter, OneLineLimitCountsCodePoints) {
  // Each one-line form measured in code points, not bytes: two-byte letters in values and keys,
  // at exactly 56 and at 57.
  const std::string e = "\u00e9";
  struct Case {
    std::string text;
    std::string formatted;
  };
  // A quoted text of n letters is n + 2 code points but 2n + 2 bytes. With n = 48 that is 50
  // against 98, so measuring bytes would break lines that are expected to stay whole.
  auto value = [&](size_t n) { return "\"" + repeat(e, n) + "\""; };
  // Cases come in pairs, the longest form that fits and the same with one letter more. The key
  // before the container is not counted: { a value } with 48 letters is 48 + 8 = 56, and the "m "
  // before it is left out. Each container is measured by itself, so in the last case the outer
  // list breaks at 42 + 15 = 57 while the map inside, 42 + 8 = 50, stays on one line.
  const Case cases[] = {
      // "{ a " value " }": n + 8
      {"m {a " + value(48) + "}", "m { a " + value(48) + " }\n"},
      {"m {a " + value(49) + "}", "m {\n  a " + value(49) + "\n}\n"},
      // "[ " value " ]": n + 6
      {"s [" + value(50) + "]", "s [ " + value(50) + " ]\n"},
      {"s [" + value(51) + "]", "s [\n  " + value(51) + "\n]\n"},
      // "[ tag " value " ]": n + 10, the annotated value on its own line when broken
      {"s [tag " + value(46) + "]", "s [ tag " + value(46) + " ]\n"},
      {"s [tag " + value(47) + "]", "s [\n  tag " + value(47) + "\n]\n"},
      // "[ !x " value " ]": n + 9
      {"s [!x " + value(47) + "]", "s [ !x " + value(47) + " ]\n"},
      {"s [!x " + value(48) + "]", "s [\n  !x " + value(48) + "\n]\n"},
      // "[ { " key " 1 } ]": keys of k letters, k + 10
      {"s [{" + repeat(e, 46) + " 1}]", "s [ { " + repeat(e, 46) + " 1 } ]\n"},
      {"s [{" + repeat(e, 47) + " 1}]", "s [\n  { " + repeat(e, 47) + " 1 }\n]\n"},
      // Two items, one of them a map: "[ 1, { b " value " } ]": n + 15
      {"s [1, {b " + value(41) + "}]", "s [ 1, { b " + value(41) + " } ]\n"},
      {"s [1, {b " + value(42) + "}]", "s [\n  1\n  { b " + value(42) + " }\n]\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format(c.text), c.formatted) << c.text;
    // Formats the expected text itself, so both the whole and the broken form must be fixed
    // points.
    EXPECT_EQ(format(c.formatted), c.formatted) << c.text;
  }
}

Value parsedRoot(const char* text) {
  // Takes the node and leaves its layout behind, so the formatter cannot see the written order or
  // the original line breaks.
  return itemAt(itemAt(f_tx_parse(std::string_view(text)), 2), 0);
}

TEST(Formatter, CanonicalOrderWithoutLayout) {
  // Entries with one-line values first, each group by key bytes: upper case first, prefixes first.
  Value root = parsedRoot("b 1, a \"x\ny\", B 2, ab 3, a2 {c \"p\nq\"}, aa 4");
  // B, aa, ab and b have one-line values and come first; a and a2 follow because theirs span
  // lines, although a sorts before aa. Padding runs across both groups, to the width of the
  // two-letter keys.
  EXPECT_EQ(formatNode(root), "B  2\naa 4\nab 3\nb  1\na  \"x\ny\"\na2 {\n  c \"p\nq\"\n}\n");
  // A root that is not a map is written as a plain value, without keys.
  EXPECT_EQ(formatNode(node::seq({node::integer("1"), node::text("a")})), "[ 1, \"a\" ]\n");
  EXPECT_EQ(formatNode(node::integer("7")), "7\n");
}

TEST(Formatter, Spellings) {
  struct Case {
    Value node;
    const char* text;
  };
  // Takes a width and the raw bits in hex, so the cases can state signed zeros, NaN payloads and
  // the smallest subnormal exactly.
  auto floating = [](const char* w, const char* h) { return node::floating(w, h); };
  auto tag = [](const char* t, Value v) { return node::tagged(t, std::move(v)); };
  // A lone f32 is spelled with the digits of the widened double, so 3dcccccd reads
  // 0.10000000149011612f, while the same bits in an ^f32 array read 0.1, where the array names the
  // width. NaN payloads and signs are dropped. The decimal [2, 15] is 15 times ten squared,
  // written 1.5e3. In the masked array the bytes 01 01 are read from the lowest bit, so items 0
  // and 8 are present and the seven between are null. Nodes without a readable spelling give an
  // error instead of text.
  const Case cases[] = {
      {floating("f16", "3c00"), "1.0f"},
      {floating("f16", "8000"), "-0.0f"},
      {floating("f16", "7e00"), "nan"},
      {floating("f64", "fff8000000000001"), "nan"},
      {floating("f16", "fc00"), "-inf"},
      {floating("f32", "3dcccccd"), "0.10000000149011612f"},
      {floating("f64", "3fb999999999999a"), "0.1f"},
      {floating("f64", "4415af1d78b58c40"), "100000000000000000000.0f"},
      {floating("f64", "7fefffffffffffff"), "1.7976931348623157e+308f"},
      {floating("f64", "0000000000000001"), "5e-324f"},
      {floating("f64", "0060000000000000"), "7.1202363472230444e-307f"},
      {floating("f32", "3f800000"), "1.0f"},
      {tag("70100", node::text("a-b")), ":a-b"},
      {tag("70100", node::text("a:b")), ":\"a:b\""},
      {tag("70100", node::text("")), ":\"\""},
      {tag("70102", node::text("a:b=c")), "@a:b=c"},
      {tag("70103", node::text("r")), "-> @r"},
      {tag("70102", node::text("")), "arg: unspellable sigil payload"},
      {tag("70102", node::text("a b")), "arg: unspellable sigil payload"},
      {tag("70104", node::seq({node::text("a:b"), node::bytesHex("00")})), "arg: colon in hash algorithm"},
      // What the reader refuses is not written.
      {tag("70104", node::seq({node::text("sha256"), node::bytesHex("")})), "arg: a hash with no digest"},
      {tag("70106", node::text("")), "arg: empty temporal"},
      {tag("70106", node::text("x2024")), "arg: temporal must start with ASCII digit"},
      {tag("70106", node::text("2024-01-15T")), "arg: unspellable temporal"},
      {tag("70106", node::text("10:30:00." + std::string(60, '1'))), "arg: unspellable temporal"},
      {tag("4", node::seq({node::integer("2"), node::integer("15")})), "1.5e3"},
      {tag("4", node::seq({node::text("2"), Value::list({node::word("int"), Value::text("015")})})),
       "arg: invalid integer spelling"},
      {tag("99", node::null()), "arg: tag has no text spelling"},
      {Value::list({Value::text("bogus")}), "arg: no scalar spelling"},
      {Value::list({node::word("bool"), Value::integer(1)}), "arg: expected boolean"},
      {node::bytesHex("00ff"), "~hex:00ff"},
      {tag("70101", node::seq({node::seq({Value::integer(1)}), node::null()})), "arg: invalid annotation"},
      {tag("70101", node::seq({node::seq({tag("70103", node::text("x"))}), node::null()})),
       "arg: invalid annotation tag"},
      {tag("70101", node::seq({node::seq({tag("70100", node::text("true"))}), node::null()})),
       "arg: unspellable annotation"},
      {tag("70101", node::seq({node::seq({tag("70100", node::text("s")), tag("70102", node::text("i"))}),
                               node::null()})),
       "s @i null"},
      {tag("64", node::bytesHex("0102")), "^u8 [ 1, 2 ]"},
      {tag("70107", node::seq({node::bytesHex("0101"), tag("64", node::bytesHex("010203040506070809"))})),
       "^u8 [ 1, null, null, null, null, null, null, null, 9 ]"},
      {tag("73", node::bytesHex("8000ffff")), "^i16 [ -32768, -1 ]"},
      {tag("75", node::bytesHex("8000000000000000")), "^i64 [ -9223372036854775808 ]"},
      {tag("67", node::bytesHex("ffffffffffffffff")), "^u64 [ 18446744073709551615 ]"},
      {tag("81", node::bytesHex("3dcccccd")), "^f32 [ 0.1 ]"},
  };
  for (const auto& c : cases) {
    std::string out = formatNode(c.node);
    // Strips the single newline that ends a document so the table can list bare spellings. Error
    // texts have none and are left as they are.
    if (out.rfind("arg:", 0) != 0 && !out.empty() && out.back() == '\n') out.pop_back();
    EXPECT_EQ(out, c.text) << testing::show(c.node);
  }
}

// No comment line is ever broken by a carriage return or a line feed inside its text: each
// line of the comment is a comment line of its own, and the text reads back to the same value.
TEST(Formatter, CommentsHoldingLineBreaksAreWrittenLineByLine) {
  // A carriage return splits a comment just as a line feed would. Two in a row leave an empty line
  // between, written as a bare "--", and the spaces around each piece are dropped. The third case
  // also moves the comment below the header line.
  const struct {
    const char* text;
    const char* formatted;
  } cases[] = {
      {"b 1\n-- x\ry\na 2", "b 1\n-- x\n-- y\na 2\n"},
      {"b 1\n-- x \r\r y\na 2", "b 1\n-- x\n--\n-- y\na 2\n"},
      {"-- p\rq\n%velto 0\na 1", "%velto 0\n\n-- p\n-- q\na 1\n"},
      {"s [\n  -- one\rtwo\n  1\n]", "s [\n  -- one\n  -- two\n  1\n]\n"},
  };
  for (const auto& c : cases) {
    const std::string out = format(c.text);
    EXPECT_EQ(out, c.formatted) << c.text;
    // Searches the whole output, since a carriage return left anywhere would be read as another
    // line break on the next pass.
    EXPECT_EQ(out.find('\r'), std::string::npos) << c.text;
    EXPECT_EQ(format(out), out) << c.text;
  }
}

TEST(Formatter, Errors) {
  // Keys are written as text, so a map keyed by an integer has no spelling and the whole format
  // fails, even though its value is a plain null.
  Value intKey = node::map({node::pair(node::integer("1"), node::null())});
  EXPECT_EQ(formatNode(intKey), "arg: map key has no text spelling");
  // The element tag inside a masked array must be a known array tag; 99 is refused there with a
  // message different from the one it gets as a lone node.
  EXPECT_EQ(formatNode(node::tagged("70107", node::seq({node::bytesHex("01"), node::tagged("99", node::bytesHex("01"))}))),
            "arg: unknown array tag");
}

TEST(Formatter, DepthLimit) {
  // Wraps the leaf in the given number of sequences, so the leaf itself sits at exactly that
  // depth, with the root at 0.
  auto nestedSeq = [](size_t depth, Value leaf) {
    Value v = std::move(leaf);
    for (size_t i = 0; i < depth; ++i) v = node::seq({v});
    return v;
  };
  // The root at depth 0: containers at depths 0 to 1023, a scalar at 1024 inside them.
  EXPECT_NE(formatNode(nestedSeq(kFormatDepthLimit, node::null())).rfind("arg:", 0), 0u);
  // An empty container counts as a level of its own: at the depth where a null is accepted, an
  // empty sequence or map is refused.
  EXPECT_EQ(formatNode(nestedSeq(kFormatDepthLimit, node::seq({}))), "arg: format depth limit");
  EXPECT_EQ(formatNode(nestedSeq(kFormatDepthLimit, node::map({}))), "arg: format depth limit");
  Value annotated = node::tagged("70101", node::seq({node::seq({node::tagged("70100", node::text("a"))}), node::null()}));
  // An annotation also takes a level, so the null that passes bare at this depth fails once
  // annotated.
  EXPECT_EQ(formatNode(nestedSeq(kFormatDepthLimit, annotated)), "arg: format depth limit");
  // Far past the limit the answer must still be the error, so the depth has to be checked on the
  // way down, before the stack runs out.
  EXPECT_EQ(formatNode(nestedSeq(100000, node::null())), "arg: format depth limit");
}

TEST(Formatter, DeepBrokenNestingWritesWithoutRecursion) {
  // 1023 nested maps, each broken by a multi-line text at the bottom.
  std::string text = "a ";
  // The root map plus 1022 opened here make the 1023 levels. The text at the bottom spans two
  // lines, which rules out the one-line form for every map around it.
  for (int i = 0; i < 1022; ++i) text += "{b ";
  text += "\"x\ny\"";
  for (int i = 0; i < 1022; ++i) text += "}";
  std::string out = format(text);
  // The output indents two more spaces per level and reaches about two megabytes, so a failure
  // prints just its first 200 characters.
  ASSERT_EQ(out.rfind("arg:", 0), std::string::npos) << out.substr(0, 200);
  // Reading the result back sends the deep nesting through the parser once more and must give the
  // same text.
  EXPECT_EQ(format(out), out);
}

}  // namespace
}  // namespace programs::text
