/*
 * Checks that values and documents print as one canonical text and that this text reads back as
 * the same values. Most tests run a table of cases through parse, formatDocument or formatValue
 * and compare the result as a string, as a tree through describe, or both. Floats are compared by
 * their bits and decimals by exponent and mantissa, so a lost sign of zero or a dropped trailing
 * zero shows. The last test takes a stored document and also sends its tree through encode and
 * decode.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <limits>

#include "support/describe.hpp"
#include "velto/cbor.hpp"
#include "velto/limits.hpp"
#include "velto/text.hpp"

namespace velto {
namespace {

using testing::describe;

// The source must be a map with at least one entry: at(0) throws on an empty map, and as gives
// null for a root of another kind. Callers put "v " before a formatted value to make it such an
// entry. The shared pointer keeps the value alive after the temporary document is gone.
VValuePtr entryValue(const std::string& source) {
    return parse(source).root()->as<VMap>()->entries().at(0).value();
}

TEST(Writer, DocumentWithHeaderSortsEntries) {
    VeltoDocument document(VeltoHeader(0, "app/oskel/backup/v1"),
                           std::make_shared<VMap>(std::vector<MapEntry>{
                               MapEntry("v", std::make_shared<VInt>(1)),
                               MapEntry("format", std::make_shared<VSymbol>("oskel-backup"))}));
    // The entries were given as v, format and come out as format, v, below the header line.
    EXPECT_EQ(formatDocument(document), "%velto 0 app/oskel/backup/v1\nformat :oskel-backup\nv 1\n");
    // An empty root map prints nothing of its own: without a header a lone line break remains,
    // with one just the header line, and no blank line follows it.
    EXPECT_EQ(formatDocument(VeltoDocument(std::nullopt, std::make_shared<VMap>(std::vector<MapEntry>{}))), "\n");
    EXPECT_EQ(formatDocument(VeltoDocument(VeltoHeader(3), std::make_shared<VMap>(std::vector<MapEntry>{}))),
              "%velto 3\n");
    EXPECT_EQ(formatDocument(VeltoDocument(std::nullopt, std::make_shared<VInt>(5))), "5\n");
}

// Source text → canonical text; the canonical text reads back to the same tree and formats unchanged.
TEST(Writer, CanonicalLayout) {
    struct Case {
        std::string source;
        std::string canonical;
    };
    // At the root an entry with a comment moves behind those without, so a follows b and c. A
    // sequence of maps too long for one line becomes a table if the maps share their keys; a map
    // without b keeps the braces. A bare @x also keeps them unless it stands in the last column,
    // because "@x" followed by the next cell would read as an annotation on that cell. Keys sort
    // by their text and not by their printed form, so the quoted "->" comes before the bare -a.
    const std::vector<Case> cases = {
        {"m { b 2, a 1 }", "m { a 1, b 2 }\n"},
        {"m { alpha \"aaaaaaaaaaaaaaaaaaaa\", beta \"bbbbbbbbbbbbbbbbbbbbbbbbb\" }",
         "m {\n  alpha \"aaaaaaaaaaaaaaaaaaaa\"\n  beta \"bbbbbbbbbbbbbbbbbbbbbbbbb\"\n}\n"},
        {"b 1\n-- about a\na 2\nc 3", "b 1\nc 3\n-- about a\na 2\n"},
        {"x 0\nt [{ a 1, b \"two\" }, { a 22, b \"x\" }, { a 3, b \"three three three\" }]",
         "x 0\nt [\n  | a  b\n  | 1  \"two\"\n  | 22 \"x\"\n  | 3  \"three three three\"\n]\n"},
        {"t [{ a 1, b \"two two two two\" }, { a 22 }, { a 3, b \"three three three\" }]",
         "t [\n  { a 1, b \"two two two two\" }\n  { a 22 }\n  { a 3, b \"three three three\" }\n]\n"},
        {"t [{ a @x, b \"two two two two two two\" }, { a @y, b \"three three three three\" }]",
         "t [\n  { a @x, b \"two two two two two two\" }\n  { a @y, b \"three three three three\" }\n]\n"},
        {"t [{ a 1, b @x, c \"two two two two two two\" }, { a 2, b @y, c \"three three three three\" }]",
         "t [\n  { a 1, b @x, c \"two two two two two two\" }\n  { a 2, b @y, c \"three three three three\" }\n]\n"},
        {"t [{ a \"two two two two two two\", b @x }, { a \"three three three three\", b @y }]",
         "t [\n  | a                         b\n  | \"two two two two two two\" @x\n  | \"three three three three\" @y\n]\n"},
        {"s [{}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}]",
         "s [\n  {}\n  {}\n  {}\n  {}\n  {}\n  {}\n  {}\n  {}\n  {}\n  {}\n  {}\n  {}\n  {}\n  {}\n]\n"},
        {"k \"123456789012345678901234567890123456789012345678901234567890\"",
         "k \"123456789012345678901234567890123456789012345678901234567890\"\n"},
        {"\"12\" 1, \"-5\" 2, -a 3, \"--a\" 4, \"->\" 5, \"true\" 6, \"\" 7, \"a b\" 8, \"q\\\"\" 9",
         "\"\" 7\n\"--a\" 4\n\"-5\" 2\n\"->\" 5\n-a 3\n\"12\" 1\n\"a b\" 8\n\"q\\\"\" 9\n\"true\" 6\n"},
        {"s [:5, :\"true\", :\"a b\", :\"\", :-x]", "s [ :5, :\"true\", :\"a b\", :\"\", :-x ]\n"},
        {"a pt @x 12", "a pt @x 12\n"},
        {"a !e pt { b 1 }", "a !e pt { b 1 }\n"},
        // The word -inf as an annotation keeps no blank before a sigil, bracket or quote.
        {"a -inf[1]", "a -inf[ 1 ]\n"},
        {"a -inf{ b 1 }, c -inf\"x\", d -inf:s, e -inf@x 1, f -inf@x, g !e -inf~b64:AQ==",
         "a -inf{ b 1 }\nc -inf\"x\"\nd -inf:s\ne -inf@x 1\nf -inf@x\ng !e -inf~hex:01\n"},
        {"h -inf#md5:00, i -inf!e 1, j -inf@x -inf[]", "h -inf#md5:00\ni -inf!e 1\nj -inf@x -inf[]\n"},
        {"k -inf[\"aaaaaaaaaaaaaaaaaaaaaaaaaaaa\", \"bbbbbbbbbbbbbbbbbbbbbbbbbbbb\"]",
         "k -inf[\n  \"aaaaaaaaaaaaaaaaaaaaaaaaaaaa\"\n  \"bbbbbbbbbbbbbbbbbbbbbbbbbbbb\"\n]\n"},
        {"t \"a\\n\\t\\r\\\\\"", "t \"a\\n\\t\\r\\\\\"\n"},
        {"v [1.50, 1.5, 15e0, -2e3, 0.005, -1.5, 0.00]", "v [ 1.50, 1.5, 15e0, -2e3, 0.005, -1.5, 0.00 ]\n"},
        {"b ~b64:AQID, h #sha256:ABCD, r ->@x, d 2024-01-02 10:30", "b ~hex:010203\nd 2024-01-02 10:30\nh #sha256:abcd\nr -> @x\n"},
        {"deep { a { b { c [1, 2, 3], d \"dddddddddddddddddddddddddddddddd\" } } }",
         "deep {\n  a {\n    b {\n      c [ 1, 2, 3 ]\n      d \"dddddddddddddddddddddddddddddddd\"\n    }\n  }\n}\n"},
        {"m {\n  -- c\n  a 1\n}", "m {\n  -- c\n  a 1\n}\n"},
        {"m { -- \n a 1 }", "m {\n  -- \n  a 1\n}\n"},
        // UTF-16 order puts U+1F600 (a surrogate pair) before U+E000.
        {"\"\xEE\x80\x80\" 2\n\"\xF0\x9F\x98\x80\" 1", "\"\xF0\x9F\x98\x80\" 1\n\"\xEE\x80\x80\" 2\n"},
        {"a -9223372036854775809, b 123456789012345678901234567890", "a -9223372036854775809\nb 123456789012345678901234567890\n"},
    };
    for (const auto& c : cases) {
        // A source or output that fails to parse is recorded with its source, and the remaining
        // cases still run.
        try {
            const auto document = parse(c.source);
            const auto text = formatDocument(document);
            EXPECT_EQ(text, c.canonical) << c.source;
            // The printed text is parsed here and not c.canonical, so the round trip is judged on
            // what the writer really produced even when the layout check above has failed.
            const auto again = parse(text);
            EXPECT_EQ(describe(*again.root(), true), describe(*document.root(), true)) << c.source;
            EXPECT_EQ(formatDocument(again), text) << c.source;
        } catch (const VeltoException& e) {
            ADD_FAILURE() << c.source << ": " << e.toString();
        }
    }
}

TEST(Writer, FloatText) {
    struct Case {
        double value;
        const char* text;
    };
    // The f keeps a float apart from a decimal such as 1.5; nan and the infinities are words and
    // carry none. Plain digits run from 0.000001 up to 1e20, while 1e-7 and 1e21 switch to an
    // exponent. The digits are as few as still read back to the same double, so 0.1 stays 0.1f.
    // Both signs of NaN print as nan.
    const Case cases[] = {
        {1.0, "1.0f"}, {0.1, "0.1f"}, {100.0, "100.0f"}, {0.000001, "0.000001f"}, {1e-7, "1e-7f"},
        {1.5e-7, "1.5e-7f"}, {1e21, "1e+21f"}, {-2.5, "-2.5f"}, {1e20, "100000000000000000000.0f"},
        {-0.0, "-0.0f"}, {0.0, "0.0f"}, {123.456, "123.456f"}, {5e-324, "5e-324f"},
        {1.7976931348623157e308, "1.7976931348623157e+308f"}, {0.3, "0.3f"}, {2.0 / 3.0, "0.6666666666666666f"},
        {std::numeric_limits<double>::quiet_NaN(), "nan"}, {-std::numeric_limits<double>::quiet_NaN(), "nan"},
        {std::numeric_limits<double>::infinity(), "inf"}, {-std::numeric_limits<double>::infinity(), "-inf"},
    };
    for (const auto& c : cases) {
        const auto text = formatValue(VFloat(c.value));
        EXPECT_EQ(text, c.text);
        const auto back = entryValue("v " + text);
        // Fatal on purpose: the next check dereferences this pointer, which is null if the text
        // read back as another kind, for instance a decimal.
        ASSERT_NE(back->as<VFloat>(), nullptr) << text;
        // NaN is left out because its sign is not written, so its bits need not come back. The
        // others are compared by bits since -0.0 == 0.0 would hide a lost sign.
        if (!std::isnan(c.value)) {
            EXPECT_EQ(std::bit_cast<std::uint64_t>(back->as<VFloat>()->value()), std::bit_cast<std::uint64_t>(c.value))
                << text;
        }
    }
}

TEST(Writer, FloatReadingRoundsToNearestAndSaturates) {
    struct Case {
        const char* text;
        double value;
    };
    // The smallest positive double is about 4.94e-324, so 2e-324 lies below half of it and gives
    // zero, while 3e-324 lies above and gives 5e-324. At the top, 1.7976931348623158e308 still
    // rounds down to the largest double and ...159e308 goes to infinity. 9007199254740993 is 2^53
    // + 1, a tie that goes to the even neighbour. Neither e-300 nor e300 is out of range alone;
    // the digits before it push the value out. Exponents too long for a 64-bit integer saturate
    // too, and zero keeps its sign.
    const Case cases[] = {
        {"1e400f", std::numeric_limits<double>::infinity()},
        {"-1e400f", -std::numeric_limits<double>::infinity()},
        {"1e-400f", 0.0},
        {"-1e-400f", -0.0},
        {"2e-324f", 0.0},
        {"3e-324f", 5e-324},
        {"0.0000000000000000000000001e-300f", 0.0},
        {"100000000000000000000000000000000000000000e300f", std::numeric_limits<double>::infinity()},
        {"1.7976931348623158e308f", 1.7976931348623157e308},
        {"1.7976931348623159e308f", std::numeric_limits<double>::infinity()},
        {"9007199254740993.0f", 9007199254740992.0},
        {"1e99999999999999999999999f", std::numeric_limits<double>::infinity()},
        {"1e-99999999999999999999999f", 0.0},
    };
    for (const auto& c : cases) {
        const auto value = entryValue(std::string("v ") + c.text);
        ASSERT_NE(value->as<VFloat>(), nullptr) << c.text;
        EXPECT_EQ(std::bit_cast<std::uint64_t>(value->as<VFloat>()->value()), std::bit_cast<std::uint64_t>(c.value))
            << c.text;
    }
}

TEST(Writer, DecimalText) {
    struct Case {
        const char* exponent;
        const char* mantissa;
        const char* text;
    };
    // A decimal is mantissa times ten to the exponent, so (-2, 150) is 1.50. An exponent of zero
    // or more is written with e, since a plain 15 would read back as an integer. Negative
    // exponents are written out down to -10000; from -10001 on the e form is used.
    const Case cases[] = {
        {"-2", "150", "1.50"}, {"-1", "15", "1.5"}, {"0", "15", "15e0"}, {"3", "-2", "-2e3"}, {"-3", "5", "0.005"},
        {"-1", "-15", "-1.5"}, {"-2", "0", "0.00"}, {"-10000", "1", "0.00001"}, {"-10001", "7", "7e-10001"},
    };
    for (const auto& c : cases) {
        VDecimal decimal{mpz_class(c.exponent), mpz_class(c.mantissa)};
        const auto text = formatValue(decimal);
        // Written out, this value has 10000 places after "0.", which makes 10002 characters, so
        // its start and length are checked instead of the whole text.
        if (std::string(c.exponent) == "-10000") {
            EXPECT_EQ(text.substr(0, 4), "0.00");
            EXPECT_EQ(text.size(), 10002u);
        } else {
            EXPECT_EQ(text, c.text);
        }
        const auto value = entryValue("v " + text);
        const auto* back = value->as<VDecimal>();
        ASSERT_NE(back, nullptr) << text;
        // Exponent and mantissa are compared apart because 1.50 and 1.5 are equal as numbers but
        // differ as (-2, 150) and (-1, 15).
        EXPECT_EQ(back->exponent().get_str(), c.exponent);
        EXPECT_EQ(back->mantissa().get_str(), c.mantissa);
    }
}

TEST(Writer, TaggedIsWrittenAsAnExtension) {
    VTagged tagged(mpz_class(1), std::make_shared<VInt>(5));
    // The tag number and the tagged value become a two-item sequence under the name cbor/tag.
    // Reading that text gives an extension and not a VTagged, so this round trip changes the kind.
    EXPECT_EQ(formatValue(tagged), "!cbor/tag [ 1, 5 ]");
    EXPECT_EQ(describe(*entryValue("v " + formatValue(tagged))), "!cbor/tag([1,5])");
    // The tag is 2^64 - 1, the largest that fits an unsigned 64-bit integer, and must print
    // without wrapping to a negative number.
    VSeq holder({std::make_shared<VTagged>(mpz_class("18446744073709551615"), std::make_shared<VText>("x"))});
    EXPECT_EQ(formatValue(holder), "[\n  !cbor/tag [ 18446744073709551615, \"x\" ]\n]");
}

TEST(Writer, CommentOnFirstRootEntryIsWrittenButNotReadBack) {
    VeltoDocument document(std::nullopt, std::make_shared<VMap>(std::vector<MapEntry>{
                                             MapEntry("a", std::make_shared<VInt>(1), {"lost"})}));
    const auto text = formatDocument(document);
    EXPECT_EQ(text, "-- lost\na 1\n");
    EXPECT_EQ(describe(*parse(text).root()), "{a=1}");
}

// A comment's text never breaks its line: each of its lines is written as a comment of its own,
// so no line of it can be read as an entry, by this reader or by any that ends a line at a
// carriage return.
TEST(Writer, CommentsHoldingLineBreaksAreWrittenLineByLine) {
    // Entry b carries no comment and so is written first. That keeps the comments of a away from
    // the first root entry, where they would not be read back.
    VeltoDocument document(
        std::nullopt,
        std::make_shared<VMap>(std::vector<MapEntry>{
            MapEntry("b", std::make_shared<VInt>(1)),
            MapEntry("a", std::make_shared<VInt>(2), {"x\ry", "p\nq 3", "r\r\ns", "t \r"})}));
    const std::string text = formatDocument(document);
    // A carriage return with a line feed counts as one break, so "r\r\ns" gives two comments with
    // no empty one between them. "t \r" loses its trailing blank and adds no empty comment after
    // the break.
    EXPECT_EQ(text, "b 1\n-- x\n-- y\n-- p\n-- q 3\n-- r\n-- s\n-- t\na 2\n");
    const VeltoDocument back = parse(text);
    const auto& entries = back.root()->as<VMap>()->entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].key(), "a");
    // Four comments went in and seven come back, one for each written line. "q 3" is among them
    // and did not become a third entry.
    EXPECT_EQ(entries[1].comments(), (std::vector<std::string>{"x", "y", "p", "q 3", "r", "s", "t"}));
    // A comment read with a carriage return inside it is written the same way.
    EXPECT_EQ(formatDocument(parse("b 1\n-- x\ry\na 2")), "b 1\n-- x\n-- y\na 2\n");
}

TEST(Writer, NestedAnnotationsFlattenWhenReadBack) {
    VAnnotated inner({IdentifierAnnotation("x")}, std::make_shared<VInt>(1));
    // The inner annotated value is the value of the outer one, two levels in memory. The text has
    // no mark for that border, so reading gives one annotated value with both annotations in
    // order.
    VAnnotated outer({SymbolAnnotation("pt")}, std::make_shared<VAnnotated>(inner.annotations(), inner.value()));
    EXPECT_EQ(formatValue(outer), "pt @x 1");
    EXPECT_EQ(describe(*entryValue("v " + formatValue(outer))), "ann(pt @x 1)");
}

TEST(Writer, RefusesValuesDeeperThanTheLimit) {
    // Wraps a text in the given number of sequences, one inside the other; a depth of 0 gives the
    // bare text.
    auto build = [](std::size_t depth) {
        VValuePtr v = std::make_shared<VText>(std::string(60, 'x'));
        for (std::size_t i = 0; i < depth; ++i) v = std::make_shared<VSeq>(std::vector<VValuePtr>{v});
        return v;
    };
    // The limit is inclusive: exactly kMaxNestingDepth sequences still print, and the text inside
    // them does not count as a level.
    EXPECT_NO_THROW(formatValue(*build(kMaxNestingDepth)));
    try {
        formatValue(*build(kMaxNestingDepth + 1));
        ADD_FAILURE() << "no error";
    } catch (const VeltoException& e) {
        // A value built in memory has no place in a source, and the error carries 1:1 as its
        // position.
        EXPECT_EQ(e.toString(), "1:1: nesting deeper than 512 levels");
    }
}

}  // namespace
}  // namespace velto

namespace velto {
namespace {

std::string readFixture(const char* name) {
    // Binary mode keeps line ends as they are in the file, which the exact comparison needs. A
    // file that cannot be opened gives an empty string, which the caller checks for.
    std::ifstream in(std::string(OSKEL_TEST_DATA) + "/" + name, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

// A backup-like document in canonical layout reads and writes back unchanged, through CBOR too.
TEST(Writer, CanonicalFixtureRoundTrips) {
    const std::string text = readFixture("board.vlto");
    ASSERT_FALSE(text.empty());
    const auto document = parse(text);
    EXPECT_EQ(formatDocument(document), text);
    // CBOR carries no comments.
    std::string withoutComment = text;
    const std::string comment = "    -- the note body of the first card\n";
    // Without this check a changed fixture would make erase throw on npos instead of failing with
    // a clear message.
    ASSERT_NE(withoutComment.find(comment), std::string::npos);
    // The whole line goes, indent and line break included. What remains must itself be canonical,
    // so the commented entry has to stand where it would also stand without its comment.
    withoutComment.erase(withoutComment.find(comment), comment.size());
    const auto decoded = decode(encode(*document.root()));
    // Just the root was encoded, so the header is taken from the document read at the start.
    EXPECT_EQ(formatDocument(VeltoDocument(document.header(), decoded)), withoutComment);
}

}  // namespace
}  // namespace velto
