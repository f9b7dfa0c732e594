/*
 * Feeds short documents to f_tx_parse and compares the printed outcome with literal strings. A
 * parse yields a list of version, label, a pair of root node and root layout, and the document's
 * leading comments; the three helpers print the whole list or one half of that pair. When parsing
 * fails they give back the error message instead, so tables of values and tables of errors compare
 * strings in the same way. Several later tests build their input in code to pin down which of two
 * possible errors is raised, and at which offset.
 */
#include "text/parser.hpp"

#include <gtest/gtest.h>

#include "show.hpp"
#include "text/node_read.hpp"

namespace programs::text {
namespace {

using testing::outcome;
using testing::show;

// The lambda fills out by reference and outcome tells how the call ended: on "ok" the printed
// value is returned, otherwise the message.
std::string parse(const std::string& text) {
  std::string out;
  std::string o = outcome([&] { out = show(f_tx_parse(text)); });
  return o == "ok" ? out : o;
}

// Only the root node.
std::string root(const std::string& text) {
  std::string out;
  // Slot 2 of the result pairs the root node, at 0, with its layout, at 1.
  std::string o = outcome([&] { out = show(itemAt(itemAt(f_tx_parse(text), 2), 0)); });
  return o == "ok" ? out : o;
}

// Only the root layout.
std::string layout(const std::string& text) {
  std::string out;
  std::string o = outcome([&] { out = show(itemAt(itemAt(f_tx_parse(text), 2), 1)); });
  return o == "ok" ? out : o;
}

TEST(Parser, Documents) {
  struct Case {
    const char* text;
    const char* result;
  };
  // Comments before and after the header line gather in the last slot: "c" and "d" end up there
  // together, and the entry for a keeps an empty comment list although "-- d" stands right above
  // it.
  const Case cases[] = {
      {"", "[null, null, [[\"map\", []], [\"map\", [], [], true]], []]"},
      {"-- one\n--two\n", "[null, null, [[\"map\", []], [\"map\", [], [], true]], [\"one\", \"two\"]]"},
      {"%velto 0", "[\"0\", null, [[\"map\", []], [\"map\", [], [], true]], []]"},
      {"-- c\n%velto 0 app/x\n\n-- d\na 1",
       "[\"0\", \"app/x\", [[\"map\", [[[\"text\", \"a\"], [\"int\", \"1\"]]]], [\"map\", [[\"a\", null, [], null]], [], "
       "true]], [\"c\", \"d\"]]"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse(c.text), c.result) << c.text;
}

TEST(Parser, Values) {
  struct Case {
    const char* text;
    const char* node;
  };
  // Words and @names ahead of a value on its line annotate it: in "x big @n !e k 5" the extension
  // carries big and @n, while k annotates the 5 inside it. A newline ends this, so in "[@a\n@b 1]"
  // the first item is @a alone. Table cells differ: "@x 1" fills two columns, but "s 1" fills one.
  // Map pairs keep their written order.
  const Case cases[] = {
      {"a null", "[\"map\", [[[\"text\", \"a\"], [\"null\"]]]]"},
      {"a true, b false", "[\"map\", [[[\"text\", \"a\"], [\"bool\", true]], [[\"text\", \"b\"], [\"bool\", false]]]]"},
      {"a [nan, inf, -inf]",
       "[\"map\", [[[\"text\", \"a\"], [\"seq\", [[\"float\", \"f16\", \"7e00\"], [\"float\", \"f16\", \"7c00\"], "
       "[\"float\", \"f16\", \"fc00\"]]]]]]"},
      {"a \"x\"\nb :s\nc @i\nd -> @r",
       "[\"map\", [[[\"text\", \"a\"], [\"text\", \"x\"]], [[\"text\", \"b\"], [\"tagged\", \"70100\", [\"text\", \"s\"]]], "
       "[[\"text\", \"c\"], [\"tagged\", \"70102\", [\"text\", \"i\"]]], [[\"text\", \"d\"], [\"tagged\", \"70103\", "
       "[\"text\", \"r\"]]]]]"},
      {"\"null\" {b 1, a {}}",
       "[\"map\", [[[\"text\", \"null\"], [\"map\", [[[\"text\", \"b\"], [\"int\", \"1\"]], [[\"text\", \"a\"], [\"map\", "
       "[]]]]]]]]"},
      {"x !ext 5", "[\"map\", [[[\"text\", \"x\"], [\"tagged\", \"70105\", [\"seq\", [[\"text\", \"ext\"], [\"int\", \"5\"]]]]]]]"},
      {"x big @n !e k 5",
       "[\"map\", [[[\"text\", \"x\"], [\"tagged\", \"70101\", [\"seq\", [[\"seq\", [[\"tagged\", \"70100\", [\"text\", "
       "\"big\"]], [\"tagged\", \"70102\", [\"text\", \"n\"]]]], [\"tagged\", \"70105\", [\"seq\", [[\"text\", \"e\"], "
       "[\"tagged\", \"70101\", [\"seq\", [[\"seq\", [[\"tagged\", \"70100\", [\"text\", \"k\"]]]], [\"int\", "
       "\"5\"]]]]]]]]]]]]]"},
      {"x [@a\n@b 1]",
       "[\"map\", [[[\"text\", \"x\"], [\"seq\", [[\"tagged\", \"70102\", [\"text\", \"a\"]], [\"tagged\", \"70101\", "
       "[\"seq\", [[\"seq\", [[\"tagged\", \"70102\", [\"text\", \"b\"]]]], [\"int\", \"1\"]]]]]]]]]"},
      {"t [ | a b\n | @x 1\n]",
       "[\"map\", [[[\"text\", \"t\"], [\"seq\", [[\"map\", [[[\"text\", \"a\"], [\"tagged\", \"70102\", [\"text\", "
       "\"x\"]]], [[\"text\", \"b\"], [\"int\", \"1\"]]]]]]]]]"},
      {"t [ | a\n | s 1\n]",
       "[\"map\", [[[\"text\", \"t\"], [\"seq\", [[\"map\", [[[\"text\", \"a\"], [\"tagged\", \"70101\", [\"seq\", "
       "[[\"seq\", [[\"tagged\", \"70100\", [\"text\", \"s\"]]]], [\"int\", \"1\"]]]]]]]]]]]]"},
  };
  for (const auto& c : cases) EXPECT_EQ(root(c.text), c.node) << c.text;
}

TEST(Parser, Layouts) {
  struct Case {
    const char* text;
    const char* layout;
  };
  // A map layout lists its entries, the comments before its end and a flag, true for the root and
  // for braces, false for a table row. An entry holds the key, the value's layout or null, the
  // comments above and the one trailing it. A sequence layout holds item layouts, a comment list
  // per item, the tail comments and the table's column names or null. Both "first" and "one" land
  // in the first item's list, while a comment ahead of a table header is dropped.
  const Case cases[] = {
      {"a 1 -- after a\n-- before b\nb 2\n-- end",
       "[\"map\", [[\"a\", null, [], \"after a\"], [\"b\", null, [\"before b\"], null]], [\"end\"], true]"},
      {"s [ -- first\n  1 -- one\n  2\n  -- tail\n]",
       "[\"map\", [[\"s\", [\"seq\", [null, null], [[\"first\", \"one\"], []], [\"tail\"], null], [], null]], [], true]"},
      {"t [ -- dropped\n | a b\n | 1 2 -- row\n -- next\n | 3 4\n]",
       "[\"map\", [[\"t\", [\"seq\", [[\"map\", [[\"a\", null, [], null], [\"b\", null, [], null]], [], false], [\"map\", "
       "[[\"a\", null, [], null], [\"b\", null, [], null]], [], false]], [[\"row\"], [\"next\"]], [], [\"a\", \"b\"]], [], "
       "null]], [], true]"},
      {"t [\n | a b\n]", "[\"map\", [[\"t\", [\"seq\", [], [], [], [\"a\", \"b\"]], [], null]], [], true]"},
      {"x k {a 1}", "[\"map\", [[\"x\", [\"tag\", [\"map\", [[\"a\", null, [], null]], [], true]], [], null]], [], true]"},
      // A comment on the last line of a typed array broken over lines goes to the pending comments.
      {"a ^u8 [\n 1\n] -- c\nb 2", "[\"map\", [[\"a\", null, [], null], [\"b\", null, [\"c\"], null]], [], true]"},
  };
  for (const auto& c : cases) EXPECT_EQ(layout(c.text), c.layout) << c.text;
}

TEST(Parser, Errors) {
  struct Case {
    const char* text;
    const char* error;
  };
  // Offsets start at 0; where the text ends too soon they equal its length, as 6 for "a word". In
  // "b 1\na 2\nb 3\na 4" both keys repeat, b at 8 and a at 12, and 12 is reported because a is the
  // lesser key. In "a {b 1, b 2}, a 3" the inner repeat at 8 wins over the outer one at 14.
  const Case cases[] = {
      {"%velto 0 -- c", "header needs separator at offset 9"},
      {"%other 0", "invalid header at offset 0"},
      {"%velto 0.5", "header needs version at offset 7"},
      {"%velto 1f", "header needs version at offset 7"},
      {"a 1 b 2", "map pairs need separator at offset 4"},
      {"a\n1", "expected value at offset 1"},
      {"a word", "expected value at offset 6"},
      {"a word\n", "expected value at offset 6"},
      {"a [x]", "expected value at offset 4"},
      {"b 1\na 2\nb 3\na 4", "duplicate map key at offset 12"},
      {"null 1", "reserved bare key at offset 0"},
      {"1 1", "expected text key at offset 0"},
      {"t [ | a b\n | 1\n]", "wrong table cell count at offset 14"},
      {"t [ | a b\n | 1 2 | 3 4\n]", "table rows need separator at offset 17"},
      {"t [ | a a\n]", "duplicate table header at offset 8"},
      {"t [ | a\n x\n]", "expected table row at offset 9"},
      {"t [ | a\n | 1", "expected value at offset 12"},
      {"t [ | a\n", "expected table row at offset 8"},
      {"}", "unclosed or unmatched map at offset 0"},
      {"a {b 1", "unclosed or unmatched map at offset 6"},
      {"a [1", "sequence items need separator at offset 4"},
      {"a [1 2]", "sequence items need separator at offset 5"},
      {"a [", "expected value at offset 3"},
      {"a !e", "expected value at offset 4"},
      {"a -> b", "reference needs identifier at offset 5"},
      {"a |", "expected value at offset 2"},
      {"a %x", "expected value at offset 2"},
      {"a -- c\n", "expected value at offset 2"},
      {"a {b 1, b 2}, a 3", "duplicate map key at offset 8"},
      {"a 1\na 2 ;", "unexpected character at offset 8"},
      {"a ^u9 [1]", "unknown typed array at offset 2"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse(c.text), c.error) << c.text;
}

// The whole text is read as tokens before its structure counts: a lexical error after a
// structural one is the one raised, while a clean rest leaves the structural error.
TEST(Parser, LexicalErrorsComeFirst) {
  struct Case {
    const char* text;
    const char* error;
  };
  // In the first case the missing separator at 4 gives way to the open quote at 10.
  const Case cases[] = {
      {"a 1 b 2\nc \"open", "unterminated string at offset 10"},
      {"}\n\n\nx ;", "unexpected character at offset 6"},
      {"a [1 2]\nb ~zz:00", "unknown byte encoding at offset 10"},
      {"a ^u9 [1]\nb @", "empty sigil payload at offset 12"},
      {"a ^u8 [1 2]\nb \"x\\q\"", "unknown string escape at offset 16"},
      {"a 1 b 2\nc \"closed\"", "map pairs need separator at offset 4"},
      {"} -- a comment that runs to the end", "unclosed or unmatched map at offset 0"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse(c.text), c.error) << c.text;
  // The brackets alone already break the depth limit, yet the semicolon in the last position must
  // be the error reported.
  std::string deep = "a " + std::string(kTextDepthLimit + 1, '[') + " ;";
  EXPECT_EQ(parse(deep), "unexpected character at offset " + std::to_string(deep.size() - 1));
}

// Of the keys written twice, the least one's second place is the one reported, in small and
// large maps alike, whatever the order the repeats come in.
TEST(Parser, DuplicateKeyReported) {
  // Three is the smallest usable count, because k101 and k102 must exist before they are repeated.
  for (size_t keys : {3, 8, 12, 13, 17, 40}) {
    std::string text = "m {";
    // Numbering from 100 keeps these keys four characters wide, so the replacements below swap
    // names without moving any offset.
    for (size_t k = 0; k < keys; ++k) text.append("k").append(std::to_string(100 + k)).append(" 1\n");
    text += "k102 2\n";
    // The pair just added is seven characters long with its newline, so this is where k102 appears
    // for the second time.
    const size_t least = text.size() - 7;  // offsets count code points: the text is ASCII
    text += "k101 2\n";
    const size_t second = text.size() - 7;
    text += "k101 3\nk102 3\n}";
    // k101 sorts below k102, so its repeat is expected even though k102 repeats earlier; the third
    // appearances must not change that.
    EXPECT_EQ(parse(text), "duplicate map key at offset " + std::to_string(second)) << keys;
    std::string reversed = text;
    reversed.replace(least, 4, "k101");
    reversed.replace(second, 4, "k102");
    // With the names swapped, k101 repeats at the earlier of the two places.
    EXPECT_EQ(parse(reversed), "duplicate map key at offset " + std::to_string(least)) << keys;
  }
}

TEST(Parser, DepthLimit) {
  auto nested = [](size_t n) { return "a " + std::string(n, '[') + std::string(n, ']'); };
  // The innermost brackets print as an empty sequence, so finding it shows that the parser reached
  // the bottom.
  EXPECT_NE(parse(nested(kTextDepthLimit - 1)).find("[\"seq\", []]"), std::string::npos);
  // Two characters precede the first bracket, so the bracket that reaches the limit stands at 2 +
  // kTextDepthLimit - 1.
  EXPECT_EQ(parse(nested(kTextDepthLimit)), "text depth limit at offset " + std::to_string(2 + kTextDepthLimit - 1));
  // Far deeper input is refused the same way, without exhausting the stack.
  EXPECT_EQ(parse(nested(200000)), "text depth limit at offset " + std::to_string(2 + kTextDepthLimit - 1));
  std::string braces = "a ";
  for (size_t i = 0; i < kTextDepthLimit; ++i) braces += "{b ";
  // Each level takes three characters. The braces are never closed, but the depth error is raised
  // before the end of the text is reached.
  EXPECT_EQ(parse(braces), "text depth limit at offset " + std::to_string(2 + 3 * (kTextDepthLimit - 1)));
  std::string exts = "a ";
  for (size_t i = 0; i < kTextDepthLimit; ++i) exts += "!e ";
  // Extensions count as levels too, although they have no brackets.
  EXPECT_EQ(parse(exts), "text depth limit at offset " + std::to_string(2 + 3 * (kTextDepthLimit - 1)));
}

TEST(Parser, InvalidUnicode) {
  // The bytes ed a0 80 spell the surrogate U+D800, which UTF-8 does not allow. It surfaces as an
  // argument error without an offset.
  EXPECT_EQ(outcome([] { f_tx_parse(std::string_view("a \"\xed\xa0\x80\"")); }), "arg: invalid Unicode scalar");
}

}  // namespace
}  // namespace programs::text
