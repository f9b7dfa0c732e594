/*
 * Parses whole sources and compares the outcome as text. For valid input, `describe` turns the
 * root into one compact string, so a nested value needs a single comparison; for bad input,
 * `toString()` of the exception gives position and message together. The header is checked apart,
 * because it is not part of the described root. The last test builds its sources with `nested` to
 * reach both sides of the depth limit.
 */
#include <gtest/gtest.h>

#include "support/describe.hpp"
#include "velto/limits.hpp"
#include "velto/text.hpp"

namespace velto {
namespace {

using testing::describe;

constexpr const char* kPosInf = "f7ff0000000000000";
constexpr const char* kNan = "f7ff8000000000000";

TEST(Parser, ValuesAsRead) {
    struct Case {
        std::string source;
        // The root as `describe` writes it: `dec(…)` is a decimal as digits and exponent, `f…` the
        // bits of a double in hexadecimal, `ann(…)` an annotated value, and `--text;` a comment
        // before the entry it belongs to.
        std::string root;
    };
    // Decimals keep their written scale: `1.50` is 150e-2 but `1.5` is 15e-1, and `-1.25e3`
    // becomes -125 with exponent 3 - 2 = 1. Doubles overflow to infinity and underflow to zero. A
    // comment goes to the entry after it, so `-- trail` behind `x 1` shows up at `y`; one before a
    // closing brace is dropped. Table rows become maps keyed by the header cells.
    const std::vector<Case> cases = {
        {"", "{}"},
        {"\n\n-- only comments\n", "{}"},
        {"a 1", "{a=1}"},
        {"a -0\nb 007\nc -123456789012345678901234567890", "{a=0,b=7,c=-123456789012345678901234567890}"},
        {"a 1.50\nb 1.5\nc -1.25e3\nd 1e3\ne 0.0\nf 1E-2", "{a=dec(150e-2),b=dec(15e-1),c=dec(-125e1),d=dec(1e3),e=dec(0e-1),f=dec(1e-2)}"},
        {"a 1.5f, b -0.0f, c 1e400f, d -1e400f, e 1e-400f", "{a=f3ff8000000000000,b=f8000000000000000,c=f7ff0000000000000,"
                                                           "d=ffff0000000000000,e=f0000000000000000}"},
        {"a nan, b inf, c -inf", "{a=f7ff8000000000000,b=f7ff0000000000000,c=ffff0000000000000}"},
        {"a true, b false, c null", "{a=true,b=false,c=null}"},
        {"\"\" 1, \"true\" 2, \"a b\" 3", "{=1,true=2,a b=3}"},
        {"s :sym, i @id, r -> @id, h #sha1:ff, t 2024-01-02, b ~hex:0102", "{s=:sym,i=@id,r=->@id,h=#sha1:ff,t=ts(2024-01-02),b=bytes(0102)}"},
        {"a pt 12", "{a=ann(pt 12)}"},
        {"a @x 1", "{a=ann(@x 1)}"},
        {"a pt @x em :s", "{a=ann(pt @x em :s)}"},
        {"a !ext 5", "{a=!ext(5)}"},
        {"a !ext pt 5", "{a=!ext(ann(pt 5))}"},
        {"a { b 1, c [1, 2,] }", "{a={b=1,c=[1,2]}}"},
        {"a { x 1 }, b { x 2 }", "{a={x=1},b={x=2}}"},
        {"a [\n  1\n  -- dropped\n  2\n]", "{a=[1,2]}"},
        {"a [ ]", "{a=[]}"},
        {"a [,\n1,]", "{a=[1]}"},
        {"-- top\nx 1 -- trail\ny 2\n-- end\n", "{x=1,--trail;y=2}"},
        {"m {\n  -- first\n  a 1\n  -- before close\n}", "{m={--first;a=1}}"},
        {"a\t{ -- c\n b 1 }", "{a={--c;b=1}}"},
        {"t [| a b\n| 1 2\n]", "{t=[{a=1,b=2}]}"},
        {"t [| a \"q k\"\n| x 1 {\n  z 1\n}\n| @i 2 3\n]", "{t=[{a=ann(x 1),q k={z=1}},{a=ann(@i 2),q k=3}]}"},
        {"t [| a\n]", "{t=[]}"},
        {"t [| a b -- c\n\n| 1 2, | 3 4 -- x\n]", "{t=[{a=1,b=2},{a=3,b=4}]}"},
        {"a [@x]", "{a=[@x]}"},
        {"%velto 0 app/x\nv 1", "{v=1}"},
        // Ill-formed UTF-8 reads as U+FFFD.
        {"a \"\xFF\xC3\"", "{a=\"\xEF\xBF\xBD\xEF\xBF\xBD\"}"},
    };
    for (const auto& c : cases) {
        try {
            const auto document = parse(c.source);
            EXPECT_EQ(describe(*document.root()), c.root) << c.source;
        } catch (const VeltoException& e) {
            // Turns an unexpected parse error into a failure of this row alone, so the rest of the
            // table is still checked.
            ADD_FAILURE() << c.source << ": " << e.toString();
        }
    }
    (void)kPosInf;
    (void)kNan;
}

TEST(Parser, Header) {
    const auto none = parse("a 1");
    EXPECT_FALSE(none.header());
    const auto alone = parse("%velto 0 note/body/v0");
    // Guards the `->` calls below. A header with nothing after it is still a complete document,
    // whose root is an empty map.
    ASSERT_TRUE(alone.header());
    EXPECT_EQ(alone.header()->version(), 0);
    EXPECT_EQ(alone.header()->label(), "note/body/v0");
    EXPECT_EQ(describe(*alone.root()), "{}");
}

TEST(Parser, ErrorsWithMessageAndPosition) {
    struct Case {
        std::string source;
        // The full `toString()` form, `line:column: message`.
        std::string text;
    };
    // Keys are compared after unquoting, so `a` and `"a"` collide, and the second one is reported.
    // A missing value is reported where it should have begun: after `foo` in `a foo`, that is
    // column 6. An annotation shares the cell of its value, so `| @i 1` fills one cell, not two. A
    // table row must end before the closing bracket: in `| 1 2]` the `]` at column 6 counts as a
    // third cell.
    const std::vector<Case> cases = {
        {"a", "1:2: expected a value"},
        {"a\n", "1:2: expected a value"},
        {"x 1\na foo", "2:6: annotation \"foo\" has no value \xE2\x80\x94 did you mean \":foo\"?"},
        {"a @x foo\n", "1:9: annotation \"foo\" has no value \xE2\x80\x94 did you mean \":foo\"?"},
        {"a 1 b 2", "1:5: expected a newline or comma after the key-value pair"},
        {"a 1\na 2", "2:1: duplicate key \"a\""},
        {"m { a 1, \"a\" 2 }", "1:10: duplicate key \"a\""},
        {"true 1", "1:1: expected a map key (bare word or string)"},
        {"1 1", "1:1: expected a map key (bare word or string)"},
        {"2024-01 1", "1:1: expected a map key (bare word or string)"},
        {"}", "1:1: expected a map key (bare word or string)"},
        {"a { b 1", "1:8: expected '}'"},
        {"a !ext\n", "1:3: extension !ext needs a value"},
        {"a [1, !e]", "1:7: extension !e needs a value"},
        {"a [1,", "1:6: unterminated sequence; expected ']'"},
        {"a [1", "1:5: expected a newline or comma between sequence values"},
        {"a [1 2]", "1:6: expected a newline or comma between sequence values"},
        {"a [1 }", "1:6: expected a newline or comma between sequence values"},
        {"a [ } ]", "1:5: expected a value"},
        {"a |", "1:3: expected a value"},
        {"a [-inf]", "1:8: annotation \"-inf\" has no value \xE2\x80\x94 did you mean \":-inf\"?"},
        {"t [| a 1\n]", "1:8: table headers must be bare or quoted keys"},
        {"t [| a", "1:7: table headers must be bare or quoted keys"},
        {"t [| a a\n]", "1:8: duplicate table key \"a\""},
        {"t [|\n]", "1:5: table header needs at least one column"},
        {"t [| -- c\n]", "1:6: table header needs at least one column"},
        {"t [| a\n1\n]", "2:1: expected '|' at the start of a table row"},
        {"t [| a b\n| 1 2]", "2:6: table row has more than 2 cells"},
        {"t [| a b\n| 1\n]", "2:4: table row has fewer than 2 cells"},
        {"t [| a b\n| @i 1\n]", "2:7: table row has fewer than 2 cells"},
        {"t [| a\n| 1", "2:4: table row has more than 1 cells"},
        {"a 1 &", "1:5: reserved sigil \"&\""},
    };
    for (const auto& c : cases) {
        try {
            parse(c.source);
            ADD_FAILURE() << "no error for " << c.source;
        } catch (const VeltoException& e) {
            EXPECT_EQ(e.toString(), c.text) << c.source;
        }
    }
}

// Repeats `open`, then `inner`, then `close`: `[`, `]`, depth 2 and `1` give `[[1]]`.
std::string nested(const std::string& open, const std::string& close, std::size_t depth, const std::string& inner) {
    std::string s;
    for (std::size_t i = 0; i < depth; ++i) s += open;
    s += inner;
    for (std::size_t i = 0; i < depth; ++i) s += close;
    return s;
}

// Tries each nesting construct at exactly the limit, then one repetition beyond it.
TEST(Parser, NestingLimit) {
    // Each repetition of `open` adds `levels` levels; the error points at the first token too deep.
    struct Case {
        std::string open, close;
        std::size_t levels;
    };
    const std::vector<Case> kinds = {{"[", "]", 1}, {"{ a ", " }", 1}, {"!e ", "", 1}, {"[pt ", "]", 2},
                                     {"[| a\n| ", "\n]", 2}};
    for (const auto& kind : kinds) {
        // At 512 levels this is 512 repetitions for a plain bracket and 256 for kinds that cost
        // two levels each.
        const std::size_t fits = kMaxNestingDepth / kind.levels;
        EXPECT_NO_THROW(parse("v " + nested(kind.open, kind.close, fits, "1"))) << kind.open;
        try {
            parse("v " + nested(kind.open, kind.close, fits + 1, "1"));
            ADD_FAILURE() << "no error for " << fits + 1 << " of " << kind.open;
        } catch (const VeltoException& e) {
            // The number is spelled out here, while `fits` follows `kMaxNestingDepth`, so a new
            // limit means changing this text too.
            EXPECT_EQ(e.message(), "nesting deeper than 512 levels");
            // The first opener stands at column 3, after `v `. On one line, 512 brackets put the
            // next at 3 + 512 = 515. The table opener contains a newline, so each inner one
            // follows `| ` on a fresh line, again at column 3.
            const std::size_t column = kind.open.find('\n') == std::string::npos ? 3 + fits * kind.open.size() : 3;
            EXPECT_EQ(e.column(), column) << kind.open;
        }
    }
    // Far deeper hostile input fails the same way without exhausting the stack.
    EXPECT_THROW(parse("v " + std::string(1'000'000, '[')), VeltoException);
}

}  // namespace
}  // namespace velto
