/*
 * Runs f_tx_lex over short UTF-32 texts and compares the whole result as one string. The helper
 * lex flattens the token list into a line, or gives the error text in its place, so the table of
 * good inputs and the table of failing ones share one path. An expected string therefore pins
 * kind, value, offset and position of the tokens together, and a change to any of them fails its
 * case.
 */
#include "text/lexer.hpp"

#include <gtest/gtest.h>

#include "show.hpp"

namespace programs::text {
namespace {

using testing::outcome;
using testing::show;

// Each token as kind(value)@offset line:column>end line, space-separated.
std::string lex(const char32_t* text) {
  // The conversion from a bare pointer stops at the first zero, so a case can't hold U+0000.
  Points p = text;
  std::string out;
  std::string o = outcome([&] {
    TokenList list = f_tx_lex(p);
    for (const Token& t : list.tokens) {
      if (!out.empty()) out += ' ';
      out += tokenKindName(t.kind);
      // A node wins over the text. A line feed is spelled nl to keep the expected string on one
      // line; any other separator text prints as a comma.
      std::string value = !t.node.isNull() ? show(t.node)
                          : t.kind == TokenKind::Sep ? (t.text == "\n" ? "nl" : ",")
                                                     : t.text;
      // Without a value the parentheses go too: "--" prints as comment@0, not comment()@0.
      if (!value.empty()) out.append("(").append(value).append(")");
      out.append("@").append(std::to_string(t.offset)).append(" ").append(std::to_string(t.line));
      out.append(":").append(std::to_string(t.column)).append(">").append(std::to_string(t.endLine));
    }
  });
  return o == "ok" ? out : o;
}

// Pins where tokens split: "--" opens a comment at a token's start but stays inside the word a--b,
// and "\r\r\n\n" is three separators, at 0, 1 and 3, because "\r\n" counts as one.
TEST(Lexer, Tokens) {
  struct Case {
    const char32_t* text;
    const char* tokens;
  };
  const Case cases[] = {
      {U"", "eof@0 1:1>1"},
      {U"\uFEFF", "eof@1 1:1>1"},
      {U"\uFEFFa", "word(a)@1 1:1>1 eof@2 1:2>1"},
      {U"a,b", "word(a)@0 1:1>1 sep(,)@1 1:2>1 word(b)@2 1:3>1 eof@3 1:4>1"},
      {U"a\r\nb", "word(a)@0 1:1>1 sep(nl)@1 1:2>2 word(b)@3 2:1>2 eof@4 2:2>2"},
      {U"\r\r\n\n", "sep(nl)@0 1:1>2 sep(nl)@1 2:1>3 sep(nl)@3 3:1>4 eof@4 4:1>4"},
      {U"--  note  \nx", "comment(note)@0 1:1>1 sep(nl)@10 1:11>2 word(x)@11 2:1>2 eof@12 2:2>2"},
      {U"--", "comment@0 1:1>1 eof@2 1:3>1"},
      // A comment runs to the line feed: a carriage return inside it is comment text.
      {U"-- a\rb\nc", "comment(a\rb)@0 1:1>1 sep(nl)@6 1:7>2 word(c)@7 2:1>2 eof@8 2:2>2"},
      {U"-- note \r\nx", "comment(note)@0 1:1>1 sep(nl)@9 1:10>2 word(x)@10 2:1>2 eof@11 2:2>2"},
      {U"a--b", "word(a--b)@0 1:1>1 eof@4 1:5>1"},
      {U"-> @x", "arrow@0 1:1>1 @(x)@3 1:4>1 eof@5 1:6>1"},
      {U"- -a -inf", "word(-)@0 1:1>1 word(-a)@2 1:3>1 word(-inf)@5 1:6>1 eof@9 1:10>1"},
      {U"-5", "int([\"int\", \"-5\"])@0 1:1>1 eof@2 1:3>1"},
      {U"\"a\tb\nc\"x", "string(a\tb\nc)@0 1:1>2 word(x)@7 2:3>2 eof@8 2:4>2"},
      {U"\"q\\\"\\\\\\n\\t\\r\"", "string(q\"\\\n\t\r)@0 1:1>1 eof@13 1:14>1"},
      {U":\"true\" :sym :a=b:c", "symbol(true)@0 1:1>1 symbol(sym)@8 1:9>1 symbol(a=b:c)@13 1:14>1 eof@19 1:20>1"},
      {U"% %velto @id:x=1 !ext ^u8:2x3", "%@0 1:1>1 %(velto)@2 1:3>1 @(id:x=1)@9 1:10>1 !(ext)@17 1:18>1 "
                                          "^(u8:2x3)@22 1:23>1 eof@29 1:30>1"},
      {U"%a:b", "%(a)@0 1:1>1 symbol(b)@2 1:3>1 eof@4 1:5>1"},
      {U"{[|]}", "{@0 1:1>1 [@1 1:2>1 |@2 1:3>1 ]@3 1:4>1 }@4 1:5>1 eof@5 1:6>1"},
      {U"#sha256:00FF", "#([\"tagged\", \"70104\", [\"seq\", [[\"text\", \"sha256\"], [\"bytes\", \"00ff\"]]]])@0 1:1>1 eof@12 1:13>1"},
      {U"~hex: ~b64:AQID", "~([\"bytes\", \"\"])@0 1:1>1 ~([\"bytes\", \"010203\"])@6 1:7>1 eof@15 1:16>1"},
      {U"2024-01-15 x", "temporal([\"tagged\", \"70106\", [\"text\", \"2024-01-15\"]])@0 1:1>1 word(x)@11 1:12>1 eof@12 1:13>1"},
      {U"\u00e9t\u00e9", "word(\u00e9t\u00e9)@0 1:1>1 eof@3 1:4>1"},
  };
  for (const auto& c : cases) EXPECT_EQ(lex(c.text), c.tokens);
}

// The offset is mostly the start of the failing token, not the offending character: "x 1fx"
// reports 2. A bad escape instead reports its backslash.
TEST(Lexer, Errors) {
  struct Case {
    const char32_t* text;
    const char* error;
  };
  const Case cases[] = {
      {U"\"a\\q\"", "unknown string escape at offset 2"},
      {U"\"a\\", "unknown string escape at offset 2"},
      {U"x \"abc\n\n", "unterminated string at offset 2"},
      {U":\"abc", "unterminated string at offset 0"},
      {U":true", "reserved bare symbol at offset 0"},
      {U"a @", "empty sigil payload at offset 2"},
      {U"!", "empty sigil payload at offset 0"},
      {U": x", "empty sigil payload at offset 0"},
      {U"#sha256:", "a hash with no digest at offset 0"},
      {U"#:00", "missing encoding or algorithm at offset 0"},
      {U"~hex", "missing encoding or algorithm at offset 0"},
      {U"~b32:AA", "unknown byte encoding at offset 0"},
      {U"~hex:abc", "odd hexadecimal length at offset 0"},
      {U"x #a:zz", "invalid hexadecimal digit at offset 2"},
      {U";", "unexpected character at offset 0"},
      {U"a (b)", "unexpected character at offset 2"},
      {U"a = b", "unexpected character at offset 2"},
      {U"a\u00a0b", "unexpected character at offset 1"},
      {U"x 1fx", "malformed number at offset 2"},
      {U"2024-01-15T10:30+0530", "malformed number at offset 0"},
      {U"2024-01-15T", "malformed number at offset 0"},
  };
  // An input that lexes after all yields its token line here, which can't equal the error text, so
  // the case fails.
  for (const auto& c : cases) EXPECT_EQ(lex(c.text), c.error);
}

}  // namespace
}  // namespace programs::text
