/*
 * Runs `lex` on literal sources and compares what comes back with hand-written tables. Each test
 * declares its own `Case`, fills a table and loops over it, so the tests share no state and a new
 * behaviour is usually one more row. Plain tokens go through `expectTokens`, which compares the
 * whole token list; the sigil and header tests look closely at the first token. The error test
 * expects a `VeltoException` and compares its message, line and column. Each check prints the
 * source, which is how a failing row is found.
 */
#include <gtest/gtest.h>

#include "parser/lexer.hpp"
#include "velto/exception.hpp"

namespace velto::detail {
namespace {

using T = TokenType;

// One token as `lex` should return it. Type and position describe where it starts in the source,
// while `text` holds what was read from it.
struct Expected {
    T type;
    std::size_t line;
    // Counted from 1 in characters, not bytes. With a four-byte character between quotes, the
    // string fills columns 1 to 3, the space is 4 and the next word starts at 5. A tab counts as
    // one column, and a byte order mark at the very start takes none.
    std::size_t column;
    // The content without its sigil, quotes or escapes: `@id` gives `id`. Brackets, separators and
    // literals such as `true` leave it empty.
    std::string text;
};

void expectTokens(const std::string& source, const std::vector<Expected>& expected) {
    const auto tokens = lex(source);
    // Must stop here on a mismatch, because the loop below runs over `tokens` and would index past
    // the end of a shorter `expected`. The assertion only leaves this helper, so the caller still
    // goes on to its next row.
    ASSERT_EQ(tokens.size(), expected.size()) << source;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        EXPECT_EQ(tokens[i].type, expected[i].type) << source << " token " << i;
        EXPECT_EQ(tokens[i].line, expected[i].line) << source << " token " << i;
        EXPECT_EQ(tokens[i].column, expected[i].column) << source << " token " << i;
        EXPECT_EQ(tokens[i].text, expected[i].text) << source << " token " << i;
    }
}

// Pins down where one token ends and the next begins, and which type wins when spellings are
// close.
TEST(Lexer, TokensAndPositions) {
    struct Case {
        std::string source;
        // Ends with the `eof` token, placed one past the last character: `a 1` has its end at
        // column 4.
        std::vector<Expected> tokens;
    };
    const std::vector<Case> cases = {
        {"", {{T::eof, 1, 1, ""}}},
        {"\xEF\xBB\xBF", {{T::eof, 1, 1, ""}}},
        {"a 1", {{T::word, 1, 1, "a"}, {T::number, 1, 3, "1"}, {T::eof, 1, 4, ""}}},
        {"a\n  b", {{T::word, 1, 1, "a"}, {T::separator, 1, 2, ""}, {T::word, 2, 3, "b"}, {T::eof, 2, 4, ""}}},
        // A character outside the BMP counts as one column.
        {"\"\xF0\x9F\x98\x80\" x", {{T::string, 1, 1, "\xF0\x9F\x98\x80"}, {T::word, 1, 5, "x"}, {T::eof, 1, 6, ""}}},
        {"x 1 -- note  \t", {{T::word, 1, 1, "x"}, {T::number, 1, 3, "1"}, {T::comment, 1, 5, "note"}, {T::eof, 1, 15, ""}}},
        {"--  two", {{T::comment, 1, 1, " two"}, {T::eof, 1, 8, ""}}},
        {"a--b", {{T::word, 1, 1, "a--b"}, {T::eof, 1, 5, ""}}},
        {"-inf,", {{T::negativeInf, 1, 1, ""}, {T::separator, 1, 5, ""}, {T::eof, 1, 6, ""}}},
        {"-inf]", {{T::word, 1, 1, "-inf"}, {T::rightBracket, 1, 5, ""}, {T::eof, 1, 6, ""}}},
        {"inf]", {{T::inf, 1, 1, ""}, {T::rightBracket, 1, 4, ""}, {T::eof, 1, 5, ""}}},
        {"true false null nan", {{T::trueLiteral, 1, 1, ""}, {T::falseLiteral, 1, 6, ""}, {T::nullLiteral, 1, 12, ""},
                                 {T::nan, 1, 17, ""}, {T::eof, 1, 20, ""}}},
        {"-x +y .z _w", {{T::word, 1, 1, "-x"}, {T::word, 1, 4, "+y"}, {T::word, 1, 7, ".z"}, {T::word, 1, 10, "_w"},
                         {T::eof, 1, 12, ""}}},
        {":-5 :5ab :\"true\" :\"\"", {{T::symbol, 1, 1, "-5"}, {T::symbol, 1, 5, "5ab"}, {T::symbol, 1, 10, "true"},
                                      {T::symbol, 1, 18, ""}, {T::eof, 1, 21, ""}}},
        {"@id -> @x ->\t@y", {{T::identifier, 1, 1, "id"}, {T::reference, 1, 5, "x"}, {T::reference, 1, 11, "y"},
                              {T::eof, 1, 16, ""}}},
        {"!ext 1", {{T::extension, 1, 1, "ext"}, {T::number, 1, 6, "1"}, {T::eof, 1, 7, ""}}},
        {"{}[]|", {{T::leftBrace, 1, 1, ""}, {T::rightBrace, 1, 2, ""}, {T::leftBracket, 1, 3, ""},
                   {T::rightBracket, 1, 4, ""}, {T::pipe, 1, 5, ""}, {T::eof, 1, 6, ""}}},
        {"007 1.5f -2.5e3f 1E+2", {{T::number, 1, 1, "007"}, {T::number, 1, 5, "1.5f"}, {T::number, 1, 10, "-2.5e3f"},
                                   {T::number, 1, 18, "1E+2"}, {T::eof, 1, 22, ""}}},
        {"\"a\nb\" \"\\n\\t\\r\\\"\\\\\"", {{T::string, 1, 1, "a\nb"}, {T::string, 2, 4, "\n\t\r\"\\"}, {T::eof, 2, 16, ""}}},
        {"2024-01", {{T::timestamp, 1, 1, "2024-01"}, {T::eof, 1, 8, ""}}},
        {"2024-01-02 x", {{T::timestamp, 1, 1, "2024-01-02"}, {T::word, 1, 12, "x"}, {T::eof, 1, 13, ""}}},
        {"2024-01-02 10:30]", {{T::timestamp, 1, 1, "2024-01-02 10:30"}, {T::rightBracket, 1, 17, ""}, {T::eof, 1, 18, ""}}},
        {"2024-13-45T10:30:59.125+02:00", {{T::timestamp, 1, 1, "2024-13-45T10:30:59.125+02:00"}, {T::eof, 1, 30, ""}}},
        {"2024-01-02T10:30:00Z|", {{T::timestamp, 1, 1, "2024-01-02T10:30:00Z"}, {T::pipe, 1, 21, ""}, {T::eof, 1, 22, ""}}},
        {"\xD9\xA3x", {{T::word, 1, 1, "\xD9\xA3x"}, {T::eof, 1, 3, ""}}},
    };
    for (const auto& c : cases) expectTokens(c.source, c.tokens);
}

// Covers `#` and `~` tokens, whose payload is decoded into `bytes`. A hash keeps its algorithm
// name in `text`; a byte string leaves `text` empty, so its encoding cannot be told from the
// token.
TEST(Lexer, SigilValues) {
    struct Case {
        std::string source;
        T type;
        std::string text;
        Bytes bytes;
    };
    // Hex digits may be in either case, and an empty payload is valid. Base64 takes both
    // alphabets: `-_8=` and `+/8=` each stand for 62, 63, 60, whose bits 11111011 11111111 give fb
    // ff.
    const std::vector<Case> cases = {
        {"#sha256:00FFab", T::hash, "sha256", {0x00, 0xff, 0xab}},
        {"#md5:", T::hash, "md5", {}},
        {"~hex:", T::bytes, "", {}},
        {"~hex:0aB1", T::bytes, "", {0x0a, 0xb1}},
        {"~b64:AQID", T::bytes, "", {1, 2, 3}},
        {"~b64:AQ==", T::bytes, "", {1}},
        {"~b64:-_8=", T::bytes, "", {0xfb, 0xff}},
        {"~b64:+/8=", T::bytes, "", {0xfb, 0xff}},
        {"~b64:", T::bytes, "", {}},
    };
    for (const auto& c : cases) {
        const auto tokens = lex(c.source);
        // The value and `eof`, nothing else. A failure here ends the whole test, so later rows are
        // not run.
        ASSERT_EQ(tokens.size(), 2u) << c.source;
        EXPECT_EQ(tokens[0].type, c.type) << c.source;
        EXPECT_EQ(tokens[0].text, c.text) << c.source;
        EXPECT_EQ(tokens[0].bytes, c.bytes) << c.source;
    }
}

// Checks how the `%velto` line splits into a version and an optional label.
TEST(Lexer, Headers) {
    struct Case {
        std::string source;
        std::int64_t version;
        // No label and an empty label differ: `%velto 0` gives none, while one trailing space
        // after the version gives an empty string.
        std::optional<std::string> label;
    };
    // The version may carry a sign or be hexadecimal, so `0x1F` is 16 + 15 = 31 and `-0` is 0.
    // Blanks, a carriage return or a byte order mark may come before the header, but not a
    // newline, as the error table shows.
    const std::vector<Case> cases = {
        {"%velto 0", 0, std::nullopt},
        {"%velto 0 ", 0, ""},
        {"%velto 0 app/x\r\n", 0, "app/x\r"},
        {"%velto 7\r\n", 7, std::nullopt},
        {"  \t\r%velto 1 lbl", 1, "lbl"},
        {"\xEF\xBB\xBF%velto +3", 3, std::nullopt},
        {"%velto -0", 0, std::nullopt},
        {"%velto 0x1F", 31, std::nullopt},
        {"%velto\t\t2\tl", 2, "l"},
    };
    for (const auto& c : cases) {
        const auto tokens = lex(c.source);
        // Has to come before the `header->` lines, which rely on the token carrying a header.
        ASSERT_EQ(tokens[0].type, T::header) << c.source;
        EXPECT_EQ(tokens[0].header->version(), c.version) << c.source;
        EXPECT_EQ(tokens[0].header->label(), c.label) << c.source;
    }
}

// Checks that bad input is refused with the exact wording and place, since both reach the user.
TEST(Lexer, ErrorsWithMessageAndPosition) {
    struct Case {
        std::string source;
        std::string message;
        std::size_t line;
        std::size_t column;
    };
    // The position is usually the start of the offending token, so `x ->  @` reports the arrow at
    // column 3. Inside strings it is finer: a bad escape reports its backslash, and an
    // unterminated string its opening quote, even in `:"a`. The version 9223372036854775808 is
    // 2^63, one more than a signed 64-bit integer holds. `:true` is refused because it looks like
    // the literal, yet the quoted form `:"true"` is a valid symbol.
    const std::vector<Case> cases = {
        {"x &", "reserved sigil \"&\"", 1, 3},
        {"\\", "reserved sigil \"\\\"", 1, 1},
        {"a =", "unexpected character \"=\"", 1, 3},
        {"\x01", "unexpected character \"\\u0001\"", 1, 1},
        {"\x08", "unexpected character \"\\b\"", 1, 1},
        {"\x0c", "unexpected character \"\\f\"", 1, 1},
        {"\x0b", "unexpected character \"\\u000b\"", 1, 1},
        {"\xC2\xA0", "unexpected character \"\xC2\xA0\"", 1, 1},
        {"a \xFF", "unexpected character \"\xEF\xBF\xBD\"", 1, 3},
        {"a \xEF\xBB\xBF", "unexpected character \"\xEF\xBB\xBF\"", 1, 3},
        {":true", "\":true\" is a symbol named \"true\", not the literal \xE2\x80\x94 write true", 1, 1},
        {":false", "\":false\" is a symbol named \"false\", not the literal \xE2\x80\x94 write false", 1, 1},
        {":null", "\":null\" is a symbol named \"null\", not the literal \xE2\x80\x94 write null", 1, 1},
        {":nan", "\":nan\" is a symbol named \"nan\", not the literal \xE2\x80\x94 write nan", 1, 1},
        {":inf", "\":inf\" is a symbol named \"inf\", not the literal \xE2\x80\x94 write inf", 1, 1},
        {"  :-inf", "\":-inf\" is a symbol named \"-inf\", not the literal \xE2\x80\x94 write -inf", 1, 3},
        {"@ x", "@ must be followed by a name", 1, 1},
        {": x", ": must be followed by a name", 1, 1},
        {"!", "! must be followed by a name", 1, 1},
        {"#", "# must be followed by a name", 1, 1},
        {"~", "~ must be followed by a name", 1, 1},
        {"x ->  @", "@ must be followed by a name", 1, 3},
        {"->x", "reference must be written -> @name", 1, 1},
        {"->\n@x", "reference must be written -> @name", 1, 1},
        {"#sha256", "hash must be written #algorithm:hex", 1, 1},
        {"#:00", "hash must be written #algorithm:hex", 1, 1},
        {"#a:0", "hash digest must contain an even number of hexadecimal digits", 1, 1},
        {"#a:zz", "hash digest must contain an even number of hexadecimal digits", 1, 1},
        {"~hex", "bytes must be written ~hex:data or ~b64:data", 1, 1},
        {"~hex:abc", "hex bytes need an even number of hexadecimal digits", 1, 1},
        {"~hex:0g", "hex bytes need an even number of hexadecimal digits", 1, 1},
        {"~b64:AQ", "invalid base64 byte string", 1, 1},
        {"~b64:A=Q=", "invalid base64 byte string", 1, 1},
        {"~b64:A===", "invalid base64 byte string", 1, 1},
        {"~raw:00", "unknown byte encoding \"raw\"; use hex or b64", 1, 1},
        {"~:00", "unknown byte encoding \"\"; use hex or b64", 1, 1},
        {"x 1f", "\"1f\" is not a valid number or word", 1, 3},
        {"1.", "\"1.\" is not a valid number or word", 1, 1},
        {"1.e5", "\"1.e5\" is not a valid number or word", 1, 1},
        {"12ab:c", "\"12ab:c\" is not a valid number or word", 1, 1},
        {"-1x", "\"-1x\" is not a valid number or word", 1, 1},
        {"2024-01-02T10", "\"2024-01-02T10\" is not a valid number or word", 1, 1},
        {"2024-01{", "\"2024-01\" is not a valid number or word", 1, 1},
        {"a\n%velto 0", "the %velto header is only valid at the start of a document", 2, 1},
        {"-- c\n%velto 0", "the %velto header is only valid at the start of a document", 2, 1},
        {"\n%velto 0", "the %velto header is only valid at the start of a document", 2, 1},
        {"%vel 0", "expected %velto header", 1, 1},
        {"%velto", "header needs a non-negative integer version", 1, 1},
        {"%velto -1", "header needs a non-negative integer version", 1, 1},
        {"%velto x", "header needs a non-negative integer version", 1, 1},
        {"%velto 9223372036854775808", "header needs a non-negative integer version", 1, 1},
        {"%velto 0 a ", "header accepts at most one label", 1, 1},
        {"%velto 0 a b", "header accepts at most one label", 1, 1},
        {"x \"abc", "unterminated string", 1, 3},
        {"x \"ab\\", "unterminated string escape", 1, 3},
        {"x\n \"a\\q\"", "unknown string escape \\q", 2, 4},
        {"x :\"a\\q\"", "unknown string escape \\q", 1, 6},
        {"x :\"a", "unterminated string", 1, 4},
    };
    for (const auto& c : cases) {
        try {
            lex(c.source);
            // Reached only when `lex` returns normally. It records the failure without leaving the
            // loop, so the remaining rows still run.
            ADD_FAILURE() << "no error for " << c.source;
        } catch (const VeltoException& e) {
            // `message()` carries no position, so line and column are compared on their own.
            EXPECT_EQ(e.message(), c.message) << c.source;
            EXPECT_EQ(e.line(), c.line) << c.source;
            EXPECT_EQ(e.column(), c.column) << c.source;
        }
    }
}

}  // namespace
}  // namespace velto::detail
